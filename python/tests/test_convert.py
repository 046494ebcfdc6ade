"""convert: every kind of refusal with its place, warnings and strict, the
accepted inputs and the refused ones, and what a Conversion gives."""

import json
import math
from dataclasses import dataclass, field
from typing import Any

import pytest

import query2aql
from query2aql import ConversionError, ErrorKind, WarningKind
from conftest import Command

AIRPORTS = {"return": {"entities": [0]}, "entities": [{"type": "airports"}]}


@dataclass(frozen=True)
class Refusal:
    id: str
    document: str | bytes
    kind: ErrorKind
    message: str
    place: dict[str, Any] = field(default_factory=dict)  # the attributes that are not None
    plain_only: bool = False  # bind parameters take the collection names: no clash
    at: str = ""  # for a path: the text its key (or element) begins, which gives line, column and offset

    def expected_place(self) -> dict[str, Any]:
        if not self.at:
            return self.place
        document = self.document if isinstance(self.document, str) else self.document.decode()
        offset = document.find(self.at)
        return {**self.place, "line": 1, "column": offset + 1, "offset": offset}


def nested(depth: int) -> str:
    return '{"a":' + "[" * depth + "]" * depth + "}"


SYNTAX = (
    "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."
)

REFUSALS = [
    Refusal(
        "syntax, second line",
        '{"return": {"entities": [0]},\n "entities": [{"type": "a"},, {"type": "b"}]}',
        ErrorKind.SYNTAX,
        SYNTAX,
        {"line": 2, "column": 29, "offset": 58, "expected": "a value"},
    ),
    Refusal("syntax, trailing comma", '{"limit":1,}', ErrorKind.SYNTAX, SYNTAX,
            {"line": 1, "column": 12, "offset": 11, "expected": "a key"}),
    Refusal("syntax, empty", "", ErrorKind.SYNTAX, "empty document"),
    Refusal("syntax, not UTF-8", b'{"entities":[{"type":"\xff"}]}', ErrorKind.SYNTAX, "The input is not valid UTF-8",
            {"line": 1, "column": 23, "offset": 22, "expected": "valid UTF-8"}),
    Refusal("syntax, byte order mark", b"\xef\xbb\xbf{}", ErrorKind.SYNTAX, "document begins with a byte order mark",
            {"line": 1, "column": 1, "offset": 0, "expected": "a value"}),
    Refusal("wrong type", '{"limit": "5"}', ErrorKind.WRONG_TYPE, "limit: want integer, got string",
            {"path": "limit"}, at='"limit"'),
    Refusal("wrong type, nested", '{"entities":[{"constraints":[{},{"value":1}]}]}', ErrorKind.WRONG_TYPE,
            "entities[0].constraints[1].value: want string, got integer",
            {"path": "entities[0].constraints[1].value"}, at='"value"'),
    Refusal("wrong type, top level", "[]", ErrorKind.WRONG_TYPE, "top level: want object, got array"),
    Refusal("out of range", '{"relations":[{"depth":{"max":18446744073709551615}}]}', ErrorKind.OUT_OF_RANGE,
            "relations[0].depth.max: integer outside the 64-bit signed range", {"path": "relations[0].depth.max"},
            at='"max"'),
    Refusal("repeated key, any case", '{"return":{"entities":[],"Entities":[]}}', ErrorKind.REPEATED_KEY,
            "return.entities: key given twice", {"path": "return.entities"}, at='"entities"'),
    Refusal("depth", nested(1024), ErrorKind.DEPTH, "document nests deeper than 1024 levels",
            {"line": 1, "column": 1029, "offset": 1028}),
    Refusal("too large a record", '{"entities":[{"constraints":[{}' + ",{}" * 700_000 + "]}]}", ErrorKind.TOO_LARGE,
            "entities[0].constraints: the record outgrows the reader's budget of 83909144 bytes",
            {"path": "entities[0].constraints"}, at='"constraints"'),
    Refusal("entity in return", '{"return":{"entities":[0,3]},"entities":[{"type":"a"},{"type":"b"}]}',
            ErrorKind.ENTITY_IN_RETURN, "non-existing entity referenced in return",
            {"path": "return.entities[1]", "index": 3, "count": 2}, at="3]"),
    Refusal("entity in relation",
            '{"entities":[{"type":"a"}],"relations":[{"type":"f","entityFrom":0,"entityTo":4}]}',
            ErrorKind.ENTITY_IN_RELATION, "non-exisiting entity referenced in relation",
            {"path": "relations[0].entityTo", "index": 4, "count": 1}, at='"entityTo"'),
    Refusal("relation in return",
            '{"return":{"relations":[2]},"entities":[{"type":"a"}],'
            '"relations":[{"type":"f","entityFrom":0,"entityTo":-1}]}',
            ErrorKind.RELATION_IN_RETURN, "non-existing relation referenced in return",
            {"path": "return.relations[0]", "index": 2, "count": 1}, at="2]"),
    Refusal("attribute in modifier",
            '{"return":{"entities":[0]},"entities":[{"type":"a","constraints":[{"attribute":"x","value":"1",'
            '"dataType":"int","matchType":"EQ"}]}],'
            '"modifiers":[{"type":"SUM","selectedType":"entity","selectedTypeId":0,"attributeIndex":2}]}',
            ErrorKind.ATTRIBUTE_IN_MODIFIER, "non-existing attribute referenced in modifier",
            {"path": "modifiers[0].attributeIndex", "index": 2, "count": 1}, at='"attributeIndex"'),
    Refusal("relation in modifier",
            '{"return":{"entities":[0],"relations":[1]},"entities":[{"type":"a"}],'
            '"relations":[{"type":"f","entityFrom":-1,"entityTo":-1},{"type":"f","entityFrom":0,"entityTo":-1}],'
            '"modifiers":[{"type":"COUNT","selectedType":"relation","selectedTypeId":1,"attributeIndex":-1}]}',
            ErrorKind.RELATION_IN_MODIFIER, "non-existing relation referenced in modifier",
            {"path": "relations[0]"}, at='{"type":"f"'),
    Refusal("entity in modifier",
            '{"return":{"entities":[0]},"entities":[{"type":"a"},{"type":"b"}],'
            '"modifiers":[{"type":"COUNT","selectedType":"entity","selectedTypeId":1,"attributeIndex":-1}]}',
            ErrorKind.ENTITY_IN_MODIFIER, "non-existing entity referenced in modifier",
            {"path": "modifiers[0].selectedTypeId", "index": 1, "count": 2}, at='"selectedTypeId"'),
    Refusal("entity off the paths",
            '{"return":{"entities":[0,2],"relations":[0]},"entities":[{"type":"a"},{"type":"b"},{"type":"c"}],'
            '"relations":[{"type":"f","entityFrom":0,"entityTo":1}],'
            '"modifiers":[{"type":"COUNT","selectedType":"entity","selectedTypeId":2,"attributeIndex":-1}]}',
            ErrorKind.ENTITY_OFF_PATHS, "entity referenced in modifier is on neither end of relation 0's paths",
            {"path": "modifiers[0].selectedTypeId", "index": 2}, at='"selectedTypeId"'),
    Refusal("collection clash", '{"return":{"entities":[0,1]},"entities":[{"type":"airports"},{"type":"n0"}]}',
            ErrorKind.COLLECTION_CLASH, "collection name clashes with a query variable", {"path": "entities[1].type"},
            plain_only=True, at='"type":"n0"'),
]

