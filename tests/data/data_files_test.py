"""The data files the build makes for installation, read by other programs than the ones that wrote
them: the note templates through qxdbf, python3-dbfread and unrtf; the sounds through Python's wave
module; the help page through Python's HTML parser.

Usage: /usr/bin/python3 data_files_test.py BUILT_DATA_DIR SOURCE_DATA_DIR QXDBF MKDEFAULTS MKSOUNDS
"""
import array
import html
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import dbfread

BUILT = SOURCE = QXDBF = MKDEFAULTS = MKSOUNDS = None

TEMPLATE_NAMES = [
    "Yellow Note",
    "To Do List",
    "Phone Message",
    "Journal Entry",
    "Shopping List",
] + [f"Template {n} - Not Set" for n in range(6, 11)]

NOTE_FIELDS = (
    "DESC MEMO COLOR LEFT TOP WIDTH HEIGHT MINIMIZED SHOWING DATECREATE NOTEBOARD ALARMACT "
    "ALARMTYPE ALARMDATE ALARMTIME STAYONTOP HANDLE READ CHAR1 CHAR2 CHAR3 CHAR4 NUM1 NUM2 NUM3 "
    "NUM4 EXPIRES EXPIREDATE EXPIRETIME EXPIRETYPE EXPIRETRSH CAPFONTNAM CAPFONTSIZ CAPFONTCOL "
    "DATEALMACT DATE1 TIMEALMACT"
).split()

# The lines a reader of RTF finds in the text of each template that has one.
TEMPLATE_TEXT = {
    2: ["To Do", "1. <C>", "2.", "3.", "4.", "5."],
    3: ["While you were out", "Phone message taken <DATE> at <TIME>", "", "From: <C>",
        "Phone:", "Message:", "", "Please call back"],
    4: ["<LONGDATE>", "<C>"],
    5: ["Shopping List", "\u2022 <C>", "\u2022", "\u2022", "\u2022"],
}

TAGS = [
    "BOARD,F,F,upper(Noteboard)",
    "HANDLE,F,F,handle",
    "SHOWING,F,F,showing",
    "ALARMACT,F,F,upper(alarmact)",
    "EXPIREACT,F,F,upper(expires)",
]


def run(*args):
    return subprocess.run(list(args), capture_output=True)


class Templates(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        for name in ("defaults.dbf", "defaults.dbt", "defaults.mdx"):
            shutil.copy(os.path.join(BUILT, name), self.dir.name)
        self.table = os.path.join(self.dir.name, "defaults.dbf")

    def tearDown(self):
        self.dir.cleanup()

    def test_qxdbf_finds_the_index_sound_with_the_programs_tags(self):
        result = run(QXDBF, "check", self.table)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(result.stdout.decode().endswith(": 5 tags, 10 records, sound\n"))
        result = run(QXDBF, "tags", self.table)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), TAGS)

    def test_dbfread_reads_the_rows_in_code_page_437(self):
        table = dbfread.DBF(self.table, encoding="cp437", load=True)
        self.assertEqual(table.field_names, NOTE_FIELDS)
        self.assertEqual([r["DESC"] for r in table.records], TEMPLATE_NAMES)
        self.assertEqual(table.deleted, [])
        self.assertEqual({r["STAYONTOP"] for r in table.records}, {"N"})
        self.assertEqual({r["DATECREATE"] for r in table.records}, {None})

    def test_unrtf_reads_the_texts_with_their_markers(self):
        for number in range(1, 11):
            with self.subTest(template=number):
                result = run(QXDBF, "memo", self.table, str(number), "memo")
                self.assertEqual(result.returncode, 0, result.stderr)
                if number not in TEMPLATE_TEXT:
                    self.assertEqual(result.stdout, b"")
                    continue
                rtf = os.path.join(self.dir.name, f"{number}.rtf")
                with open(rtf, "wb") as f:
                    f.write(result.stdout)
                converted = run("unrtf", "--html", rtf)
                self.assertEqual(converted.returncode, 0, converted.stderr)
                body = converted.stdout.decode("utf-8")
                body = body[body.index("<body>") + len("<body>"):body.index("</body>")]
                body = body.replace("\n", "").replace("<br>", "\n")
                text = html.unescape(re.sub(r"<[^>]*>", "", body))
                lines = [line.strip() for line in text.strip("\n").split("\n")]
                self.assertEqual(lines, TEMPLATE_TEXT[number])


