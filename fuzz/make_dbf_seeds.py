#!/usr/bin/env python3
"""Writes the seed corpus of dbf_fuzz into fuzz/corpus/dbf/.

Usage: fuzz/make_dbf_seeds.py PATH/TO/qxdbf

The well-formed tables are made by qxdbf itself, so the seeds follow whatever the engine writes.
The layouts qxdbf never writes (the old 0x02 prolog, level 7) are laid out here byte by byte, and
the damaged tables are copies of a good one with one header value broken, so that the fuzzer
starts next to every check OpenDbf makes.
"""
import os
import struct
import subprocess
import sys
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "dbf")


# dbf_fuzz reads its engine settings from header bytes 12 and 13, which tables leave zero.
CENTURY, DECIMAL_COMMA, WRITE_BACK = 0x01, 0x02, 0x04
HIDE_DELETED, ANSI, RECOUNT_ON_OPEN, NETWORK_OFF = 0x10, 0x20, 0x40, 0x80


def with_settings(table, bits, date_format=0):
    return table[:12] + bytes([bits, date_format]) + table[14:]


def qxdbf(tool, *args, stdin=None, ansi=False):
    cmd = [tool] + (["--ansi"] if ansi else []) + list(args)
    subprocess.run(cmd, input=stdin, check=True, stdout=subprocess.DEVNULL)


def made_by_tool(tool, work):
    def table(name, fields, rows=None, ansi=False, delete=()):
        path = os.path.join(work, name)
        qxdbf(tool, "create", path, *fields, ansi=ansi)
        if rows is not None:
            qxdbf(tool, "append", path, stdin=rows.encode("utf-8"), ansi=ansi)
        if delete:
            qxdbf(tool, "delete", path, *[str(n) for n in delete], ansi=ansi)
        with open(path, "rb") as f:
            return f.read()

    return {
        "people.dbf": table(
            "people.dbf",
            ["name,C,12,0", "age,N,3,0", "salary,N,9,2", "member,L,1,0", "born,D,8,0"],
            "NAME,AGE,SALARY,MEMBER,BORN\n"
            "Anna,34,1234.50,T,1990-03-15\n"
            "Björn,-7,-0.25,F,2024-02-29\n"
            '"Smith, J",999,9999.99,T,\n',
            delete=[2],
        ),
        "empty.dbf": table("empty.dbf", ["id,N,5,0"]),
        "memo.dbf": table(
            "memo.dbf",
            ["title,C,20,0", "body,M,10,0", "ratio,F,8,3"],
            "TITLE,BODY,RATIO\nfirst,,1.5\nsecond,,-2.125\n",
        ),
        "ansi.dbf": table(
            "ansi.dbf",
            ["word,C,30,0", "n,N,11,0"],
            'WORD,N\nCafé déjà vu,1234567890\n"quote "" and, comma",-2147483648\n',
            ansi=True,
        ),
        "wide.dbf": table(
            "wide.dbf",
            ["big,N,40,0", "dec,N,30,10", "text,C,254,0"],
            "BIG,DEC,TEXT\n7,3.1415926535,x\n",
        ),
    }


def old_layout():
    """Version 0x02: 8-byte prolog, 16-byte descriptors from offset 8, records from 521."""
    fields = [(b"CODE", b"C", 4, 0), (b"QTY", b"N", 5, 0), (b"OK", b"L", 1, 0)]
    records = [b" AB01   12T", b"*ZZ99  -30F"]
    record_length = 1 + sum(f[2] for f in fields)
    head = struct.pack("<BHBBBH", 0x02, len(records), 3, 15, 84, record_length)
    for name, kind, length, decimals in fields:
        head += name.ljust(11, b"\0") + kind + bytes([length, 0, 0, decimals])
    head += b"\x0d"
    head = head.ljust(521, b"\0")
    return head + b"".join(records) + b"\x1a"


def level7():
    """Version 0x04: 36 bytes after the header, 48-byte descriptors (type at 32)."""
    fields = [(b"LABEL", b"C", 6, 0), (b"PRICE", b"N", 7, 2), (b"WHEN", b"D", 8, 0)]
    records = [
        b" hello " + b"12.50".rjust(7) + b"20240131",
        b"*world " + b"-1.00".rjust(7) + b"19991231",
    ]
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 36 + 48 * len(fields) + 1
    head = struct.pack("<BBBBIHH", 0x04, 124, 1, 31, len(records), header_length, record_length)
    head = head.ljust(32, b"\0") + b"\0" * 36
    for name, kind, length, decimals in fields:
        head += name.ljust(32, b"\0") + kind + bytes([length, decimals]) + b"\0" * 13
    head += b"\x0d"
    return head + b"".join(records) + b"\x1a"


def damaged(good):
    def with_u16(offset, value):
        return good[:offset] + struct.pack("<H", value) + good[offset + 2 :]

    def with_u32(offset, value):
        return good[:offset] + struct.pack("<I", value) + good[offset + 4 :]

    return {
        "bad-truncated-header.dbf": good[:20],
        "bad-short-record-length.dbf": with_u16(10, 20),
        "bad-long-record-length.dbf": with_u16(10, 40),
        "bad-count-beyond-file.dbf": with_u32(4, 50),
        # Opened exclusive (no recount from the file size) and appended to: the count in
        # the header is the largest the engine holds.
        "bad-huge-count.dbf": with_settings(with_u32(4, 0xFFFFFFFF), WRITE_BACK | NETWORK_OFF),
        "bad-header-beyond-file.dbf": with_u16(8, 1000),
        "bad-field-type.dbf": good[:43] + b"X" + good[44:],
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        seeds = made_by_tool(sys.argv[1], work)
    seeds["old-02.dbf"] = old_layout()
    seeds["level7-04.dbf"] = level7()
    seeds.update(damaged(seeds["people.dbf"]))
    seeds["ansi.dbf"] = with_settings(seeds["ansi.dbf"], ANSI)
    seeds["memo.dbf"] = with_settings(seeds["memo.dbf"], WRITE_BACK | HIDE_DELETED, 5)
    seeds["level7-04.dbf"] = with_settings(seeds["level7-04.dbf"], CENTURY | DECIMAL_COMMA, 1)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
