"""The built-in case documents give what the command gives, in both modes."""

import json

import pytest

import query2aql
from conftest import Command, builtin_documents

DOCUMENTS = builtin_documents()
STDIN = b"query2aql: <stdin>: "


def test_all_eighteen_are_read_from_the_cases() -> None:
    # A change to how the cases' source is laid out must not quietly shrink
    # the table below.
    assert len(DOCUMENTS) == 18


def warning_lines(warnings: list[query2aql.Warning]) -> bytes:
    return b"".join(STDIN + b"warning: " + str(w).encode() + b"\n" for w in warnings)


@pytest.mark.parametrize("bind", [False, True], ids=["plain", "bind"])
@pytest.mark.parametrize("name", DOCUMENTS)
def test_builtin_document_converts_as_the_command_does(command: Command, name: str, bind: bool) -> None:
    document = DOCUMENTS[name]
    expected = command.run(document, *(["--bind"] if bind else []))
    try:
        conversion = query2aql.convert(document, bind=bind)
    except query2aql.ConversionError as error:
        # The command writes the library's message, then the place it names.
        assert expected.status == 1
        assert expected.stderr.startswith(STDIN + str(error).encode() + b": " + str(error.path).encode())
        assert error.index is not None and error.count is not None
        return
    assert expected.status == 0, expected.stderr
    assert expected.stderr == warning_lines(conversion.warnings)
    if bind:
        body = json.loads(expected.stdout)
        assert body["query"] == conversion.query
        assert list(body["bindVars"].items()) == list((conversion.bind_vars or {}).items())
        assert body == conversion.cursor_body()
    else:
        assert expected.stdout == conversion.query.encode() + b"\n"
        assert conversion.bind_vars is None