PLACE_ATTRIBUTES = ("path", "line", "column", "offset", "expected", "index", "count")


def test_every_kind_the_library_reports_has_a_refusal() -> None:
    # OTHER is for errors made from a message alone, which no conversion gives.
    assert {r.kind for r in REFUSALS} == set(ErrorKind) - {ErrorKind.OTHER}


@pytest.mark.parametrize("bind", [False, True], ids=["plain", "bind"])
@pytest.mark.parametrize("refusal", REFUSALS, ids=[r.id for r in REFUSALS])
def test_refusal_has_its_kind_message_and_place(refusal: Refusal, bind: bool) -> None:
    if bind and refusal.plain_only:
        assert query2aql.convert(refusal.document, bind=True).query
        return
    with pytest.raises(ConversionError) as raised:
        query2aql.convert(refusal.document, bind=bind)
    error = raised.value
    assert isinstance(error, ValueError)
    assert error.kind is refusal.kind
    assert str(error) == refusal.message
    expected = refusal.expected_place()
    assert {name: getattr(error, name) for name in PLACE_ATTRIBUTES} == {
        name: expected.get(name) for name in PLACE_ATTRIBUTES
    }
    assert error.warnings == []


def test_refusal_reads_as_the_command_writes_it(command: Command) -> None:
    # The command's last line: the line and column, and what was expected
    # there, before the message, and maybe more after it; warnings before it.
    for refusal in REFUSALS:
        written = command.run(refusal.document)
        place = refusal.place
        at = f"line {place['line']}, column {place['column']}: " if "line" in place else ""
        at += f"expected {place['expected']}: " if "expected" in place else ""
        assert written.status == 1, refusal.id
        last = written.stderr.splitlines()[-1]
        assert last.startswith(f"query2aql: <stdin>: {at}{refusal.message}".encode()), refusal.id


