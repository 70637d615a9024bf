"""The Python module against the built sjisconv: the same bytes for the same
options, in one call, in pieces and through the codec.

Run by ctest with the build's package on PYTHONPATH, SJISCONV naming the
built program and VELLORAN_FIXTURES the folder of the sample files."""

import io
import itertools
import os
import random
import re
import subprocess
import tempfile
import threading
import unittest
import warnings

import velloran

SJISCONV = os.environ["SJISCONV"]
FIXTURES = os.environ["VELLORAN_FIXTURES"]


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def sjisconv(data, *options):
    """sjisconv's output, standard error and exit status for data."""
    run = subprocess.run([SJISCONV, *options], input=data, capture_output=True,
                         env=dict(os.environ, LC_ALL="C", LANGUAGE=""))
    return run.stdout, run.stderr.decode(), run.returncode


def sjisconv_output(data, *options):
    out, err, status = sjisconv(data, *options)
    if status not in (0, 3):
        raise AssertionError(f"sjisconv {options} failed ({status}): {err}")
    return out


def sjisconv_warnings(data, *options):
    """The (line, message) of each "-:LINE: warning: MESSAGE" that sjisconv says."""
    _, err, _ = sjisconv(data, *options)
    return [(int(m[1]), m[2]) for m in re.finditer(r"^-:(\d+): warning: (.*)$", err, re.M)]


def options_of(to, eol, source, bom):
    """sjisconv's options for the module's keywords."""
    return [f"--to={to}", f"--eol={eol}", f"--from={source}"] + (["--bom"] if bom else [])


# Every combination of the keywords that sjisconv takes (--bom only with --to=utf-8).
OPTION_GRID = [
    (to, eol, source, bom)
    for to in ("shift_jis", "utf-8")
    for eol in ("crlf", "lf")
    for source in ("auto", "jis", "euc-jp", "shift_jis", "utf-8")
    for bom in ((False, True) if to == "utf-8" else (False,))
]

# Pieces that random texts are made of: every kind of byte the converter
# steps on, so a text holds escapes, shifts, pairs and breaks in any order.
PIECES = [b"a", b"Z", b" ", b"\\", b"~", b"\r", b"\n", b"\r\n", b"\x1b$B", b"\x1b$@", b"\x1b(B",
          b"\x1b(J", b"\x1b(I", b"\x1b$(D", b"\x1b", b"\x0e", b"\x0f", b"\x30\x21", b"\x46\x7c",
          b"\xa4\xa2", b"\x8e\xb1", b"\x8f\xb0\xa1", b"\x82\xa0", b"\x88\x9f", b"\x81\x60",
          b"\xb1", b"\xfa\x5c", b"\xff", b"\x80", b"\xe3\x81\x82", b"\xf0\x9f\x98\x80",
          b"\xef\xbb\xbf", b"\x7f", b"\t"]


def random_texts(count, seed):
    rng = random.Random(seed)
    return [b"".join(rng.choice(PIECES) for _ in range(rng.randrange(0, 60)))
            for _ in range(count)]


