"""Tables written by qxdbf read back by independent readers, and tables they write read by qxdbf.

Usage: /usr/bin/python3 dbf_interop_test.py PATH/TO/qxdbf
"""
import csv
import datetime
import io
import os
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

QXDBF = None

FIELDS = ["name,C,24,0", "qty,N,10,2", "count,N,6,0", "ratio,F,8,3", "ok,L,1,0", "born,D,8,0"]

ROWS = [
    # name, qty, count, ratio, ok, born
    ("Café crème", "12.50", "42", "0.125", "T", "2024-02-29"),
    ("Müller, Jürgen", "-3.75", "-7", "", "F", ""),
    ('say "ñandú"', "1000000.00", "0", "3.500", "T", "1956-01-01"),
    ("plain", "0.01", "999999", "-1.000", "F", "2055-12-31"),
]


def qxdbf(*args, stdin=None):
    result = subprocess.run([QXDBF, *args], input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"qxdbf {' '.join(args)} failed: {result.stderr}")
    return result.stdout


def write_table(path, extra_args=()):
    qxdbf(*extra_args, "create", path, *FIELDS)
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(["name", "qty", "count", "ratio", "ok", "born"])
    writer.writerows(ROWS)
    qxdbf(*extra_args, "append", path, stdin=text.getvalue())


def expected_record(row):
    name, qty, count, ratio, ok, born = row
    return {
        "NAME": name,
        "QTY": float(qty),
        "COUNT": int(count),
        "RATIO": float(ratio) if ratio else 0.0,
        "OK": ok == "T",
        "BORN": datetime.date.fromisoformat(born) if born else None,
    }


class WrittenByQxdbf(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "people.dbf")

    def tearDown(self):
        self.dir.cleanup()

    def check_read_back(self, encoding, extra_args=()):
        write_table(self.path, extra_args)
        qxdbf(*extra_args, "delete", self.path, "2")
        table = dbfread.DBF(self.path, encoding=encoding, load=True)
        self.assertEqual(table.dbversion, "FoxBASE+/Dbase III plus, no memory")
        live = [dict(r) for r in table.records]
        deleted = [dict(r) for r in table.deleted]
        self.assertEqual(live, [expected_record(r) for i, r in enumerate(ROWS) if i != 1])
        self.assertEqual(deleted, [expected_record(ROWS[1])])
        self.assertEqual(table.header.numrecords, len(ROWS))
        self.assertEqual(table.date, datetime.date.today())
        with open(self.path, "rb") as f:
            self.assertEqual(f.read()[-1], 0x1A)

    def test_oem_table_reads_back_in_code_page_437(self):
        self.check_read_back("cp437")

    def test_ansi_table_reads_back_in_windows_1252(self):
        self.check_read_back("cp1252", ("--ansi",))

    def test_python_dbf_reads_it_too(self):
        write_table(self.path)
        table = dbf.Table(self.path, codepage="cp437")
        table.open(dbf.READ_ONLY)
        try:
            names = [r.name.rstrip() for r in table]
            self.assertEqual(names, [r[0] for r in ROWS])
        finally:
            table.close()

    def test_recall_and_listing_agree_with_the_reader(self):
        write_table(self.path)
        qxdbf("delete", self.path, "1", "3")
        qxdbf("recall", self.path, "3")
        listed = list(csv.reader(io.StringIO(qxdbf("list", self.path, "--all", "--fields", "name"))))
        self.assertEqual(listed, [["deleted", "NAME"], ["*", ROWS[0][0]], ["", ROWS[1][0]],
                                  ["", ROWS[2][0]], ["", ROWS[3][0]]])
        table = dbfread.DBF(self.path, encoding="cp437", load=True)
        self.assertEqual([r["NAME"] for r in table.deleted], [ROWS[0][0]])


class MaintainedTags(unittest.TestCase):
    def test_equal_keys_list_as_after_a_rebuild(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "dup.dbf")
            qxdbf("create", path, "board,C,10,0", "n,N,4,0")
            qxdbf("append", path, stdin="board,n\nwork,1\nhome,2\n")
            qxdbf("index", path, "BOARD,F,F,board", "DOWN,T,F,board")
            # Appends and a deleted-and-recalled record keep the tags up to date by maintenance.
            rows = "".join(f"{('work', 'home', 'misc')[i % 3]},{i + 3}\n" for i in range(30))
            qxdbf("append", path, stdin="board,n\n" + rows)
            listings = {tag: qxdbf("list", path, "--order", tag, "--fields", "board,n")
                        for tag in ("BOARD", "DOWN")}
            qxdbf("index", path, "BOARD,F,F,board", "DOWN,T,F,board")
            for tag, maintained in listings.items():
                self.assertEqual(qxdbf("list", path, "--order", tag, "--fields", "board,n"),
                                 maintained, tag)
            self.assertEqual(qxdbf("find", path, "BOARD", "work").splitlines()[1].split(","),
                             ["work", "1"])


class WrittenByPythonDbf(unittest.TestCase):
    def test_dbase3_table_is_listed(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "other.dbf")
            table = dbf.Table(path, "name C(20); qty N(8,2); n N(5,0); ok L; born D",
                              dbf_type="db3", codepage="cp437")
            table.open(dbf.READ_WRITE)
            table.append(("Zoë", 1.5, 12, True, datetime.date(2001, 9, 9)))
            table.append(("Ærö", -20.25, -3, False, None))
            table.append(("gone", 0, 0, False, None))
            dbf.delete(table[2])
            table.close()
            listed = list(csv.reader(io.StringIO(qxdbf("list", path))))
            self.assertEqual(listed[0], ["NAME", "QTY", "N", "OK", "BORN"])
            self.assertEqual(listed[1:], [["Zoë", "1.50", "12", "T", "2001-09-09"],
                                          ["Ærö", "-20.25", "-3", "F", ""]])
            everything = list(csv.reader(io.StringIO(qxdbf("list", path, "--all"))))
            self.assertEqual([row[0] for row in everything[1:]], ["", "", "*"])
            info = qxdbf("info", path)
            self.assertIn("version: 0x03", info)
            self.assertIn("field 2: QTY,N,8,2", info)


if __name__ == "__main__":
    QXDBF = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
