"""Validates documents against a JSON Schema, of the draft its $schema names.

    python3 validate.py SCHEMA < documents

The schema is checked against the draft's own schema first. The documents
on standard input are separated by NUL bytes; for each one line is written,
"valid" or "invalid: " and the first reason.
"""
import json
import sys

from jsonschema.validators import validator_for


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    draft = validator_for(schema)
    draft.check_schema(schema)
    validator = draft(schema)
    for text in sys.stdin.buffer.read().split(b"\0"):
        document = json.loads(text)
        error = next(iter(validator.iter_errors(document)), None)
        print("valid" if error is None else "invalid: " + " ".join(error.message.split()))


main()
