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
        ]
        for expression, out in cases:
            result = run("eval", self.path, expression)
            self.assertEqual((result.returncode, result.stdout), (0, out), result.stderr)
        self.assertEqual(run("eval", self.path, "recno()", "--all").stdout,
                         "N 13 2\n1,1.00\n2,2.00\n3,3.00\n")

    def test_filter_and_errors(self):
        self.assertEqual(run("list", self.path, "--filter", "qty < 5", "--fields", "name").stdout,
                         "NAME\nAlpha\nbeta\n")
        result = run("eval", self.path, "qty +")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Error # 351", result.stderr)
        self.assertIn("Syntax error", result.stderr)
        self.assertEqual(run("list", self.path, "--filter", "name +").returncode, 1)

if __name__ == "__main__":
    QXDBF = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
