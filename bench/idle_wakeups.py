#!/usr/bin/env python3
"""The idle program's wake-ups per second with 200 showing notes.

The real program runs offscreen on a data folder of its own with NOTES notes (made with qxdbf),
is left alone to settle, and is then watched for SECONDS: the number of times each of its
threads was put on a processor, from /proc/PID/task/*/schedstat (its third field), summed and
divided by the seconds. A laptop's battery cares about this figure: every wake-up keeps a core
from its deep sleep.

Usage: idle_wakeups.py TACKVELLE QXDBF [--notes N] [--settle S] [--seconds S]
"""
import argparse
import datetime
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def run_count(pid):
    total = 0
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[2])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended meanwhile
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tackvelle")
    parser.add_argument("qxdbf")
    parser.add_argument("--notes", type=int, default=200)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="tackvelle-idle."))
    try:
        home = work / "notes"
        run = work / "run"
        run.mkdir(mode=0o700)
        env = dict(os.environ, HOME=str(work), XDG_RUNTIME_DIR=str(run), TACKVELLE_HOME=str(home),
                   XDG_CONFIG_HOME=str(work / "config"), XDG_STATE_HOME=str(work / "state"),
                   XDG_CACHE_HOME=str(work / "cache"), QT_QPA_PLATFORM="offscreen")

        def start():
            return subprocess.Popen([args.tackvelle], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        def shut_down(program):
            subprocess.run([args.tackvelle, "--shutdown"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            program.wait(timeout=60)

        # A first start makes the tables; the notes are appended while nothing runs.
        program = start()
        deadline = time.monotonic() + 60
        while not (home / "notes.mdx").exists():
            if time.monotonic() > deadline or program.poll() is not None:
                sys.exit("the program did not make its tables")
            time.sleep(0.1)
        time.sleep(1)
        shut_down(program)
        today = datetime.date.today().isoformat()
        rows = ["desc,showing,noteboard,left,top,width,height,color,datecreate,memo"]
        for n in range(args.notes):
            rows.append(f"Note {n + 1},Y,1,{20 + (n % 20) * 40},{20 + (n // 20) * 30},200,150,"
                        f"10092543,{today},Idle note {n + 1}")
        subprocess.run([args.qxdbf, "append", str(home / "notes.dbf")], input="\n".join(rows) + "\n",
                       text=True, check=True)

        program = start()
        time.sleep(args.settle)
        if program.poll() is not None:
            sys.exit("the program ended")
        before = run_count(program.pid)
        began = time.monotonic()
        time.sleep(args.seconds)
        after = run_count(program.pid)
        elapsed = time.monotonic() - began
        shut_down(program)
        rate = (after - before) / elapsed
        print(f"idle wake-ups with {args.notes} showing notes: {rate:.1f} per second "
              f"({after - before} in {elapsed:.1f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()