def test_conversion_error_made_by_hand_and_pickled() -> None:
    import pickle

    error = ConversionError("bad", ErrorKind.SYNTAX, line=2, column=3, offset=9)
    copy = pickle.loads(pickle.dumps(error))
    assert (str(copy), copy.kind, copy.line, copy.column, copy.offset, copy.path) == ("bad", "syntax", 2, 3, 9, None)
    raised = pytest.raises(ConversionError, query2aql.convert, "{")
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (str(copy), copy.kind, copy.offset) == (str(raised.value), raised.value.kind, raised.value.offset)
    assert ConversionError("plain").kind is ErrorKind.OTHER


WARNED = {
    "entites": [],
    "limit": -5,
    "return": {"entities": [0], "relations": [0]},
    "entities": [{"type": "a", "constraints": [
        {"attribute": "x", "value": "1.5", "dataType": "int", "matchType": "GT"},
        {"attribute": "y", "value": "v", "dataType": "float", "matchType": "EQ"},
        {"attribute": "z", "value": "v", "dataType": "string", "matchType": "GT"},
    ]}],
    "relations": [
        {"type": "f", "entityFrom": 0, "entityTo": -1, "depth": {"min": 3, "max": 1}},
        {"type": "g", "entityFrom": -1, "entityTo": -1},
    ],
    "modifiers": [],
}

WARNINGS = [
    (WarningKind.UNKNOWN_KEY, "entites", "unknown key, skipped (did you mean entities?)"),
    (WarningKind.NEGATIVE_LIMIT, "limit",
     "-5 is negative (LIMIT -5); give the greatest number of paths, or -1 for no limit"),
    (WarningKind.INT_VALUE, "entities[0].constraints[0].value",
     '"1.5" is no integer, though the data type is int; written unquoted as it is'),
    (WarningKind.DATA_TYPE, "entities[0].constraints[1].dataType", None),
    (WarningKind.MATCH_TYPE, "entities[0].constraints[2].matchType", None),
    (WarningKind.DEPTH, "relations[0].depth", None),
    (WarningKind.RELATION_ONLY, "relations[1]", None),
]


def test_warnings_come_in_the_library_order_with_kind_path_and_message() -> None:
    warnings = query2aql.convert(WARNED).warnings
    assert [(w.kind, w.path) for w in warnings] == [(kind, path) for kind, path, _ in WARNINGS]
    for warning, (_, path, message) in zip(warnings, WARNINGS):
        assert isinstance(warning.kind, WarningKind)
        assert str(warning) == f"{path}: {warning.message}"
        if message is not None:
            assert warning.message == message


@pytest.mark.parametrize(
    "document, kind, path",
    [
        ({"return": {"entities": [0], "relations": [0]}, "entities": [{"type": "a"}],
          "relations": [{"type": "f", "entityFrom": 0, "entityTo": -1}]}, WarningKind.NO_LIMIT, "limit"),
        ({**AIRPORTS, "modifiers": [{"type": "COUNT", "selectedType": "entity", "selectedTypeId": 0,
                                     "attributeIndex": -1}] * 2}, WarningKind.IGNORED_MODIFIER, "modifiers"),
    ],
    ids=["no limit", "ignored modifier"],
)
def test_each_other_warning_kind(document: dict[str, Any], kind: WarningKind, path: str) -> None:
    [warning] = query2aql.convert(document).warnings
    assert (warning.kind, warning.path) == (kind, path)


