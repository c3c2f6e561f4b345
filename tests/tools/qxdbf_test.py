"""qxdbf from the outside: exit statuses, error texts, and what reaches the table.

Usage: python3 qxdbf_test.py PATH/TO/qxdbf
"""
import csv
import fcntl
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

QXDBF = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(*args, stdin=None):
    # Bytes both ways, decoded by hand: text mode would turn the CR LF of memo text into LF.
    result = subprocess.run([QXDBF, *args], input=None if stdin is None else stdin.encode(),
                            capture_output=True)
    return subprocess.CompletedProcess(result.args, result.returncode, result.stdout.decode(),
                                       result.stderr.decode())


class Qxdbf(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "t.dbf")
        self.assertEqual(run("create", self.path, "name,C,5,0", "n,N,4,1", "d,D,8,0").returncode, 0)

    def tearDown(self):
        self.dir.cleanup()

    def listed(self, *extra):
        result = run("list", self.path, *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_usage(self):
        for args in ([], ["frobnicate", self.path], ["list"], ["delete", self.path, "x"],
                     ["index", self.path], ["find", self.path, "NAME"], ["tags"], ["check"]):
            result = run(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("usage" if not args or args[0] != "delete" else "record number",
                          result.stdout + result.stderr)
        self.assertEqual(run("--help").returncode, 0)

    def test_version(self):
        with open(os.path.join(SOURCE, "app", "version.h"), encoding="utf-8") as header:
            version = re.search(r'kVersion\[\] = "([^"]+)"', header.read()).group(1)
        for args in (["--version"], ["version"], ["--ansi", "--version"],
                     ["list", self.path, "--version"]):
            result = run(*args)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, "qxdbf %s\n" % version, ""), args)
        result = run("version", self.path)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)
        usage = run("--help").stdout
        self.assertIn("--version", usage)
        self.assertRegex(usage, r"\n  version ")

    def test_engine_errors_reach_standard_error(self):
        cases = [
            (["list", os.path.join(self.dir.name, "missing")], "Error # 2 (File not found)"),
            (["delete", self.path, "5"], "Error # 212 (Request beyond range)"),
            (["create", os.path.join(self.dir.name, "bad"), "x,Q,5,0"],
             "Error # 211 (Invalid database field type encountered)\nInvalid dBASE field "
             "definition [CreateDBF]"),
        ]
        for args, text in cases:
            result = run(*args)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn(text, result.stderr, args)
            self.assertNotIn("\r", result.stderr)

    def test_a_bad_row_stops_the_append_and_keeps_the_rows_before_it(self):
        cases = [
            ("name,n,d\nok,1.5,\ntoolong,1,\n", "field NAME: the text is 7 characters long"),
            ("name,n,d\nok,1.5,\nx,abc,\n", "'abc' is not a number"),
            ("name,n,d\nok,1.5,\nx,1,2023-02-29\n", "'2023-02-29' is not a calendar date"),
            ("name,n,d\nok,1.5,\nx,1\n", "line 3: 2 values for 3 fields"),
            ("name,nope\n", "no field 'nope'"),
        ]
        for stdin, message in cases:
            result = run("append", self.path, stdin=stdin)
            self.assertEqual(result.returncode, 1, stdin)
            self.assertIn(message, result.stderr, stdin)
        self.assertEqual(self.listed(), "NAME,N,D\n" + "ok,1.5,\n" * 4)

    def test_text_the_table_cannot_hold_becomes_a_question_mark(self):
        # Windows-1252 has the euro sign but no arrow; code page 437 has neither.
        run("append", self.path, stdin='name\n"é,€→"\n')
        self.assertEqual(self.listed("--fields", "name"), 'NAME\n"é,??"\n')
        ansi = os.path.join(self.dir.name, "ansi.dbf")
        run("--ansi", "create", ansi, "name,C,5,0")
        run("--ansi", "append", ansi, stdin='name\n"é,€→"\n')
        self.assertEqual(run("--ansi", "list", ansi).stdout, 'NAME\n"é,€?"\n')

    def test_quoted_values_with_line_breaks(self):
        result = run("append", self.path, stdin='name,d\r\n"a\nb",2026-03-05\r\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.listed(), 'NAME,N,D\n"a\nb",0.0,2026-03-05\n')



class QxdbfMemosPackLocate(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "m.dbf")
        run("create", self.path, "name,C,10,0", "due,D,8,0", "note,M,10,0")
        result = run("append", self.path,
                     stdin="name,due,note\nAlpha,2026-03-05,first\nbeta,,\nGamma,2026-12-24,\"x\ny\"\n")
        self.assertEqual(result.returncode, 0, result.stderr)

    def tearDown(self):
        self.dir.cleanup()

    def test_locate(self):
        cases = [
            (["name", "Gam"], 0, "3\n"),
            (["name", "gam"], 1, ""),
            (["name", "gam", "--nocase"], 0, "3\n"),
            (["name", "Gam", "--exact"], 1, ""),
            (["due", "2026-12-24"], 0, "3\n"),
        ]
        for args, status, out in cases:
            result = run("locate", self.path, *args)
            self.assertEqual((result.returncode, result.stdout), (status, out), args)

    def test_memo_and_pack(self):
        self.assertEqual(run("memo", self.path, "1", "note").stdout, "first")
        result = run("memo", self.path, "2", "note", "--set", stdin="second\r\ntext")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(run("memo", self.path, "2", "note").stdout, "second\r\ntext")
        self.assertIn("no memo field 'name'", run("memo", self.path, "1", "name").stderr)
        run("delete", self.path, "1")
        self.assertEqual(run("pack", self.path).stdout, "2 records kept, 1 removed\n")
        self.assertEqual(run("list", self.path, "--all").stdout,
                         'deleted,NAME,DUE,NOTE\n,beta,,"second\r\ntext"\n,Gamma,2026-12-24,"x\ny"\n')


class QxdbfExpressions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "e.dbf")
        run("create", self.path, "name,C,8,0", "qty,N,8,2", "due,D,8,0", "ok,L,1,0")
        run("append", self.path,
            stdin="name,qty,due,ok\nAlpha,1.5,2026-03-05,T\nbeta,-2,,F\nGamma,10,2024-02-29,T\n")
        run("delete", self.path, "3")

    def tearDown(self):
        self.dir.cleanup()

    def test_eval_prints_type_then_values_of_visible_records(self):
        cases = [
            ("upper(name)", "C 8 0\n1,ALPHA   \n2,BETA    \n"),
            ("qty * 2 + 1", "N 13 2\n1,4.00\n2,-3.00\n"),
            ("due + 1", "D 8 0\n1,2026-03-06\n2,\n"),
            ("ok .and. qty > 1", "L 1 0\n1,T\n2,F\n"),
            # Character values whose length the compiler does not know: the values give it.
            ("str(qty,10,2)", "C 10 0\n1,      1.50\n2,     -2.00\n"),
            ("left(name,3)", "C 3 0\n1,Alp\n2,bet\n"),
            ("substr(name,2,3)", "C 3 0\n1,lph\n2,eta\n"),
            ("'ab' + 'c'", "C 3 0\n1,abc\n2,abc\n"),
            ("trim(name) + '!'", "C 6 0\n1,Alpha!\n2,beta!\n"),  # the longest
        ]
        for expression, out in cases:
            result = run("eval", self.path, expression)
            self.assertEqual((result.returncode, result.stdout), (0, out), result.stderr)
        self.assertEqual(run("eval", self.path, "recno()", "--all").stdout,
                         "N 13 2\n1,1.00\n2,2.00\n3,3.00\n")
        self.assertEqual(run("eval", self.path, "upper(name) + '*'", "--all").stdout,
                         "C 9 0\n1,ALPHA   *\n2,BETA    *\n3,GAMMA   *\n")
        # With no record to print, the length is that of the value on the blank record.
        empty = os.path.join(self.dir.name, "empty.dbf")
        run("create", empty, "name,C,8,0", "qty,N,8,2")
        for expression, out in [("str(qty,10,2)", "C 10 0\n"), ("left(name,3)", "C 3 0\n")]:
            result = run("eval", empty, expression)
            self.assertEqual((result.returncode, result.stdout), (0, out), result.stderr)

    def test_filter_and_errors(self):
        self.assertEqual(run("list", self.path, "--filter", "qty < 5", "--fields", "name").stdout,
                         "NAME\nAlpha\nbeta\n")
        result = run("eval", self.path, "qty +")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error # 351", result.stderr)
        self.assertIn("Syntax error", result.stderr)
        self.assertEqual(run("list", self.path, "--filter", "name +").returncode, 1)

