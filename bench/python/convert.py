"""The Python package's benchmark: convert per document beside the library's
Convert, convert_many on 1, 2 and 4 threads, and the time to import.

    python bench/python/convert.py --cases CASES.jsonl --many MANY.jsonl --cpp build-python/bench/convertTime

CASES holds the built-in case documents, one a line, repeated so that one
round takes a millisecond or more; convert and the C++ convertTime each take
their fastest round, three times in turn, and the fastest of those. MANY is
what convert_many converts. Every figure is a ratio of two taken in this run;
--smoke runs each part once, with no figure judged.
"""

import argparse
import os
import subprocess
import sys
import time

import query2aql


def convert_time(documents: list[str], bind: bool, rounds: int) -> float:
    """Nanoseconds per document of the fastest round."""
    convert = query2aql.convert
    refused = query2aql.ConversionError
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for document in documents:
            try:
                convert(document, bind=bind)
            except refused:
                pass
        best = min(best, (time.perf_counter_ns() - start) / len(documents))
    return best


def cpp_time(driver: str, cases: str, bind: bool, rounds: int) -> float:
    options = ["--bind"] if bind else []
    done = subprocess.run([driver, cases, *options, str(rounds)], capture_output=True, text=True, check=True)
    return float(done.stdout)


def many_time(documents: list[str], jobs: int, rounds: int) -> float:
    """Seconds of the fastest call; the results are freed after the clock stops."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        results = query2aql.convert_many(documents, jobs=jobs)
        best = min(best, time.perf_counter() - start)
        del results
    return best


def import_time(rounds: int) -> float:
    """Milliseconds to import the package in a new interpreter, the fastest of `rounds`."""
    code = "import time; s = time.perf_counter(); import query2aql; print(time.perf_counter() - s)"
    runs = [float(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout)
            for _ in range(rounds)]
    return min(runs) * 1000


def verdict(ok: bool) -> str:
    return "ok" if ok else "MISSED"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", required=True)
    parser.add_argument("--many", required=True)
    parser.add_argument("--cpp", required=True)
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    smoke = args.smoke
    with open(args.cases, encoding="utf-8") as file:
        cases = file.read().splitlines()
    with open(args.many, encoding="utf-8") as file:
        many = file.read().splitlines()

    rounds = 1 if smoke else 20
    for bind in (False, True):
        mode = "bind" if bind else "plain"
        python = cpp = float("inf")
        for _ in range(1 if smoke else 3):
            cpp = min(cpp, cpp_time(args.cpp, args.cases, bind, rounds))
            python = min(python, convert_time(cases, bind, rounds))
        ratio = python / cpp
        print(f"{'convert per case document, ' + mode + ', to Convert':<52} {python:7.1f} ns / {cpp:7.1f} ns = "
              f"{ratio:.2f}x  (limit 1.5x) {'-' if smoke else verdict(ratio <= 1.5)}")

    cores = len(os.sched_getaffinity(0))
    single = None
    for jobs in (1, 2, 4):
        seconds = many_time(many, jobs, 1 if smoke else 3)
        single = single or seconds
        speedup = single / seconds
        judged = "-"
        if jobs == 4 and cores >= 4 and not smoke:
            judged = verdict(speedup >= 3) + " (limit 3x)"
        print(f"{f'convert_many, {jobs} threads, {len(many)} documents':<52} {len(many) / seconds / 1e6:.2f} M/s, "
              f"{speedup:.2f}x one thread  {judged}")

    milliseconds = import_time(1 if smoke else 10)
    print(f"{'import query2aql':<52} {milliseconds:.1f} ms  (limit 50 ms) {'-' if smoke else verdict(milliseconds < 50)}")


if __name__ == "__main__":
    main()
