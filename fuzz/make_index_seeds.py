#!/usr/bin/env python3
"""Writes the seed corpus of index_fuzz into fuzz/corpus/index/.

Usage: fuzz/make_index_seeds.py PATH/TO/qxdbf

The index files are built by qxdbf over the same records index_fuzz puts in its table, so the
seeds are sound indexes of that table and the fuzzer starts from trees the engine really writes:
one tag with two levels of 40-byte keys, several tags of every key type (descending, unique, with
FOR conditions), a tree three levels deep and a tag whose FOR condition no record meets. Copies
with one value broken start the fuzzer next to the checks of opening, walking and checking, and a
few copies set the settings byte index_fuzz reads.
"""
import os
import struct
import subprocess
import sys
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "index")

# index_fuzz's table; the same formulas as its fillRecord.
RECORDS = 100
WORDS = ["red", "Green", "blue", "Amber", "white"]

# index_fuzz reads its settings from header byte 29, which index files leave zero.
SETTINGS_BYTE = 29
EXCLUSIVE, HIDE_DELETED, EXACT, NO_WRITES = 0x01, 0x02, 0x04, 0x08
REINDEX, NETWORK_OFF, FILTER = 0x10, 0x20, 0x40


def rows(count):
    out = "name,qty,due,done\n"
    for i in range(1, count + 1):
        name = "note %03d %s" % (i * 37 % RECORDS, WORDS[i % 5])
        qty = i * 53 % 199 - 50 + 0.25 * (i % 4)
        due = "" if i % 9 == 0 else "%04d-%02d-%02d" % (2000 + i % 30, 1 + i % 12, 1 + i % 28)
        out += "%s,%.2f,%s,%s\n" % (name, qty, due, "T" if i % 3 == 0 else "F")
    return out


def built(tool, work, tags, count=RECORDS):
    """The production index of the fixed table (its first `count` records) with these tags."""
    path = os.path.join(work, "fuzz.dbf")
    for leftover in ("fuzz.dbf", "fuzz.mdx"):
        if os.path.exists(os.path.join(work, leftover)):
            os.remove(os.path.join(work, leftover))

    def qxdbf(*args, stdin=None):
        subprocess.run([tool, *args], input=stdin, check=True, stdout=subprocess.DEVNULL)

    qxdbf("create", path, "name,C,40,0", "qty,N,8,2", "due,D,8,0", "done,L,1,0")
    qxdbf("append", path, stdin=rows(count).encode())
    qxdbf("delete", path, *[str(n) for n in range(7, count + 1, 7)])
    qxdbf("index", path, *tags)
    qxdbf("check", path)
    with open(os.path.join(work, "fuzz.mdx"), "rb") as f:
        return f.read()


def with_settings(mdx, bits):
    return mdx[:SETTINGS_BYTE] + bytes([bits]) + mdx[SETTINGS_BYTE + 1 :]


def put(mdx, offset, fmt, value):
    out = bytearray(mdx)
    struct.pack_into(fmt, out, offset, value)
    return bytes(out)


def damaged(one):
    """Copies of a one-tag index whose root is a branch over leaves, each with one value broken."""
    anchor = struct.unpack_from("<I", one, 512 + 32)[0] * 512
    root = struct.unpack_from("<I", one, anchor)[0] * 512
    item = struct.unpack_from("<H", one, anchor + 18)[0]
    leaf = struct.unpack_from("<I", one, root + 8)[0] * 512
    return {
        "bad-key-order.mdx": put(one, leaf + 12, "B", ord("z")),
        "bad-record.mdx": put(one, leaf + 8 + item, "<I", 9999),
        "bad-leaf-count.mdx": put(one, leaf, "<I", 500),
        "bad-root-beyond-file.mdx": put(one, anchor, "<I", 1 << 20),
        "bad-cycle.mdx": put(one, root + 8 + item, "<I", root // 512),
        "bad-separator.mdx": put(one, root + 12, "B", ord("0")),
        "bad-tag-count.mdx": put(one, 28, "B", 48),
        "bad-key-length.mdx": put(one, anchor + 12, "<H", 0),
        "bad-expression.mdx": one[: anchor + 24] + b"NAME +\0" + one[anchor + 31 :],
        "bad-truncated.mdx": one[: leaf + 300],
        "no-tags.mdx": put(one[:3072], 28, "B", 0),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    several = ["NAME,F,F,upper(name)", "QTY,T,F,qty", "DUE,F,F,due,.not. done",
               "WORD,F,T,upper(substr(name,10,5))", "QN,F,F,str(qty,8,2)+left(name,8)"]
    with tempfile.TemporaryDirectory() as work:
        seeds = {
            "one-tag.mdx": built(tool, work, ["NAME,F,F,name"]),
            "several-tags.mdx": built(tool, work, several),
            "three-levels.mdx": built(tool, work, ["LONG,F,F,name+name+left(name,20)",
                                                   "DUE,T,F,due"]),
            "for-never-true.mdx": built(tool, work, ["NONE,F,F,name,done .and. .not. done",
                                                     "QTY,F,T,qty"]),
            # Built before the last records came: entries are missing.
            "stale.mdx": built(tool, work, several[:3], count=80),
        }
    seeds.update(damaged(seeds["one-tag.mdx"]))
    for name, bits in (("exclusive-reindex", EXCLUSIVE | REINDEX),
                       ("hidden-exact-filter", HIDE_DELETED | EXACT | FILTER),
                       ("network-off-read-only", NETWORK_OFF | NO_WRITES)):
        seeds["several-tags-%s.mdx" % name] = with_settings(seeds["several-tags.mdx"], bits)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
