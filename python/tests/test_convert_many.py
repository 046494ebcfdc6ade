"""convert_many gives, in input order, what convert gives one by one, on any
number of threads, and takes its documents as convert does."""

import json
import signal
import threading
import time
from typing import Any

import pytest

import query2aql
from query2aql import Conversion, ConversionError
from documents import generated

DOCUMENTS = generated(3000)


def one_by_one(documents: list[Any], bind: bool, strict: bool) -> list[Conversion | ConversionError]:
    results: list[Conversion | ConversionError] = []
    for document in documents:
        try:
            results.append(query2aql.convert(document, bind=bind, strict=strict))
        except ConversionError as error:
            results.append(error)
    return results


def comparable(result: Conversion | ConversionError) -> object:
    if isinstance(result, Conversion):
        return result
    return (str(result), result.kind, result.path, result.line, result.column, result.offset, result.expected,
            result.index, result.count, result.warnings)


def test_the_generated_documents_have_every_outcome() -> None:
    # Without conversions, refusals of both sources and warnings, the
    # comparisons below would prove little.
    results = one_by_one(DOCUMENTS, bind=False, strict=False)
    kinds = {r.kind for r in results if isinstance(r, ConversionError)}
    assert any(isinstance(r, Conversion) and r.warnings for r in results)
    assert any(isinstance(r, Conversion) and not r.warnings for r in results)
    assert {query2aql.ErrorKind.SYNTAX, query2aql.ErrorKind.ENTITY_IN_RETURN,
            query2aql.ErrorKind.ENTITY_IN_RELATION, query2aql.ErrorKind.COLLECTION_CLASH} <= kinds


@pytest.mark.parametrize(
    "jobs, bind, strict",
    [(1, False, False), (4, False, False), (4, True, False), (3, False, True), (0, True, True), (64, False, False)],
)
def test_convert_many_gives_what_convert_gives_in_order(jobs: int, bind: bool, strict: bool) -> None:
    results = query2aql.convert_many(DOCUMENTS, bind=bind, strict=strict, jobs=jobs)
    expected = one_by_one(DOCUMENTS, bind, strict)
    assert len(results) == len(expected)
    for i, (got, want) in enumerate(zip(results, expected)):
        assert type(got) is type(want), i
        assert comparable(got) == comparable(want), i


def test_convert_many_from_several_python_threads_at_once() -> None:
    expected = [comparable(r) for r in one_by_one(DOCUMENTS, bind=True, strict=False)]
    outcomes: dict[int, list[object]] = {}

    def run(slot: int) -> None:
        outcomes[slot] = [comparable(r) for r in query2aql.convert_many(DOCUMENTS, bind=True, jobs=2)]

    threads = [threading.Thread(target=run, args=(slot,)) for slot in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(outcomes[slot] == expected for slot in range(4))


def test_other_python_threads_run_while_it_converts() -> None:
    # Counting in another thread goes on only while convert_many has given the
    # interpreter's lock up; holding it through the conversions would leave
    # the count where it was.
    documents = DOCUMENTS * 10
    counted = 0
    running = threading.Event()
    done = threading.Event()

    def count() -> None:
        nonlocal counted
        running.set()
        while not done.is_set():
            counted += 1

    counter = threading.Thread(target=count)
    counter.start()
    running.wait()
    try:
        before = counted
        query2aql.convert_many(documents, jobs=1)
        during = counted - before
    finally:
        done.set()
        counter.join()
    assert during > 1000


class Alarm(Exception):
    pass


def test_a_signal_handler_that_raises_ends_a_long_call() -> None:
    # The alarm goes off a tenth of the way through; the call must end long
    # before it would have. No dicts: json.dumps would run the handler itself.
    documents = [json.dumps(d) if isinstance(d, dict) else d for d in DOCUMENTS] * 40
    start = time.perf_counter()
    query2aql.convert_many(documents, jobs=1)
    whole = time.perf_counter() - start

    def ring(signum: int, frame: object) -> None:
        raise Alarm

    previous = signal.signal(signal.SIGALRM, ring)
    try:
        start = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, whole / 10)
        with pytest.raises(Alarm):
            query2aql.convert_many(documents, jobs=1)
        assert time.perf_counter() - start < whole / 2
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_documents_may_come_from_any_iterable() -> None:
    first = DOCUMENTS[:200]
    expected = [comparable(r) for r in query2aql.convert_many(first)]
    for documents in (tuple(first), iter(first), (d for d in first)):
        assert [comparable(r) for r in query2aql.convert_many(documents, jobs=2)] == expected
    assert query2aql.convert_many([]) == []


@pytest.mark.parametrize(
    "documents, options, error, says",
    [
        ('{"entities": []}', {}, TypeError, "iterable of documents, not one str"),
        (b"{}", {}, TypeError, "not one bytes"),
        ({"entities": []}, {}, TypeError, "not one dict"),
        (None, {}, TypeError, "must be an iterable"),
        (5, {}, TypeError, "must be an iterable"),
        (["{}", None], {}, TypeError, r"documents'\[1\] must be str, bytes or dict, not NoneType"),
        (["{}", {"x": object()}], {}, TypeError, "not JSON serializable"),
        (["{}"], {"jobs": -1}, ValueError, "jobs must be 0"),
        (["{}"], {"jobs": "2"}, TypeError, "incompatible function arguments"),
    ],
    ids=["str", "bytes", "dict", "None", "int", "None inside", "unserialisable inside", "negative jobs", "str jobs"],
)
def test_bad_input_is_a_clear_python_error(documents: Any, options: dict[str, Any], error: type[Exception],
                                           says: str) -> None:
    with pytest.raises(error, match=says):
        query2aql.convert_many(documents, **options)


def test_refusals_are_values_not_raised() -> None:
    [converted, broken, refused] = query2aql.convert_many(['{"entities": []}', b"{\xff", '{"entites": []}'],
                                                          strict=True)
    assert isinstance(converted, Conversion)
    assert isinstance(broken, ConversionError) and broken.kind is query2aql.ErrorKind.SYNTAX
    assert isinstance(refused, ConversionError) and refused.kind is query2aql.WarningKind.UNKNOWN_KEY
