"""qxdbf from the outside: exit statuses, error texts, and what reaches the table.

Usage: python3 qxdbf_test.py PATH/TO/qxdbf
"""
import os
import subprocess
import sys
import tempfile
import unittest

QXDBF = None


def run(*args, stdin=None):
    return subprocess.run([QXDBF, *args], input=stdin, capture_output=True, text=True)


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
        for args in ([], ["frobnicate", self.path], ["list"], ["delete", self.path, "x"]):
            result = run(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("usage" if not args or args[0] != "delete" else "record number",
                          result.stdout + result.stderr)
        self.assertEqual(run("--help").returncode, 0)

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


if __name__ == "__main__":
    QXDBF = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
