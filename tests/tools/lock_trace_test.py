"""What qxdbf and the program ask of the kernel's locks, seen by strace.

A data folder on NFS or SMB turns every flock(2) into a lock on the whole file, which collides
with the record locks; and a byte-range lock with length 0 (to the end of the file) or over the
data is just as bad there. So the trace must hold no flock call at all, and every fcntl lock
command must name a range of its own: a length, and a start past the data (the engine's lock
region starts at 1 GiB, the share bytes far beyond it). Below that lie only the lock bytes that
every program sharing the files takes by the same rule, each in a file header and never over a
record or a memo: byte 10 of a memo file, byte 0 of an index file, bytes 1-4 of an index
semaphore file.

Usage: python3 lock_trace_test.py PATH/TO/qxdbf PATH/TO/tackvelle
Exits 77 when strace is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

QXDBF = None
TACKVELLE = None

LOCK_REGION = 1 << 30
# The lock bytes of the formats, by file extension: (start, length).
FORMAT_LOCKS = {".dbt": (10, 1), ".fpt": (10, 1), ".mdx": (0, 1), ".@s@": (1, 4)}
SHARE_BYTE = 3 << 61
# fcntl(8</d/notes.dbf>, F_OFD_SETLK, {l_type=F_WRLCK, l_whence=SEEK_SET, l_start=1, l_len=4})
LOCK_CALL = re.compile(
    r"fcntl(?:64)?\((\d+)(?:<([^>]*)>)?, (F_(?:OFD_)?(?:SET|GET)LKW?(?:64)?), "
    r"\{l_type=(\w+), l_whence=(\w+), l_start=(-?\d+), l_len=(-?\d+)")


def strace(trace, args):
    return ["strace", "-f", "-y", "-qq", "-e", "trace=flock,fcntl", "-A", "-o", trace, *args]


def untraceable_checks_off(env):
    """The environment for a traced run: LeakSanitizer, in a sanitizer build, cannot work under
    ptrace."""
    env = dict(os.environ if env is None else env)
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
    return env


def traced(trace, args, env=None, **kwargs):
    """Runs args under strace, the trace of it and its children appended to `trace`."""
    return subprocess.run(strace(trace, args), env=untraceable_checks_off(env),
                          capture_output=True, **kwargs)


def lock_calls(trace):
    """The flock calls and the fcntl lock commands of a trace, as (line, path, command, type,
    whence, start, length) for the latter."""
    flocks, locks = [], []
    with open(trace, encoding="utf-8", errors="replace") as text:
        for line in text:
            if re.search(r"\bflock\(", line):
                flocks.append(line.strip())
                continue
            match = LOCK_CALL.search(line)
            if match:
                _, path, command, kind, whence, start, length = match.groups()
                locks.append((line.strip(), path or "", command, kind, whence, int(start),
                              int(length)))
    return flocks, locks


class LockTrace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.dir.name, "trace")

    def tearDown(self):
        self.dir.cleanup()

    def check_ranges(self, locks):
        self.assertTrue(locks, "no lock call was traced")
        for line, path, command, kind, whence, start, length in locks:
            with self.subTest(line=line):
                self.assertEqual(whence, "SEEK_SET")
                self.assertGreater(length, 0, "a range to the end of the file")
                if start < LOCK_REGION:
                    extension = os.path.splitext(path)[1].lower()
                    self.assertIn(extension, FORMAT_LOCKS, "a lock below the lock region")
                    self.assertEqual((start, length), FORMAT_LOCKS[extension])
                    continue
                if os.path.isfile(path):
                    self.assertGreaterEqual(start, os.path.getsize(path), "a lock over the data")

    def test_qxdbf(self):
        table = os.path.join(self.dir.name, "t.dbf")
        steps = [
            (["create", table, "name,C,10,0", "n,N,4,0", "text,M,10,0"], None),
            (["append", table], "name,n\nalpha,1\nbeta,2\ngamma,3\n"),
            (["index", table, "NAME,F,F,upper(name)"], None),
            (["memo", table, "2", "text", "--set"], "a memo\r\nof two lines"),
            (["delete", table, "1"], None),
            (["pack", table], None),
            (["list", table], None),
            (["find", table, "NAME", "GAMMA"], None),
            (["check", table], None),
        ]
        for args, stdin in steps:
            result = traced(self.trace, [QXDBF, *args], input=None if stdin is None else stdin.encode())
            self.assertEqual(result.returncode, 0, (args, result.stderr.decode()))
        listed = subprocess.run([QXDBF, "list", table, "--fields", "name,n"], capture_output=True,
                                text=True)
        self.assertEqual(listed.stdout.splitlines()[1:], ["beta,2", "gamma,3"])

        flocks, locks = lock_calls(self.trace)
        self.assertEqual(flocks, [])
        self.check_ranges(locks)
        self.assertTrue(any(start == SHARE_BYTE for *_, start, _ in locks), "no share-mode lock")

    def test_the_program_saving_notes(self):
        home = os.path.join(self.dir.name, "home")
        run = os.path.join(self.dir.name, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, TACKVELLE_HOME=home, XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="offscreen")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "LANG", "LC_ALL", "LANGUAGE"):
            env.pop(name, None)
        first = subprocess.Popen(strace(self.trace, [TACKVELLE, "--new"]),
                                 env=untraceable_checks_off(env), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            # The first copy is ready once its note is in the table and its socket listens.
            table = os.path.join(home, "notes.dbf")
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                sockets = [n for n in os.listdir(run) if n.endswith(".socket")]
                if sockets and os.path.exists(table) and self.note_count(table) >= 2:
                    break
                time.sleep(0.2)
            else:
                self.fail("the program made no note")
            # The second copy hands --shutdown over; the first saves every note and ends.
            result = traced(self.trace, [TACKVELLE, "--shutdown"], env=env, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(first.wait(timeout=60), 0)
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()

        flocks, locks = lock_calls(self.trace)
        self.assertEqual(flocks, [])
        self.check_ranges(locks)
        paths = {path for _, path, *_ in locks}
        # The tables, the folder's lock (taken for config.cfg) and the single-instance guard.
        for name in ("notes.dbf", "notes.dbt", "notes.mdx", ".tackvelle.lock"):
            self.assertIn(os.path.join(home, name), paths)
        self.assertTrue(any(os.path.dirname(p) == run and p.endswith(".lock") for p in paths),
                        paths)

    def note_count(self, table):
        listed = subprocess.run([QXDBF, "--ansi", "list", table], capture_output=True, text=True,
                                errors="replace")
        return max(0, len(listed.stdout.splitlines()) - 1) if listed.returncode == 0 else 0


if __name__ == "__main__":
    if shutil.which("strace") is None:
        print("strace is not installed (Debian: strace); skipped", file=sys.stderr)
        sys.exit(77)
    QXDBF, TACKVELLE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