def lines_of(text):
    """text's lines, each with its line end (CR LF, CR or LF) as text mode reads them."""
    return re.findall(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+$", text)


def quiet_convert(data, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", velloran.ConversionWarning)
        return velloran.convert(data, **options)


class ConvertTest(unittest.TestCase):
    def test_fixtures_give_sjisconvs_bytes_for_every_option(self):
        for name in ("mixed.txt", "utf8.txt"):
            data = fixture(name)
            for to, eol, source, bom in OPTION_GRID:
                with self.subTest(name=name, to=to, eol=eol, source=source, bom=bom):
                    self.assertEqual(
                        quiet_convert(data, to=to, eol=eol, source=source, bom=bom),
                        sjisconv_output(data, *options_of(to, eol, source, bom)))

    def test_random_texts_give_sjisconvs_bytes_for_every_option(self):
        # One sjisconv run per text and options: the texts joined by NUL
        # would end at the first of them.
        for index, data in enumerate(random_texts(12, seed=20260104)):
            for to, eol, source, bom in OPTION_GRID:
                with self.subTest(text=index, data=data, to=to, eol=eol, source=source, bom=bom):
                    self.assertEqual(
                        quiet_convert(data, to=to, eol=eol, source=source, bom=bom),
                        sjisconv_output(data, *options_of(to, eol, source, bom)))

    def test_every_bytes_like_object_is_taken(self):
        data = fixture("mixed.txt")
        expected = quiet_convert(data)
        for given in (bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:]):
            with self.subTest(type=type(given)):
                self.assertEqual(quiet_convert(given), expected)
        with self.assertRaises(TypeError):
            velloran.convert("text, not bytes")

    def test_the_names_that_sjisconv_takes(self):
        data = fixture("mixed.txt") + fixture("utf8.txt")
        for keyword, option, word in [
            ("source", "--from", "ISO-2022-JP"), ("source", "--from", "jis7"),
            ("source", "--from", "eucJP"), ("source", "--from", "UJIS"),
            ("source", "--from", "Windows_31J"), ("source", "--from", "sjis"),
            ("source", "--from", "UTF8"), ("source", "--from", "Auto"),
            ("to", "--to", "CP932"), ("to", "--to", "utf_8"), ("eol", "--eol", "LF"),
        ]:
            with self.subTest(word=word):
                self.assertEqual(quiet_convert(data, **{keyword: word}),
                                 sjisconv_output(data, f"{option}={word}"))

    def test_names_that_sjisconv_refuses_raise_value_error(self):
        for keywords, options in [
            ({"source": "latin1"}, ["--from=latin1"]),
            ({"source": ""}, ["--from="]),
            ({"to": "jis"}, ["--to=jis"]),
            ({"to": "euc-jp"}, ["--to=euc-jp"]),
            ({"eol": "cr"}, ["--eol=cr"]),
            ({"bom": True}, ["--bom"]),
            ({"to": "shift_jis", "bom": True}, ["--to=shift_jis", "--bom"]),
        ]:
            with self.subTest(keywords=keywords):
                self.assertEqual(sjisconv(b"a\n", *options)[2], 2)
                with self.assertRaises(ValueError):
                    velloran.convert(b"a\n", **keywords)

    def test_what_sjisconv_says_comes_as_warnings(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = velloran.convert(b"a\xf0\x9f\x98\x80b\nc\x00d\n", source="utf-8")
        self.assertEqual(out, b"a?b\r\nc\r\n")
        self.assertEqual(
            [str(w.message) for w in caught if w.category is velloran.ConversionWarning],
            ['line 1: U+1F600 has no code in code page 932 at column 2, written as "?"',
             "the text ends at a 0 byte (offset 8); what follows is not converted"])


class ConverterTest(unittest.TestCase):
    # JIS with every kind of sequence: escapes of three and four bytes, a
    # kanji pair, SO/SI katakana, a CR LF pair, a lone CR and a kanji mode
    # left on across a line break.
    JIS = (b"ab\x1b$B\x46\x7c\x4b\x5c\x1b(B\r\n\x0e\x31\x32\x0fz\r\x1b$B\x30\x21\n"
           b"\x46\x7c\r\n\x1b(I\x31\x1b$(D\x30\x21\x1b(Bend")

    def feed_pieces(self, data, cuts, **options):
        converter = velloran.Converter(**options)
        bounds = [0, *cuts, len(data)]
        out = b"".join(converter.feed(data[a:b]) for a, b in zip(bounds, bounds[1:]))
        return out + converter.finish()

    def test_every_split_of_a_jis_text_gives_the_one_shot_bytes(self):
        for options in ({}, {"to": "utf-8", "eol": "lf"}):
            expected = quiet_convert(self.JIS, **options)
            with self.subTest(options=options):
                for cuts in itertools.combinations(range(1, len(self.JIS)), 2):
                    self.assertEqual(self.feed_pieces(self.JIS, cuts, **options), expected,
                                     f"cut at {cuts}")
                self.assertEqual(self.feed_pieces(self.JIS, range(1, len(self.JIS)), **options),
                                 expected, "a byte at a time")

    def test_random_texts_in_random_pieces_give_the_one_shot_bytes(self):
        rng = random.Random(7)
        for data in random_texts(200, seed=8):
            cuts = sorted(rng.sample(range(1, max(len(data), 2)), min(3, max(len(data) - 1, 0))))
            with self.subTest(data=data, cuts=cuts):
                self.assertEqual(self.feed_pieces(data, cuts, report=True), quiet_convert(data))

    def test_lines_come_out_as_soon_as_they_are_whole(self):
        converter = velloran.Converter(to="utf-8", eol="lf")
        self.assertEqual(converter.feed(b"\x1b$B\x46\x7c"), b"")
        self.assertEqual(converter.feed(b"\r"), "日\n".encode())
        self.assertEqual(converter.feed(b"\n\x4b"), b"")  # the LF of the CR LF pair

        self.assertEqual(converter.feed(b"\x5c"), b"")  # the last line may go on
        self.assertEqual(converter.finish(), "本\n".encode())

    def test_warnings_are_what_sjisconv_says(self):
        for name, options in [("mixed.txt", {}), ("utf8.txt", {"source": "utf-8"}),
                              ("mixed.txt", {"to": "utf-8"}),
                              ("utf8.txt", {"source": "utf-8", "to": "utf-8"})]:
            data = fixture(name)
            cli = options_of(options.get("to", "shift_jis"), "crlf",
                             options.get("source", "auto"), False)
            for report in (False, True):
                with self.subTest(name=name, options=options, report=report):
                    converter = velloran.Converter(report=report, **options)
                    converter.feed(data)
                    converter.finish()
                    said = sjisconv_warnings(data, *cli, *(["--report"] if report else []))
                    self.assertEqual([(line, message) for line, _, message in converter.warnings],
                                     said)
                    for _, column, message in converter.warnings:
                        self.assertIn(f" at column {column}", message)

    def test_warning_tuples(self):
        for data, options, expected in [
            (b"a\xf0\x9f\x98\x80b\n", {"source": "utf-8"},
             [(1, 2, 'U+1F600 has no code in code page 932 at column 2, written as "?"')]),
            (b"ok\n\x1b$(D\x30\x21\x1b(B\n", {"report": True},
             [(2, 1, "JIS X 0212 text (ESC $ ( D) at column 1, left as it is")]),
            (b"ok\n\x1b$(D\x30\x21\x1b(B\n", {}, []),
        ]:
            with self.subTest(data=data, options=options):
                converter = velloran.Converter(**options)
                converter.feed(data)
                converter.finish()
                self.assertEqual(converter.warnings, expected)

    def test_a_0_byte_ends_the_text_and_says_where(self):
        converter = velloran.Converter()
        self.assertEqual(converter.feed(b"ab\ncd"), b"ab\r\n")
        self.assertIsNone(converter.ended)
        self.assertEqual(converter.feed(b"e\x00fg\n"), b"cde\r\n")
        self.assertEqual(converter.ended, 6)
        self.assertEqual(converter.feed(b"more\n"), b"")
        self.assertEqual(converter.finish(), b"")

    def test_feeding_after_finish_raises(self):
        converter = velloran.Converter()
        converter.feed(b"a")
        self.assertEqual(converter.finish(), b"a\r\n")
        with self.assertRaises(velloran.Error):
            converter.feed(b"b")
        with self.assertRaises(velloran.Error):
            converter.finish()
        self.assertTrue(issubclass(velloran.Error, ValueError))

    def test_bad_names_raise_value_error(self):
        for keywords in ({"source": "ascii"}, {"to": "jis"}, {"eol": "crcr"}, {"bom": True}):
            with self.subTest(keywords=keywords), self.assertRaises(ValueError):
                velloran.Converter(**keywords)


class ThreadTest(unittest.TestCase):
    def test_two_converters_in_two_threads_each_give_their_own_result(self):
        texts = [ConverterTest.JIS * 200, fixture("mixed.txt") * 200]
        expected = [quiet_convert(text) for text in texts]
        results = [None, None]

        def run(index):
            converter = velloran.Converter(report=True)
            text = texts[index]
            out = [converter.feed(text[i:i + 7]) for i in range(0, len(text), 7)]
            results[index] = b"".join(out) + converter.finish()

        threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, expected)

    def test_one_converter_shared_by_two_threads_takes_turns(self):
        # Each feed is one whole line, so each comes out whole and the lines
        # of both threads are all there, in some order.
        converter = velloran.Converter(report=True)
        lines = [[b"%d-%d \x1b$B\x46\x7c\x1b(B\n" % (t, i) for i in range(2000)] for t in range(2)]
        outputs = [[], []]

        def run(index):
            for line in lines[index]:
                outputs[index].append(converter.feed(line))

        threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(converter.finish(), b"")
        for index in range(2):
            self.assertEqual(outputs[index], [quiet_convert(line) for line in lines[index]])


class CodecTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name, data=None):
        path = os.path.join(self.folder.name, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def test_reading_a_mixed_file_gives_sjisconvs_utf8_text(self):
        data = fixture("mixed.txt")
        expected = sjisconv_output(data, "--to=utf-8").decode()
        path = self.path("mixed.txt", data)
        for chunk in (1, 3, 8192):
            with self.subTest(chunk=chunk):
                with open(path, encoding="velloran", newline="") as f:
                    f._CHUNK_SIZE = chunk  # reads that end inside escapes and characters
                    self.assertEqual(list(f), lines_of(expected))
                with open(path, encoding="velloran", errors="replace") as f:
                    f._CHUNK_SIZE = chunk
                    self.assertEqual(f.read(), expected.replace("\r\n", "\n"))

    def test_writing_gives_sjisconvs_code_page_932(self):
        text = fixture("utf8.txt").decode("utf-8", "replace")
        path = self.path("out.txt")
        # Pieces that end inside a CR LF pair and put a BOM after the start.
        pieces = [text[:5], text[5:13], "\r", "\n\ufeffmid\r", "\ntail\r\n"]
        with open(path, "w", encoding="velloran", errors="replace", newline="") as f:
            for piece in pieces:
                f.write(piece)
        with open(path, "rb") as f:
            written = f.read()
        self.assertEqual(written, sjisconv_output("".join(pieces).encode(), "--from=utf-8"))

    def test_a_last_line_without_a_break_is_written_as_it_is(self):
        path = self.path("out.txt")
        with open(path, "w", encoding="velloran") as f:
            f.write("一行目\n二行")
            f.write("目")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), "一行目\r\n二行目".encode("cp932"))

    def test_round_trip(self):
        # Line ends come back as "\n" in text mode; what code page 932 maps
        # to one code comes back as the character that code reads as.
        path = self.path("out.txt")
        with open(path, "w", encoding="velloran") as f:
            f.write("漢字 ｶﾅ ①\n〜\r\nend\n")
        with open(path, encoding="velloran") as f:
            self.assertEqual(f.read(), "漢字 ｶﾅ ①\n～\nend\n")

    def test_strict_errors_raise_and_replace_follows_sjisconv(self):
        path = self.path("out.txt")
        with open(path, "w", encoding="velloran") as f, self.assertRaises(UnicodeEncodeError) as e:
            f.write("emoji 😀\n")
        self.assertIn("U+1F600", str(e.exception))
        self.assertEqual("x😀\n".encode("velloran", "replace"), b"x?\r\n")
        bad = self.path("bad.txt", b"ok\n\xff\xfe\n")
        with open(bad, encoding="velloran") as f, self.assertRaises(UnicodeDecodeError):
            f.read()
        with open(bad, encoding="velloran", errors="replace") as f:
            self.assertEqual(f.read(),
                             sjisconv_output(b"ok\n\xff\xfe\n", "--to=utf-8", "--eol=lf").decode())

    def test_a_0_byte_raises_whatever_the_errors(self):
        path = self.path("nul.txt", b"ab\ncd\x00ef\n")
        for errors in ("strict", "replace"):
            with self.subTest(errors=errors):
                with open(path, encoding="velloran", errors=errors) as f:
                    with self.assertRaisesRegex(UnicodeDecodeError, r"0 byte \(offset 5\)"):
                        f.read()

    def test_seeking_back_to_the_start_reads_again(self):
        path = self.path("mixed.txt", fixture("mixed.txt"))
        with open(path, encoding="velloran") as f:
            f._CHUNK_SIZE = 16
            first = f.readline() + f.readline() + f.readline()
            with self.assertRaises(io.UnsupportedOperation):
                f.seek(f.tell())
            self.assertEqual(f.readline(), "日本\n")  # the kanji mode held through the tell
            f.seek(0)
            self.assertEqual(f.readline() + f.readline() + f.readline(), first)

    def test_codec_functions(self):
        self.assertEqual(b"\x1b$B\x46\x7c\x1b(B".decode("velloran"), "日\r\n")
        self.assertEqual("日\n本".encode("velloran"), b"\x93\xfa\r\n\x96{")
        with self.assertRaises(LookupError):
            b"x".decode("velloran", "ignore")


if __name__ == "__main__":
    unittest.main()