# Warnings are placed at their keys as the command's JSON diagnostics place
# them; texts with characters of several bytes before the keys count bytes.
@pytest.mark.parametrize("document", [
    json.dumps(WARNED, indent=2),
    '{"entities": [{"type": "caf\u00e9 éé", "constraints": [{"attribute": "x", "value": "1",\n'
    ' "dataType": "int", "matchType": "EXACT"}]}],\n "return": {"entities": [0]}, "étc": 1, "limt": 5}',
], ids=["warned", "non-ASCII"])
def test_warnings_have_the_places_the_command_gives(command: Command, document: str) -> None:
    warnings = query2aql.convert(document).warnings
    assert warnings
    done = command.run(document, "--diagnostics=json")
    placed = [json.loads(line) for line in done.stderr.decode().splitlines()]
    assert [(w.path, w.line, w.column) for w in warnings] == [(d["path"], d.get("line"), d.get("column")) for d in placed]
    data = document.encode()
    for warning in warnings:
        assert warning.offset is not None
        assert data[warning.offset:warning.offset + 1] in (b'"', b"{", b"[")


def test_past_the_most_warnings_the_last_tells_how_many_were_left_out() -> None:
    warnings = query2aql.convert({f"x{i}": 1 for i in range(150)}).warnings
    assert len(warnings) == 100
    assert all(w.kind is WarningKind.UNKNOWN_KEY for w in warnings[:-1])
    omitted = warnings[-1]
    assert (omitted.kind, omitted.path, omitted.message) == (WarningKind.OMITTED, "", "51 more warnings left out")
    assert str(omitted) == omitted.message


def test_strict_refuses_a_document_with_warnings_for_its_first_warning() -> None:
    warnings = query2aql.convert(WARNED).warnings
    for bind in (False, True):
        with pytest.raises(ConversionError) as raised:
            query2aql.convert(WARNED, bind=bind, strict=True)
        error = raised.value
        assert error.kind is WarningKind.UNKNOWN_KEY
        assert str(error) == str(warnings[0])
        assert error.path == "entites"
        assert (error.line, error.column, error.offset) == (warnings[0].line, warnings[0].column, warnings[0].offset)
        assert error.line is not None
        assert (error.index, error.count) == (None, None)
        assert error.warnings == warnings
    assert query2aql.convert(AIRPORTS, strict=True) == query2aql.convert(AIRPORTS)


def test_strict_reads_as_the_command_writes_it(command: Command) -> None:
    # The command writes every warning as an error; the first is the exception's.
    written = command.run(json.dumps(WARNED), "--strict")
    with pytest.raises(ConversionError) as raised:
        query2aql.convert(WARNED, strict=True)
    lines = written.stderr.decode().splitlines()
    assert written.status == 1
    assert lines == [f"query2aql: <stdin>: {w}" for w in raised.value.warnings]
    assert lines[0] == f"query2aql: <stdin>: {raised.value}"


# One document written four ways: a dict goes through json.dumps, which
# escapes every non-ASCII character, and keys match in any case.
ACCENTED = {"Return": {"ENTITIES": [0]}, "entities": [{"type": "aéroports", "constraints": [
    {"attribute": "name", "value": "Zoë \"Q\" \\ 東京", "dataType": "string", "matchType": "contains"}]}]}


@pytest.mark.parametrize("bind", [False, True], ids=["plain", "bind"])
def test_dict_str_and_bytes_of_one_document_convert_alike(bind: bool) -> None:
    text = json.dumps(ACCENTED, ensure_ascii=False, indent="\t")
    ways = [ACCENTED, text, text.encode("utf-8"), json.dumps(ACCENTED)]
    conversions = [query2aql.convert(way, bind=bind) for way in ways]
    assert all(c == conversions[0] for c in conversions)
    first = conversions[0]
    if bind:
        assert first.bind_vars == {"@collection0": "aéroports", "value0": '%Zoë "Q" \\\\ 東京%'}
    else:
        assert "FOR x IN `aéroports`" in first.query
        assert 'LIKE "%Zoë \\"Q\\" \\\\\\\\ 東京%"' in first.query


class Unserialisable:
    pass


def circular() -> dict[str, Any]:
    document: dict[str, Any] = {}
    document["self"] = document
    return document


