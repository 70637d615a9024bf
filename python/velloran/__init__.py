"""Japanese text converted line by line, as sjisconv converts it.

Each line's code (JIS, EUC-JP or Shift_JIS) is decided on its own and the
JIS shift state carries from line to line; the result is Shift_JIS (code
page 932) or UTF-8.

- convert(data, to="shift_jis", eol="crlf", source="auto", bom=False):
  the bytes that sjisconv writes for data with those options.
- Converter(...): the same for a stream fed in pieces (feed, finish), with
  its warnings.
- The text codec "velloran", registered on import:
  open(path, encoding="velloran") reads any of the codes as str and writes
  code page 932.
"""

import codecs as _codecs

from velloran._velloran import ConversionWarning, Converter, Error, convert, library_version
from velloran import codec as _codec

__all__ = ["ConversionWarning", "Converter", "Error", "convert", "library_version"]

_codecs.register(_codec.search)