def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def tag_nodes(mdx, tag):
    """The offsets of tag number `tag`'s anchor and root node, and its item length."""
    anchor = struct.unpack_from("<I", mdx, 512 + 32 * tag)[0] * 512
    root = struct.unpack_from("<I", mdx, anchor)[0] * 512
    return anchor, root, struct.unpack_from("<H", mdx, anchor + 18)[0]


class QxdbfIndex(unittest.TestCase):
    ROWS = [("Milk", "2.5", "2026-12-24", "F"), ("bread", "1.0", "2026-01-02", "T"),
            ("Apples", "10.0", "", "F"), ("milk", "3.0", "2025-05-05", "F")]
    TAGS = ["NAME,F,F,upper(name)", "QTY,T,F,qty", "DUE,F,F,due,.not. done",
            "FIRST,F,T,upper(left(name,1))", "QN,F,F,str(qty,6,1)+name"]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "n.dbf")
        self.mdx = os.path.join(self.dir.name, "n.mdx")
        run("create", self.path, "name,C,10,0", "qty,N,6,1", "due,D,8,0", "done,L,1,0",
            "note,M,10,0")
        self.ok("append", self.path,
                stdin="name,qty,due,done\n" + "".join(",".join(r) + "\n" for r in self.ROWS))
        self.ok("index", self.path, *self.TAGS)

    def tearDown(self):
        self.dir.cleanup()

    def ok(self, *args, stdin=None):
        result = run(*args, stdin=stdin)
        self.assertEqual(result.returncode, 0, (args, result.stderr))
        return result.stdout

    def names(self, tag, *extra):
        listed = self.ok("list", self.path, "--order", tag, "--fields", "name", *extra)
        return [row[-1] for row in csv.reader(listed.splitlines()[1:])]

    def assertSound(self, records):
        lines = self.ok("check", self.path).splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^%s: \d+ memos?, \d+ of \d+ blocks free, sound$"
                         % re.escape(os.path.join(self.dir.name, "n.dbt")))
        self.assertEqual(lines[1],
                         "%s: %d tags, %d records, sound" % (self.mdx, len(self.TAGS), records))

    def test_tags_read_back_as_given(self):
        self.assertEqual(self.ok("tags", self.path), "\n".join(self.TAGS) + "\n")
        self.assertSound(len(self.ROWS))

    def test_list_in_the_order_of_a_tag(self):
        cases = [
            ("NAME", [], ["Apples", "bread", "Milk", "milk"]),
            ("qty", [], ["Apples", "milk", "Milk", "bread"]),  # descending
            ("DUE", [], ["milk", "Milk", "Apples"]),  # FOR: bread is done; blank dates last
            ("FIRST", [], ["Apples", "bread", "Milk"]),  # unique: the first record of a key
            ("QN", [], ["bread", "Milk", "milk", "Apples"]),
            ("NAME", ["--filter", "qty < 5"], ["bread", "Milk", "milk"]),
            ("", [], [r[0] for r in self.ROWS]),  # no tag: record order
        ]
        for tag, extra, names in cases:
            self.assertEqual(self.names(tag, *extra), names, (tag, extra))
        result = run("list", self.path, "--order", "nosuch")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error # 220", result.stderr)

    def test_find_prints_the_first_visible_record_with_the_key(self):
        cases = [
            ("NAME", "MIL", [], "Milk"),
            ("NAME", "MIL", ["--exact"], None),
            ("NAME", "MILK", ["--exact"], "Milk"),
            ("NAME", "mil", [], None),
            ("QTY", "3", [], "milk"),
            ("QTY", "+10.0", [], "Apples"),
            ("QTY", "4", [], None),
            ("DUE", "2026-12-24", [], "Milk"),
            ("DUE", "2026-01-02", [], None),  # left out by the FOR condition
            ("FIRST", "B", [], "bread"),
        ]
        for tag, key, extra, name in cases:
            result = run("find", self.path, tag, key, *extra)
            if name is None:
                self.assertEqual((result.returncode, result.stdout), (1, ""), (tag, key))
                self.assertIn("no record with the key '%s' in tag %s" % (key, tag),
                              result.stderr)
            else:
                self.assertEqual(result.returncode, 0, (tag, key, result.stderr))
                row = next(r for r in self.ROWS if r[0] == name)
                self.assertEqual(result.stdout, "NAME,QTY,DUE,DONE,NOTE\n%s,\n" % ",".join(row))
        run("delete", self.path, "2")
        self.assertEqual(run("find", self.path, "FIRST", "B").returncode, 1)
        for key, message in (("12/24/2026", "is not a date"), ("2026-02-30", "not a calendar"),
                             ("x", "is not a number")):
            result = run("find", self.path, "QTY" if key == "x" else "DUE", key)
            self.assertEqual(result.returncode, 1, key)
            self.assertIn(message, result.stderr, key)

    def test_keys_are_in_the_tables_code_page(self):
        # In code page 437 é (0x82) sorts before É (0x90); in Windows-1252 after it (0xE9, 0xC9).
        for ansi, order in (([], ["émile", "Émile"]), (["--ansi"], ["Émile", "émile"])):
            path = os.path.join(self.dir.name, "cp%d.dbf" % len(ansi))
            self.ok(*ansi, "create", path, "name,C,10,0")
            self.ok(*ansi, "append", path, stdin="name\némile\nzoe\nÉmile\n")
            self.ok(*ansi, "index", path, "NAME,F,F,name")
            self.assertEqual(self.ok(*ansi, "list", path, "--order", "name").split()[1:],
                             ["zoe"] + order)
            self.assertEqual(self.ok(*ansi, "find", path, "NAME", "é"), "NAME\némile\n")

    def test_tagdef_splits_at_commas_outside_parentheses_and_quotes(self):
        self.ok("append", self.path, stdin='name,qty\n"a,b",4\n')
        cases = [
            ("P,F,F,str(qty,6,1),qty > 2", ["Milk", "milk", "a,b", "Apples"]),
            ('C,T,F,name,trim(name) <> "a,b"', ["milk", "bread", "Milk", "Apples"]),
            ('K,F,F,left(name,1)+","+name', ["Apples", "Milk", "a,b", "bread", "milk"]),
            ('W,F,F, name ,  ".," $ name ', []),
            ('X,F,F,name,', ["Apples", "Milk", "a,b", "bread", "milk"]),  # an empty FOR
        ]
        for tagdef, names in cases:
            self.ok("index", self.path, tagdef)
            self.assertEqual(self.names(tagdef[0]), names, tagdef)
        self.assertEqual(self.ok("tags", self.path), 'X,F,F,name\n')
        self.ok("index", self.path, 'W,F,F, name ,  ".," $ name ')
        self.assertEqual(self.ok("tags", self.path), 'W,F,F,name,".," $ name\n')

    def test_a_bad_tagdef_leaves_the_index_alone(self):
        before = read_bytes(self.mdx)
        usage = ["X,F,F", "X,Y,F,name", "X,F,F,name,qty>1,qty<5", "1X,F,F,name",
                 "ELEVENCHARS,F,F,name", "X,F,F, ", "X-Y,F,F,name"]
        for tagdef in usage:
            result = run("index", self.path, "A,F,F,name", tagdef)
            self.assertEqual(result.returncode, 2, tagdef)
            self.assertIn("is not a tag", result.stderr, tagdef)
        self.assertEqual(run("index", self.path, "A,F,F,name", "a,F,F,qty").returncode, 2)
        self.assertEqual(run("index", self.path).returncode, 2)
        self.assertEqual(read_bytes(self.mdx), before)
        for tagdef in ["X,F,F,done", "X,F,F,name,qty", "X,F,F,nosuch", "X,F,F,name,nosuch"]:
            result = run("index", self.path, tagdef)
            self.assertEqual(result.returncode, 1, tagdef)
            self.assertIn("Error # ", result.stderr, tagdef)

    def test_writes_keep_the_index_in_step(self):
        self.ok("append", self.path, stdin="name,qty,due\nBanana,7,2026-06-01\n")
        self.assertSound(5)
        self.assertEqual(self.names("NAME"), ["Apples", "Banana", "bread", "Milk", "milk"])
        self.assertEqual(self.names("QTY"), ["Apples", "Banana", "milk", "Milk", "bread"])
        self.assertEqual(self.ok("find", self.path, "DUE", "2026-06-01").split()[1],
                         "Banana,7.0,2026-06-01,F,")
        self.ok("delete", self.path, "1", "5")
        self.assertSound(5)
        self.assertEqual(self.names("NAME"), ["Apples", "bread", "milk"])
        self.assertEqual(self.names("NAME", "--all"), ["Apples", "Banana", "bread", "Milk", "milk"])
        self.ok("recall", self.path, "1")
        self.assertSound(5)
        self.ok("memo", self.path, "1", "note", "--set", stdin="a note")
        self.assertSound(5)
        self.assertEqual(self.ok("pack", self.path), "4 records kept, 1 removed\n")
        self.assertSound(4)
        self.assertEqual(self.names("NAME", "--all"), ["Apples", "bread", "Milk", "milk"])
        self.assertEqual(self.names("DUE"), ["milk", "Milk", "Apples"])
        self.assertEqual(self.ok("tags", self.path), "\n".join(self.TAGS) + "\n")
        self.assertEqual(self.ok("find", self.path, "NAME", "MILK"),
                         "NAME,QTY,DUE,DONE,NOTE\nMilk,2.5,2026-12-24,F,a note\n")

    def files(self):
        return {name: read_bytes(os.path.join(self.dir.name, name))
                for name in ("n.dbf", "n.dbt", "n.mdx")}

    def test_a_bad_record_number_marks_no_record(self):
        self.ok("delete", self.path, "2")
        before = self.files()
        cases = [
            (["delete", "1", "9"], 1, ["Invalid record number = 9", "no record was deleted"]),
            (["delete", "9", "1"], 1, ["Invalid record number = 9", "no record was deleted"]),
            (["delete", "1", "3", "5", "4"], 1, ["Invalid record number = 5"]),
            (["recall", "2", "1", "5"], 1, ["Invalid record number = 5", "no record was recalled"]),
            (["delete", "1", "0"], 2, ["'0' is not a record number"]),
            (["recall", "2", "x"], 2, ["'x' is not a record number"]),
        ]
        for args, status, messages in cases:
            result = run(args[0], self.path, *args[1:])
            self.assertEqual(self.files(), before, args)
            self.assertEqual(result.returncode, status, (args, result.stderr))
            for message in messages:
                self.assertIn(message, result.stderr, args)

    def test_a_record_locked_elsewhere_marks_no_record(self):
        before = self.files()
        header, length = struct.unpack_from("<HH", before["n.dbf"], 8)
        # Record 3's lock region, as another program holds it while it writes the record. A
        # process loses its locks on a file when it closes any descriptor of it: nothing here
        # reads the table while the lock is held.
        with open(self.path, "r+b") as table:
            fcntl.lockf(table, fcntl.LOCK_EX | fcntl.LOCK_NB, length,
                        0x40000000 + header + 2 * length)
            result = run("delete", self.path, "1", "3")
        self.assertEqual(self.files(), before)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("record 3 of %s is locked elsewhere" % self.path, result.stderr)
        self.assertIn("no record was deleted", result.stderr)
        self.ok("delete", self.path, "3", "1")
        self.assertEqual(self.names("NAME"), ["bread", "milk"])
        self.assertSound(len(self.ROWS))

    def test_no_semaphore_file_is_left_behind(self):
        # Each command logs in to the index's semaphore file (n.@S@) while it has the index
        # open; as the last user it must take the file with it, whatever it did meanwhile.
        steps = [(["append", self.path], "name,qty\nBanana,7\n"), (["delete", self.path, "2"], None),
                 (["pack", self.path], None), (["index", self.path, *self.TAGS], None),
                 (["check", self.path], None), (["list", self.path, "--order", "NAME"], None),
                 (["find", self.path, "NAME", "MILK"], None), (["tags", self.path], None),
                 (["delete", self.path, "1"], None), (["pack", self.path], None)]
        for args, stdin in steps:
            self.ok(*args, stdin=stdin)
            self.assertEqual([f for f in os.listdir(self.dir.name) if f.upper().endswith(".@S@")],
                             [], args)

    def test_appends_that_split_the_tree(self):
        # 100-byte keys: 9 to a node, so that 300 appended records need three levels.
        path = os.path.join(self.dir.name, "wide.dbf")
        self.ok("create", path, "text,C,100,0", "n,N,5,0")
        self.ok("index", path, "TEXT,F,F,text", "N,T,F,n")
        rng = random.Random(7)
        numbers = rng.sample(range(100000), 300)
        self.ok("append", path, stdin="text,n\n" + "".join("k%05d,%d\n" % (n, n) for n in numbers))
        mdx = os.path.join(self.dir.name, "wide.mdx")
        self.assertEqual(self.ok("check", path), "%s: 2 tags, 300 records, sound\n" % mdx)
        data = read_bytes(mdx)
        _, node, item = tag_nodes(data, 1)
        for level in range(2):  # the root and its first child are branches
            count = struct.unpack_from("<I", data, node)[0]
            self.assertNotEqual(struct.unpack_from("<I", data, node + 8 + count * item)[0], 0)
            node = struct.unpack_from("<I", data, node + 8)[0] * 512
        listed = self.ok("list", path, "--order", "TEXT", "--fields", "n").split()[1:]
        self.assertEqual(listed, [str(n) for n in sorted(numbers)])
        self.ok("delete", path, *[str(i) for i in range(1, 301, 2)])
        self.ok("pack", path)
        kept = numbers[1::2]
        self.assertIn("2 tags, 150 records, sound", self.ok("check", path))
        listed = self.ok("list", path, "--order", "N", "--fields", "n").split()[1:]
        self.assertEqual(listed, [str(n) for n in sorted(kept, reverse=True)])

    def test_check_finds_a_damaged_index(self):
        original = read_bytes(self.mdx)
        anchor, root, item = tag_nodes(original, 1)

        def key_byte(b):  # the first key of the NAME tag ("APPLES") becomes "ZPPLES"
            b[root + 12] = ord("Z")

        def record(b):  # its entry points to a record that does not exist
            struct.pack_into("<I", b, root + 8, 99)

        def count(b):  # a leaf that claims more entries than a node holds
            struct.pack_into("<I", b, root, 500)

        def key_length(b):  # an anchor no tag can have
            struct.pack_into("<H", b, anchor + 12, 0)

        cases = [
            (key_byte, "tag NAME: keys out of order at entry 1 (ZPPLES before BREAD)"),
            (key_byte, "tag NAME: record 3 with key APPLES is missing"),
            (record, "tag NAME: entry APPLES for record 99, which does not exist"),
            (count, "tag NAME: Index file corrupted"),
            (key_length, "Error # 222 (Corrupted index file)"),
        ]
        for damage, message in cases:
            damaged = bytearray(original)
            damage(damaged)
            with open(self.mdx, "wb") as f:
                f.write(damaged)
            result = run("check", self.path)
            self.assertEqual(result.returncode, 1, message)
            self.assertIn(message, result.stdout + result.stderr)
            self.assertNotIn("sound", result.stdout)
        # An index that does not open stops every write; rebuilt, it is sound again.
        result = run("append", self.path, stdin="name\nx\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error # 222", result.stderr)
        self.assertEqual(len(self.ok("list", self.path).split("\n")), len(self.ROWS) + 2)
        self.ok("index", self.path, *self.TAGS)
        self.assertSound(len(self.ROWS))

    def test_a_header_that_names_no_index_leaves_it_behind(self):
        with open(self.path, "r+b") as f:
            f.seek(28)
            self.assertEqual(f.read(1), b"\x01")
            f.seek(28)
            f.write(b"\x00")
        self.ok("append", self.path, stdin="name\nBanana\n")
        result = run("check", self.path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("does not name its production index", result.stdout)
        self.assertIn("tag NAME: record 5 with key BANANA is missing", result.stdout)
        # Building the index sets the mark again.
        self.ok("index", self.path, *self.TAGS)
        self.assertSound(5)

    def test_a_missing_index_stops_writes(self):
        os.remove(self.mdx)
        writes = [(["append", self.path], "name\nx\n"), (["delete", self.path, "1"], None),
                  (["recall", self.path, "1"], None), (["pack", self.path], None),
                  (["memo", self.path, "1", "note", "--set"], "x")]
        for args, stdin in writes:
            result = run(*args, stdin=stdin)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("n.mdx is missing", result.stderr, args)
        self.assertEqual(self.ok("list", self.path, "--all").count("*"), 0)
        self.assertEqual(len(self.ok("list", self.path).split("\n")), len(self.ROWS) + 2)


class QxdbfCheckOfAnotherProgramsIndex(unittest.TestCase):
    """An OEM table whose text holds code page 437 characters that Windows-1252 lacks, indexed
    by another program that keyed the bytes as stored; this program reads look-alikes."""
    # As this program reads them, and as the other program stored them: ╔═╗ and Σ.
    ROWS = [("apple", b"apple"), ("Z+-+", b"Z\xc9\xcd\xbb"), ("bread", b"bread"),
            ("cSx", b"c\xe4x")]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "b.dbf")
        self.mdx = os.path.join(self.dir.name, "b.mdx")
        for args, stdin in ((["create", self.path, "name,C,8,0"], None),
                            (["append", self.path], "name\n" + "".join(r[0] + "\n" for r in self.ROWS)),
                            (["index", self.path, "NAME,F,F,name", "UP,F,F,upper(name)"], None)):
            result = run(*args, stdin=stdin)
            self.assertEqual(result.returncode, 0, result.stderr)
        table = bytearray(read_bytes(self.path))
        header, length = struct.unpack_from("<HH", table, 8)
        mdx = bytearray(read_bytes(self.mdx))
        for number, (shown, stored) in enumerate(self.ROWS, 1):
            at = header + (number - 1) * length + 1
            table[at:at + len(stored)] = stored
            for tag, key in ((1, stored), (2, stored.upper())):
                _, root, item = tag_nodes(mdx, tag)
                count = struct.unpack_from("<I", mdx, root)[0]
                at = next(root + 8 + i * item for i in range(count)
                          if struct.unpack_from("<I", mdx, root + 8 + i * item)[0] == number)
                mdx[at + 4:at + 4 + len(key)] = key
        self.table, self.index = bytes(table), bytes(mdx)
        with open(self.path, "wb") as f:
            f.write(self.table)
        with open(self.mdx, "wb") as f:
            f.write(self.index)

    def tearDown(self):
        self.dir.cleanup()

    def test_keys_of_the_stored_text_are_no_problem(self):
        result = run("check", self.path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        note = ("tag %s: 2 entries could not be judged: their keys hold characters without an ANSI "
                "equivalent, which the program that wrote them keyed as stored (no fault)")
        self.assertEqual(result.stdout, "%s\n%s\n%s: 2 tags, 4 records, sound\n"
                         % (note % "NAME", note % "UP", self.mdx))

    def test_a_missing_entry_is_still_found(self):
        mdx = bytearray(self.index)
        _, root, item = tag_nodes(mdx, 1)
        count = struct.unpack_from("<I", mdx, root)[0]
        struct.pack_into("<II", mdx, root, count - 1, 0)  # the last entry (cSx) goes
        struct.pack_into("<I", mdx, root + 8 + (count - 1) * item, 0)  # a leaf's end
        with open(self.mdx, "wb") as f:
            f.write(mdx)
        result = run("check", self.path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("tag NAME: record 4 with key cSx is missing", result.stdout)
        self.assertIn("1 problem", result.stderr)


class QxdbfMemoCheck(unittest.TestCase):
    """check looks at the memo file too: every record's memo inside the file, whole and its own,
    the free chain sound; blocks that nothing uses are no problem."""
    TEXTS = ["short", "x" * 1500, "y" * 600, "z" * 5000, "last note " * 40]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "m.dbf")
        self.dbt = os.path.join(self.dir.name, "m.dbt")
        self.ok("create", self.path, "name,C,10,0", "note,M,10,0")
        self.ok("append", self.path, stdin="name,note\n" + "".join(
            "n%d,%s\n" % (i + 1, t) for i, t in enumerate(self.TEXTS)))
        self.ok("index", self.path, "NAME,F,F,name")
        # A rewrite leaves the old blocks unused; a deleted record keeps its memo.
        self.leaked = self.pointer(2)
        self.ok("memo", self.path, "2", "note", "--set", stdin="shorter now")
        self.ok("delete", self.path, "3")
        self.pristine = {name: read_bytes(os.path.join(self.dir.name, name))
                         for name in ("m.dbf", "m.dbt", "m.mdx")}

    def tearDown(self):
        self.dir.cleanup()

    def ok(self, *args, stdin=None):
        result = run(*args, stdin=stdin)
        self.assertEqual(result.returncode, 0, (args, result.stderr))
        return result.stdout

    def restore(self):
        for name, data in self.pristine.items():
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(data)

    def field_at(self, record):
        data = read_bytes(self.path)
        header, length = struct.unpack_from("<HH", data, 8)
        return header + (record - 1) * length + 11  # after the flag and NAME

    def pointer(self, record):
        at = self.field_at(record)
        return int(read_bytes(self.path)[at:at + 10])

    def set_pointer(self, record, block):
        at = self.field_at(record)
        with open(self.path, "r+b") as f:
            f.seek(at)
            f.write(b"%10d" % block)

    def patch_memo(self, offset, data):
        with open(self.dbt, "r+b") as f:
            f.seek(offset)
            f.write(data)

    def test_a_sound_memo_file(self):
        out = self.ok("check", self.path)
        self.assertRegex(out, r"^%s: 5 memos, 0 of \d+ blocks free, sound\n" % re.escape(self.dbt))
        # A free chain over the unused blocks of the rewritten memo is sound too.
        self.patch_memo(0, struct.pack("<I", self.leaked))
        self.patch_memo(self.leaked * 512, struct.pack("<II", 0x7FFFFFFF, 3))
        self.assertIn("3 of", self.ok("check", self.path))

    def test_check_names_what_is_wrong_with_the_memo_file(self):
        two, three, four, five = (self.pointer(r) for r in (2, 3, 4, 5))
        self.assertEqual(sorted([three, four, five, two]), [three, four, five, two])

        def past_end():
            self.set_pointer(1, 99999)

        def shared():
            self.set_pointer(4, two)

        def shared_with_deleted():
            self.set_pointer(1, three)

        def no_header():
            self.patch_memo(four * 512, b"\0\0\0\0")

        def long_group():
            self.patch_memo(five * 512 + 4, struct.pack("<I", 1000000))

        def cut():
            with open(self.dbt, "r+b") as f:
                f.truncate(four * 512 + 100)

        def chain_over_memo():  # a free group of the unused blocks that runs into record 3's
            self.patch_memo(0, struct.pack("<I", self.leaked))
            self.patch_memo(self.leaked * 512,
                            struct.pack("<II", 0x7FFFFFFF, three - self.leaked + 1))

        def chain_descends():
            self.patch_memo(0, struct.pack("<I", self.leaked + 1))
            self.patch_memo((self.leaked + 1) * 512, struct.pack("<II", self.leaked, 1))

        def chain_past_end():
            self.patch_memo(0, struct.pack("<I", self.leaked))
            self.patch_memo(self.leaked * 512, struct.pack("<II", 0x7FFFFFFF, 100000))

        def chain_into_memo():
            self.patch_memo(0, struct.pack("<I", four))

        cases = [
            (past_end, ["record 1, field NOTE: block 99999 lies past the end of the memo file"]),
            (shared, ["record 2, field NOTE and record 4, field NOTE share block %d" % two]),
            (shared_with_deleted,
             ["record 1, field NOTE and record 3, field NOTE share block %d" % three]),
            (no_header, ["record 4, field NOTE: block %d has no group header" % four]),
            # The length claims the blocks of record 2's new memo, which lies after it.
            (long_group, ["record 5, field NOTE: block %d has a group length of 1000000, which "
                          "runs past the end of the file" % five,
                          "record 5, field NOTE and record 2, field NOTE share block %d" % two]),
            (cut, ["record 4, field NOTE: block %d has a group length of 5008, which runs past "
                   "the end of the file" % four,
                   "record 5, field NOTE: block %d lies past the end of the memo file" % five,
                   "record 2, field NOTE: block %d lies past the end of the memo file" % two]),
            (chain_over_memo, ["free chain: the free group at block %d (%d blocks) holds block "
                               "%d of the memo of record 3, field NOTE"
                               % (self.leaked, three - self.leaked + 1, three)]),
            (chain_descends, ["free chain: the free group at block %d links to block %d, which "
                              "does not come after it" % (self.leaked + 1, self.leaked)]),
            (chain_past_end, ["free chain: the free group at block %d (100000 blocks) runs past "
                              "the end of the file" % self.leaked]),
            (chain_into_memo, ["free chain: block %d holds a memo's group header" % four]),
        ]
        for damage, messages in cases:
            with self.subTest(damage.__name__):
                self.restore()
                damage()
                result = run("check", self.path)
                self.assertEqual(result.returncode, 1, result.stdout)
                for message in messages:
                    self.assertIn(message, result.stdout)
                self.assertEqual(len(result.stdout.splitlines()), len(messages), result.stdout)
                self.assertNotIn("sound", result.stdout)
                self.assertIn("%s: %d problem" % (self.dbt, len(messages)), result.stderr)
        # A bad pointer is lost for its record alone: setting the memo again mends it.
        self.restore()
        past_end()
        self.ok("memo", self.path, "1", "note", "--set", stdin="mended")
        self.assertIn("sound", self.ok("check", self.path))
        self.assertEqual(self.ok("memo", self.path, "4", "note"), "z" * 5000)


class QxdbfWithoutIndex(unittest.TestCase):
    def test_every_command_works_without_an_index_and_makes_none(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "plain.dbf")
            steps = [
                (["create", path, "name,C,10,0", "note,M,10,0"], None),
                (["append", path], "name,note\na,x\nb,y\n"),
                (["delete", path, "1"], None),
                (["recall", path, "1"], None),
                (["delete", path, "2"], None),
                (["memo", path, "1", "note", "--set"], "z"),
                (["pack", path], None),
            ]
            for args, stdin in steps:
                result = run(*args, stdin=stdin)
                self.assertEqual(result.returncode, 0, (args, result.stderr))
            self.assertEqual(run("list", path).stdout, "NAME,NOTE\na,z\n")
            self.assertEqual(sorted(os.listdir(folder)), ["plain.dbf", "plain.dbt"])
            for args in (["tags", path], ["check", path], ["find", path, "NAME", "a"],
                         ["list", path, "--order", "NAME"]):
                result = run(*args)
                self.assertEqual(result.returncode, 1, args)
                self.assertIn("plain.dbf has no production index", result.stderr, args)


if __name__ == "__main__":
    QXDBF = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
