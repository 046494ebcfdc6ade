"""A typed caller of the package, checked with mypy --strict against the
installed stubs (it is no test of pytest's: it is run too, by scripts/test,
so that what it shows is true at run time as well)."""

from typing import Any

import query2aql
from query2aql import Conversion, ConversionError, ErrorKind, Warning, WarningKind


def query_or_message(document: str | bytes | dict[str, Any]) -> str:
    try:
        conversion: Conversion = query2aql.convert(document, bind=True, strict=False)
    except ConversionError as error:
        kind: ErrorKind | WarningKind = error.kind
        where = f" at line {error.line}, column {error.column}" if error.line is not None else ""
        return f"{kind.value}{where}: {error}"
    bind_vars = conversion.bind_vars or {}
    names = [name for name in bind_vars if name.startswith("@")]
    body: dict[str, Any] = conversion.cursor_body(batchSize=100, count=True)
    return f"{conversion.query} {names} {sorted(body)}"


def warnings_by_kind(documents: list[str]) -> dict[WarningKind, list[str]]:
    found: dict[WarningKind, list[str]] = {}
    for result in query2aql.convert_many(documents, jobs=2):
        if isinstance(result, ConversionError):
            continue
        warning: Warning
        for warning in result.warnings:
            found.setdefault(warning.kind, []).append(warning.path or warning.message)
    return found


if __name__ == "__main__":
    version: str = query2aql.__version__
    print(version, query_or_message({"return": {"entities": [0]}, "entities": [{"type": "airports"}]}))
    print(query_or_message("{"))
    print(warnings_by_kind(['{"entites": []}', "{"]))