class Generator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.dir.name, "defaults.dbf")

    def tearDown(self):
        self.dir.cleanup()

    def source(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def good(self, number):
        return (f"NUMBER: {number}\nDESC: Note {number}\nCOLOR: #FFFFFF\nWIDTH: 100\n"
                "HEIGHT: 100\nPOSITION: center\nCAPFONTNAM: Sans\nCAPFONTSIZ: 8\n"
                "CAPFONTCOL: #000000\n")

    def test_a_bad_source_leaves_no_table_behind(self):
        for name in ("defaults.dbf", "defaults.dbt", "defaults.mdx"):
            open(os.path.join(self.dir.name, name), "wb").close()  # an earlier build's
        bad = self.source("bad.tpl", self.good(3).replace("#FFFFFF", "white"))
        result = run(MKDEFAULTS, self.out, self.source("good.tpl", self.good(2)), bad)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("bad.tpl: line 3: COLOR is a colour #RRGGBB", result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["bad.tpl", "good.tpl"])

    def test_two_sources_for_one_template_are_refused(self):
        first = self.source("first.tpl", self.good(4))
        second = self.source("second.tpl", self.good(4))
        result = run(MKDEFAULTS, self.out, first, second)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("second.tpl: template 4 is set in", result.stderr.decode())
        self.assertFalse(os.path.exists(self.out))


SOUNDS = {
    # name: (seconds, bell strikes or None, sweep direction or None)
    "Reminder.wav": (1.3, 3, None),
    "Collapse.wav": (0.12, None, "falling"),
    "Expand.wav": (0.12, None, "rising"),
}


def samples_of(path):
    with wave.open(path, "rb") as w:
        params = w.getparams()
        frames = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        frames.byteswap()
    return params, frames


def zero_crossings(frames):
    return sum(1 for a, b in zip(frames, frames[1:]) if (a < 0) != (b < 0))


class Sounds(unittest.TestCase):
    def test_pcm_mono_without_clipping_or_clicks(self):
        for name, (seconds, strikes, sweep) in SOUNDS.items():
            with self.subTest(sound=name):
                params, frames = samples_of(os.path.join(BUILT, name))
                self.assertEqual((params.nchannels, params.sampwidth, params.comptype),
                                 (1, 2, "NONE"))
                self.assertEqual(params.framerate, 44100)
                self.assertEqual(params.nframes, round(seconds * 44100))
                peak = max(abs(s) for s in frames)
                self.assertLess(peak, 32000, "clipped")
                self.assertGreater(peak, 8000, "too quiet to hear")
                self.assertLessEqual(abs(frames[0]), 64)
                self.assertLessEqual(abs(frames[-1]), 64)
                # A click is a jump no tone of these makes from one sample to the next.
                step = max(abs(b - a) for a, b in zip(frames, frames[1:]))
                self.assertLess(step, 8000)
                half = len(frames) // 2
                first, second = zero_crossings(frames[:half]), zero_crossings(frames[half:])
                if sweep == "falling":
                    self.assertGreater(first, second * 1.5)
                if sweep == "rising":
                    self.assertGreater(second, first * 1.5)
                if strikes:
                    self.assertEqual(self.strikes(frames), strikes)

    @staticmethod
    def strikes(frames):
        """Bell strikes: 10 ms windows much louder than the one before (or the first)."""
        window = 441
        levels = []
        for start in range(0, len(frames) - window + 1, window):
            chunk = frames[start:start + window]
            levels.append((sum(s * s for s in chunk) / window) ** 0.5)
        return sum(1 for i, level in enumerate(levels)
                   if level > 0 and (i == 0 or level > 1.3 * levels[i - 1]))

    def test_every_build_writes_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as out:
            result = run(MKSOUNDS, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            for name in SOUNDS:
                with self.subTest(sound=name):
                    with open(os.path.join(out, name), "rb") as fresh, \
                            open(os.path.join(BUILT, name), "rb") as built:
                        self.assertEqual(fresh.read(), built.read())


class Anchors(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.anchors = []  # in document order
        self.links = []
        self.tags = set()

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        attrs = dict(attrs)
        for key in ("id", "name"):
            if key in attrs and attrs[key] not in self.anchors:
                self.anchors.append(attrs[key])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])


class Help(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(BUILT, "TkVel.html"), "rb") as f:
            self.raw = f.read()
        self.page = Anchors()
        self.page.feed(self.raw.decode("utf-8"))

    def test_the_build_copies_the_page_as_written(self):
        with open(os.path.join(SOURCE, "help", "TkVel.html"), "rb") as f:
            self.assertEqual(self.raw, f.read())

    def test_one_topic_per_help_context_after_the_overview(self):
        contexts = ["1000", "1001", "1009", "1010"]
        for context in ["overview"] + contexts:
            self.assertIn(context, self.page.anchors)
        self.assertEqual(self.page.anchors[0], "overview")
        self.assertIn(b'<meta charset="utf-8">', self.raw)

    # The help browser follows links within the page only; it opens nothing outside it.
    def test_every_link_stays_on_the_page_and_finds_its_anchor(self):
        self.assertTrue(self.page.links)
        for link in self.page.links:
            with self.subTest(link=link):
                self.assertTrue(link.startswith("#"))
                self.assertIn(link[1:], self.page.anchors)

    def test_nothing_a_text_browser_cannot_show(self):
        self.assertFalse(self.page.tags & {"script", "iframe", "object", "embed", "form", "img"})


if __name__ == "__main__":
    BUILT, SOURCE, QXDBF, MKDEFAULTS, MKSOUNDS = sys.argv[1:6]
    del sys.argv[1:6]
    unittest.main(verbosity=2)