@pytest.mark.parametrize(
    "document, error, says",
    [
        (None, TypeError, "must be str, bytes or dict, not NoneType"),
        ([AIRPORTS], TypeError, "must be str, bytes or dict, not list"),
        (3, TypeError, "not int"),
        (bytearray(b"{}"), TypeError, "not bytearray"),
        (memoryview(b"{}"), TypeError, "not memoryview"),
        ({"entities": [Unserialisable()]}, TypeError, "not JSON serializable"),
        ({"limit": math.nan}, ValueError, "Out of range float values"),
        (circular(), ValueError, "Circular reference"),
        ("{\"type\": \"\ud800\"}", UnicodeEncodeError, "surrogates not allowed"),
    ],
    ids=["None", "list", "int", "bytearray", "memoryview", "unserialisable dict", "NaN in a dict",
         "circular dict", "lone surrogate"],
)
def test_bad_input_is_a_clear_python_error(document: object, error: type[Exception], says: str) -> None:
    with pytest.raises(error, match=says) as raised:
        query2aql.convert(document)  # type: ignore[arg-type]
    assert not isinstance(raised.value, ConversionError)


@pytest.mark.parametrize("options", [{"bind": 1}, {"strict": "yes"}, {"jobs": 2}, {"bind": None}])
def test_bad_options_are_type_errors(options: dict[str, Any]) -> None:
    with pytest.raises(TypeError):
        query2aql.convert("{}", **options)


def test_large_document_converts_while_other_threads_run(command: Command) -> None:
    # Large enough that convert gives the interpreter's lock up meanwhile.
    constraints = [{"attribute": f"a{i}", "value": str(i), "dataType": "int", "matchType": "GT"} for i in range(3000)]
    document = json.dumps({"return": {"entities": [0]}, "entities": [{"type": "big", "constraints": constraints}]})
    assert len(document) > 64 * 1024
    written = command.run(document)
    assert written.stdout == query2aql.convert(document).query.encode() + b"\n"


def test_bind_vars_are_python_values_decoded_once() -> None:
    document = {**AIRPORTS, "entities": [{"type": "airports", "constraints": [
        {"attribute": "n", "value": "15", "dataType": "int", "matchType": "EQ"},
        {"attribute": "m", "value": "-1.5", "dataType": "number", "matchType": "GT"},
        {"attribute": "b", "value": "true", "dataType": "bool", "matchType": "EQ"},
        {"attribute": "s", "value": "HI", "dataType": "string", "matchType": "exact"},
    ]}]}
    conversion = query2aql.convert(document, bind=True)
    assert conversion.bind_vars == {"@collection0": "airports", "value0": 15, "value1": -1.5, "value2": True,
                                    "value3": "HI"}
    assert conversion.bind_vars is conversion.bind_vars
    assert query2aql.convert(document).bind_vars is None


def test_cursor_body_is_the_request_with_its_options() -> None:
    bound = query2aql.convert(AIRPORTS, bind=True)
    body = bound.cursor_body(batchSize=100, count=True, ttl=30)
    assert body == {"query": bound.query, "bindVars": {"@collection0": "airports"}, "batchSize": 100,
                    "count": True, "ttl": 30}
    body["bindVars"]["@collection0"] = "changed"
    assert bound.bind_vars == {"@collection0": "airports"}
    plain = query2aql.convert(AIRPORTS)
    assert plain.cursor_body() == {"query": plain.query}
    for taken in ("query", "bindVars"):
        with pytest.raises(TypeError, match=taken):
            bound.cursor_body(**{taken: "x"})


def test_results_compare_by_value_and_are_made_only_by_convert() -> None:
    a, b = query2aql.convert(WARNED), query2aql.convert(json.dumps(WARNED))
    assert a == b and hash(a) == hash(b)
    assert a != query2aql.convert(WARNED, bind=True)
    assert a.warnings == b.warnings and {hash(w) for w in a.warnings} == {hash(w) for w in b.warnings}
    assert a.warnings[0] != a.warnings[1]
    assert "Warning(kind=<WarningKind.UNKNOWN_KEY" in repr(a.warnings[0])
    assert repr(a).startswith("Conversion(query='LET n0")
    with pytest.raises(TypeError):
        query2aql.Conversion()  # type: ignore[call-arg]
    with pytest.raises(AttributeError):
        a.query = "x"  # type: ignore[misc]
