"""Validates documents against a JSON Schema of draft 2020-12.

    python3 validate.py SCHEMA < documents

The schema is checked against the draft's own schema first. The documents
on standard input are separated by NUL bytes; for each one line is written,
"valid" or "invalid: " and the first reason.
"""
import json
import sys

from jsonschema import Draft202012Validator


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    for text in sys.stdin.buffer.read().split(b"\0"):
        document = json.loads(text)
        error = next(iter(validator.iter_errors(document)), None)
        print("valid" if error is None else "invalid: " + " ".join(error.message.split()))


main()
