"""Turns JSON graph-query documents into AQL query text.

    >>> import query2aql
    >>> c = query2aql.convert('{"return": {"entities": [0]}, "entities": [{"type": "airports"}]}')
    >>> print(c.query)  # doctest: +ELLIPSIS
    LET n0 = (
    	FOR x IN airports ...

``convert(document, bind=True)`` gives the query with bind parameters and their
values in ``bind_vars``; ``c.cursor_body(batchSize=100)`` is the body of the
database's cursor request. ``convert_many`` converts a list of documents on
several threads. A document that cannot be converted raises
``ConversionError`` (``convert_many`` returns it in the document's place).
"""

import enum

from . import _native
from ._native import Conversion, Warning, convert, convert_many

__all__ = [
    "Conversion",
    "ConversionError",
    "ErrorKind",
    "Warning",
    "WarningKind",
    "__version__",
    "convert",
    "convert_many",
]

__version__: str = _native.VERSION

# Each member's value is the library's stable name of the kind, the same the
# command and every other binding report; its name is that value in capitals.
ErrorKind = enum.StrEnum("ErrorKind", [(name.upper(), name) for name in _native.ERROR_KINDS], module=__name__)
ErrorKind.__doc__ = "What made a document fail to convert."

WarningKind = enum.StrEnum("WarningKind", [(name.upper(), name) for name in _native.WARNING_KINDS], module=__name__)
WarningKind.__doc__ = "What a warning is about."


class ConversionError(ValueError):
    """A document that could not be converted, and why.

    ``str(error)`` is the library's message. ``kind`` is an ``ErrorKind``; for a
    document refused under ``strict=True`` for its warnings it is the first
    warning's ``WarningKind``, the message and ``path`` are that warning's, and
    ``warnings`` holds them all. The rest is ``None`` where the library does not
    know it: ``path``, the key path ("relations[0].entityTo"); ``line``,
    ``column`` (1-based, in bytes) and ``offset`` (bytes before the place) for
    a syntax error, with what was ``expected`` there; ``index`` and ``count``,
    the index found at ``path`` and the size of the list it points into.
    """

    kind: "ErrorKind | WarningKind" = ErrorKind.OTHER
    path: "str | None" = None
    line: "int | None" = None
    column: "int | None" = None
    offset: "int | None" = None
    expected: "str | None" = None
    index: "int | None" = None
    count: "int | None" = None

    def __init__(
        self,
        message: str,
        kind: "ErrorKind | WarningKind" = ErrorKind.OTHER,
        *,
        path: "str | None" = None,
        line: "int | None" = None,
        column: "int | None" = None,
        offset: "int | None" = None,
        expected: "str | None" = None,
        index: "int | None" = None,
        count: "int | None" = None,
        warnings: "list[Warning] | tuple[Warning, ...]" = (),
    ) -> None:
        super().__init__(message)
        self.kind = kind
        self.path = path
        self.line = line
        self.column = column
        self.offset = offset
        self.expected = expected
        self.index = index
        self.count = count
        self.warnings = list(warnings)


_native._use(ConversionError, ErrorKind, WarningKind)
