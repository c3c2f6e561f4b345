"""Memo files exchanged with independent readers and writers.

Usage: /usr/bin/python3 memo_interop_test.py PATH/TO/qxdbf
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf

QXDBF = None
HERE = os.path.dirname(os.path.abspath(__file__))
NODE_READER = os.path.join(HERE, "node", "read_dbf.js")
XBASE = os.path.join(HERE, "xbase.pl")

NOTES = [
    ("short", "Buy milk"),
    ("lines", "first line\r\nsecond line\r\nthird, with a comma"),
    ("accents", "Crème brûlée für Zoë"),
    ("long", "".join(f"{i:05d} " for i in range(900))),  # 5,400 bytes: eleven blocks
    ("empty", ""),
]


def qxdbf(*args, stdin=None):
    # Bytes both ways: memo text keeps its CR LF line ends, which text mode would translate.
    result = subprocess.run([QXDBF, *args], input=None if stdin is None else stdin.encode(),
                            capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"qxdbf {' '.join(args)} failed: {result.stderr.decode()}")
    return result.stdout.decode()


def node_available():
    return shutil.which("node") and os.path.isdir(os.path.join(HERE, "node", "node_modules", "dbffile"))


def read_with_xbase(path):
    out = subprocess.run(["perl", XBASE, "read", path], capture_output=True, check=True).stdout
    rows = []
    for line in out.decode("cp437").splitlines():
        name, note = line.split("\t", 1)
        rows.append((name.rstrip(), note.replace("\\n", "\r\n")))
    return rows


def read_with_dbffile(path):
    out = subprocess.run(["node", NODE_READER, path, "cp437"], capture_output=True, check=True,
                         text=True).stdout
    return [(r["NAME"].rstrip(), r["NOTE"] or "") for r in map(json.loads, out.splitlines())]


def write_notes(path, notes):
    qxdbf("create", path, "name,C,20,0", "note,M,10,0")
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(["name", "note"])
    writer.writerows(notes)
    qxdbf("append", path, stdin=text.getvalue())


class OurMemosReadByOthers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "notes.dbf")

    def tearDown(self):
        self.dir.cleanup()

    def expect_everywhere(self, expected):
        listed = list(csv.reader(io.StringIO(qxdbf("list", self.path)), lineterminator="\n"))
        self.assertEqual([tuple(r) for r in listed[1:]], expected)
        self.assertEqual(read_with_xbase(self.path), expected)
        if node_available():
            self.assertEqual(read_with_dbffile(self.path), expected)

    def test_written_rewritten_and_packed(self):
        write_notes(self.path, NOTES)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(1), b"\x8b")
        self.expect_everywhere(NOTES)
        # A longer text replaces a short one (new blocks), a short one a long one (blocks freed).
        qxdbf("memo", self.path, "1", "note", "--set", stdin="Buy milk and bread " * 40)
        qxdbf("memo", self.path, "4", "note", "--set", stdin="now short")
        notes = list(NOTES)
        notes[0] = ("short", "Buy milk and bread " * 40)
        notes[3] = ("long", "now short")
        self.expect_everywhere(notes)
        self.assertEqual(qxdbf("memo", self.path, "2", "note"), NOTES[1][1])
        size_before = os.path.getsize(os.path.join(self.dir.name, "notes.dbt"))
        qxdbf("delete", self.path, "3")
        self.assertIn("4 records kept, 1 removed", qxdbf("pack", self.path))
        del notes[2]
        self.expect_everywhere(notes)
        self.assertLess(os.path.getsize(os.path.join(self.dir.name, "notes.dbt")), size_before)


class OthersMemosReadByUs(unittest.TestCase):
    def test_dbase4_table_written_by_xbase(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "xb.dbf")
            lines = "".join(f"{name}\t{note.replace(chr(13) + chr(10), chr(92) + 'n')}\n"
                            for name, note in NOTES if note)
            subprocess.run(["perl", XBASE, "write", path, "0x8B"], input=lines.encode("cp437"),
                           check=True)
            with open(path, "rb") as f:
                self.assertEqual(f.read(1), b"\x8b")
            listed = list(csv.reader(io.StringIO(qxdbf("list", path)), lineterminator="\n"))
            self.assertEqual([tuple(r) for r in listed[1:]], [n for n in NOTES if n[1]])
            self.assertEqual(qxdbf("memo", path, "4", "note"), NOTES[3][1])

    def test_dbase3_table_written_and_read_by_python_dbf(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "py.dbf")
            table = dbf.Table(path, "name C(20); note M", dbf_type="db3", codepage="cp437")
            table.open(dbf.READ_WRITE)
            for name, note in NOTES:
                table.append((name, note))
            table.close()
            with open(path, "rb") as f:
                self.assertEqual(f.read(1), b"\x83")
            listed = list(csv.reader(io.StringIO(qxdbf("list", path)), lineterminator="\n"))
            self.assertEqual([tuple(r) for r in listed[1:]], NOTES)
            # A memo we rewrite is still read by the other side.
            qxdbf("memo", path, "2", "note", "--set", stdin="rewritten\r\nby qxdbf")
            table = dbf.Table(path, codepage="cp437")
            table.open(dbf.READ_ONLY)
            try:
                notes = [r.note for r in table]
            finally:
                table.close()
            self.assertEqual(notes[1], "rewritten\r\nby qxdbf")
            self.assertEqual(notes[3], NOTES[3][1])

    def test_dbase3_memo_emptied_and_rewritten_beside_text_we_cannot_translate(self):
        # Box drawing and Greek of code page 437 have no ANSI equivalent: a memo written into
        # the record must leave the name's bytes as the other program wrote them.
        name = "Box╛─Σ≈"
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "py.dbf")
            table = dbf.Table(path, "name C(20); note M", dbf_type="db3", codepage="cp437")
            table.open(dbf.READ_WRITE)
            table.append((name, "first"))
            table.append(("second", "to be emptied"))
            table.close()
            with open(path, "rb") as f:
                before = f.read()
            header = before[8] | before[9] << 8
            length = before[10] | before[11] << 8
            qxdbf("memo", path, "1", "note", "--set", stdin="rewritten")
            qxdbf("memo", path, "2", "note", "--set", stdin="")
            with open(path, "rb") as f:
                after = f.read()
            self.assertEqual(after[header + 1:header + 21], name.encode("cp437").ljust(20))
            self.assertEqual(after[header + length + 21:header + length + 31], b" " * 10,
                             "no memo is a blank pointer")
            table = dbf.Table(path, codepage="cp437")
            table.open(dbf.READ_ONLY)
            try:
                rows = [(r.name.rstrip(), r.note) for r in table]
            finally:
                table.close()
            self.assertEqual(rows, [(name, "rewritten"), ("second", "")])
            self.assertEqual(read_with_xbase(path), [(name, "rewritten"), ("second", "")])


if __name__ == "__main__":
    QXDBF = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
