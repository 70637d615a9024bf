"""The text codec "velloran".

Reading decodes what sjisconv --to=utf-8 writes: each line's code decided
on its own, the JIS shift state kept across reads, every line ended by
"\\r\\n" (text mode's universal newlines make that "\\n"), a last line
without a break given one. Writing encodes as sjisconv --from=utf-8 does,
into code page 932 with CR LF line ends; a last piece without a line
break is written as it is, since a text file never tells its codec which
write is the last.

Errors: with errors="strict" (the default) a character that code page 932
cannot hold, or a byte that is no character of it, raises
UnicodeEncodeError or UnicodeDecodeError naming sjisconv's warning (its
start and end span the piece being converted); with errors="replace" they
become "?" and U+FFFD, exactly as in sjisconv's output. A 0 byte, which
ends a text for sjisconv, raises UnicodeDecodeError in either case, so
nothing after it is lost silently.

A file read through the codec can be sought back to its start only: the
converter's shift state cannot be saved. tell() and seek() elsewhere raise
io.UnsupportedOperation.
"""

import codecs
import io
import itertools

from velloran._velloran import Converter

NAME = "velloran"

_ERRORS = ("strict", "replace")
# Each state of every decoder gets a number of its own; 0 is a decoder
# that has read nothing.
_states = itertools.count(1)


def _check_errors(errors):
    if errors not in _ERRORS:
        raise LookupError(f"the {NAME} codec handles errors='strict' or 'replace', not {errors!r}")


def _warning_text(warning):
    line, column, message = warning
    return f"line {line}: {message}"


class IncrementalDecoder(codecs.IncrementalDecoder):
    """Bytes of any of the codes to str, through one Converter(to="utf-8")."""

    def __init__(self, errors="strict"):
        _check_errors(errors)
        super().__init__(errors)
        self.reset()

    def reset(self):
        self._start()
        # The state that setstate((b"", 0)) put aside, as (number, converter,
        # warned): TextIOWrapper.tell() starts the decoder afresh to count
        # characters, then restores the state it had.
        self._aside = None

    def _start(self):
        self._converter = Converter(to="utf-8")
        self._warned = 0  # the warnings already raised as errors
        self._state = 0

    def decode(self, input, final=False):
        converter = self._converter
        out = converter.feed(input)
        if final:
            out += converter.finish()
        if converter.ended is not None:
            raise UnicodeDecodeError(
                NAME, bytes(input), 0, len(input),
                f"the text ends at a 0 byte (offset {converter.ended})")
        if self.errors == "strict" and len(converter.warnings) > self._warned:
            warning = converter.warnings[self._warned]
            self._warned = len(converter.warnings)
            raise UnicodeDecodeError(NAME, bytes(input), 0, len(input), _warning_text(warning))
        if final:
            self._start()  # what comes after the end is a text of its own
        elif input:
            self._state = next(_states)
        return out.decode("utf-8")

    def getstate(self):
        # The converter holds no bytes that a caller could feed again: what
        # it keeps of an unfinished line is part of its state.
        return (b"", self._state)

    def setstate(self, state):
        buffered, number = state
        if not buffered and number == self._state:
            return
        if not buffered and number == 0:
            if self._aside is None:
                self._aside = (self._state, self._converter, self._warned)
            self._start()
            return
        if not buffered and self._aside is not None and self._aside[0] == number:
            self._state, self._converter, self._warned = self._aside
            self._aside = None
            return
        raise io.UnsupportedOperation(
            f"the {NAME} codec keeps a shift state that cannot be restored: "
            "a text read through it can be sought to its start only")


class IncrementalEncoder(codecs.IncrementalEncoder):
    """str to code page 932, as sjisconv --from=utf-8 converts it, each
    piece written at once."""

    def __init__(self, errors="strict"):
        _check_errors(errors)
        super().__init__(errors)
        self.reset()

    def reset(self):
        self._started = False  # a piece was written: a BOM now is a character
        self._after_cr = False  # the last piece ended in CR

    def getstate(self):
        return int(self._started) | int(self._after_cr) << 1

    def setstate(self, state):
        self._started = bool(state & 1)
        self._after_cr = bool(state & 2)

    def encode(self, input, final=False):
        try:
            data = input.encode("utf-8", "replace" if self.errors == "replace" else "strict")
        except UnicodeEncodeError as error:
            raise UnicodeEncodeError(NAME, input, error.start, error.end, error.reason) from None
        if self._after_cr and data.startswith(b"\n"):
            data = data[1:]  # the LF of a CR LF pair whose CR ended the last piece
        if not data:
            return b""
        # Each piece is converted on its own: from UTF-8 every character
        # converts alone, and only the line ends and a BOM at the very
        # start depend on what came before. An empty line ahead of a later
        # piece keeps a BOM that it begins with a character, as in
        # sjisconv's output; its line end is cut off again.
        lead = b"\n" if self._started else b""
        converter = Converter(source="utf-8")
        out = converter.feed(lead + data) + converter.finish()
        if lead:
            out = out[2:]
        if not data.endswith((b"\r", b"\n")):
            out = out[:-2]  # finish() ends the unfinished line; the next piece may go on with it
        if self.errors == "strict" and converter.warnings:
            raise UnicodeEncodeError(NAME, input, 0, len(input),
                                     _warning_text(converter.warnings[0]))
        self._started = True
        self._after_cr = data.endswith(b"\r")
        return out


def encode(input, errors="strict"):
    return IncrementalEncoder(errors).encode(input, final=True), len(input)


def decode(input, errors="strict"):
    return IncrementalDecoder(errors).decode(input, final=True), len(input)


def search(name):
    if name != NAME:
        return None
    return codecs.CodecInfo(name=NAME, encode=encode, decode=decode,
                            incrementalencoder=IncrementalEncoder,
                            incrementaldecoder=IncrementalDecoder)
