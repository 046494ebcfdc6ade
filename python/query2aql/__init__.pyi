import enum
from collections.abc import Iterable
from typing import Any, final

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

__version__: str

# A document: JSON text as str or UTF-8 bytes, or a dict that json.dumps writes.
_Document = str | bytes | dict[str, Any]

# A bind variable's value: a collection name or a constraint's value.
_BindValue = str | int | float | bool | None

class ErrorKind(enum.StrEnum):
    OTHER = "other"
    SYNTAX = "syntax"
    WRONG_TYPE = "wrong_type"
    OUT_OF_RANGE = "out_of_range"
    REPEATED_KEY = "repeated_key"
    DEPTH = "depth"
    TOO_LARGE = "too_large"
    ENTITY_IN_RETURN = "entity_in_return"
    ENTITY_IN_RELATION = "entity_in_relation"
    RELATION_IN_RETURN = "relation_in_return"
    ATTRIBUTE_IN_MODIFIER = "attribute_in_modifier"
    RELATION_IN_MODIFIER = "relation_in_modifier"
    ENTITY_IN_MODIFIER = "entity_in_modifier"
    COLLECTION_CLASH = "collection_clash"
    ENTITY_OFF_PATHS = "entity_off_paths"

class WarningKind(enum.StrEnum):
    UNKNOWN_KEY = "unknown_key"
    NO_LIMIT = "no_limit"
    NEGATIVE_LIMIT = "negative_limit"
    DEPTH = "depth"
    DATA_TYPE = "data_type"
    MATCH_TYPE = "match_type"
    INT_VALUE = "int_value"
    IGNORED_MODIFIER = "ignored_modifier"
    RELATION_ONLY = "relation_only"
    ENTITY_LEFT_OUT = "entity_left_out"
    AGGREGATE_TARGET = "aggregate_target"
    OMITTED = "omitted"

@final
class Warning:
    """A document that converts into a query that cannot mean what it says."""

    @property
    def kind(self) -> WarningKind: ...
    @property
    def path(self) -> str:
        """The key path it is about, "relations[1].depth"; "" for the whole document."""
    @property
    def message(self) -> str: ...
    @property
    def line(self) -> int | None:
        """The line of the key the path names (1-based); None without a path or a place."""
    @property
    def column(self) -> int | None:
        """The column of that key (1-based, in bytes)."""
    @property
    def offset(self) -> int | None:
        """The bytes of the document before that key."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Conversion:
    """A converted document."""

    @property
    def query(self) -> str:
        """The AQL text, without a final line feed."""
    @property
    def bind_vars(self) -> dict[str, _BindValue] | None:
        """With bind=True, the bind parameters' values (the same dict at each access); else None."""
    @property
    def warnings(self) -> list[Warning]: ...
    def cursor_body(self, **options: Any) -> dict[str, Any]:
        """The body of the database's cursor request: query, bindVars (with bind=True) and the options."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class ConversionError(ValueError):
    kind: ErrorKind | WarningKind
    path: str | None
    line: int | None
    column: int | None
    offset: int | None
    expected: str | None
    index: int | None
    count: int | None
    warnings: list[Warning]
    def __init__(
        self,
        message: str,
        kind: ErrorKind | WarningKind = ...,
        *,
        path: str | None = None,
        line: int | None = None,
        column: int | None = None,
        offset: int | None = None,
        expected: str | None = None,
        index: int | None = None,
        count: int | None = None,
        warnings: list[Warning] | tuple[Warning, ...] = (),
    ) -> None: ...

def convert(document: _Document, *, bind: bool = False, strict: bool = False) -> Conversion:
    """Converts one document; raises ConversionError when it cannot (with strict, when it has warnings)."""

def convert_many(
    documents: Iterable[_Document], *, bind: bool = False, strict: bool = False, jobs: int = 0
) -> list[Conversion | ConversionError]:
    """Converts every document on `jobs` threads (0: one per core) while this one makes the results;
    gives them in input order, a ConversionError in the place of each document that does not convert."""
