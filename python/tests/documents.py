"""Generated query documents: every part of the format in random mixes, with
references that point nowhere, names that clash, warnings of every kind and
broken text among them, as str, bytes or dict."""

import json
import random
from typing import Any

TYPES = ["airports", "flights", "n0", "r1", "aéroports", "a b", "Users", "東京"]
ATTRIBUTES = ["state", "city", "a.b", "x y", "Day", "naïve"]
VALUES = ["HI", "15", "-3", "1.5", "true", 'q"uote', "back\\slash", "", "%_"]
DATA_TYPES = ["string", "text", "int", "number", "float", ""]
MATCH_TYPES = ["exact", "EQ", "NEQ", "GT", "LT", "GET", "LET", "contains", "excludes", "gt", ""]


def constraints(rng: random.Random) -> list[dict[str, str]]:
    return [
        {
            "attribute": rng.choice(ATTRIBUTES),
            "value": rng.choice(VALUES),
            "dataType": rng.choice(DATA_TYPES),
            "matchType": rng.choice(MATCH_TYPES),
        }
        for _ in range(rng.randint(0, 3))
    ]


def document(rng: random.Random) -> dict[str, Any]:
    entities = [{"type": rng.choice(TYPES), "constraints": constraints(rng)} for _ in range(rng.randint(0, 4))]
    count = len(entities)
    relations = [
        {
            "type": rng.choice(TYPES),
            "entityFrom": rng.randint(-2, count),
            "entityTo": rng.randint(-2, count),
            "depth": {"min": rng.randint(-1, 3), "max": rng.randint(-1, 4)},
            "constraints": constraints(rng),
        }
        for _ in range(rng.randint(0, 3))
    ]
    result: dict[str, Any] = {
        "return": {
            "entities": [rng.randint(-1, count) for _ in range(rng.randint(0, count + 1))],
            "relations": [rng.randint(-1, len(relations)) for _ in range(rng.randint(0, len(relations) + 1))],
        },
        "entities": entities,
        "relations": relations,
    }
    limit = rng.choice([None, 0, -1, 5000, -5])
    if limit is not None:
        result["limit"] = limit
    if rng.random() < 0.3:
        result["modifiers"] = [
            {
                "type": rng.choice(["COUNT", "SUM", "AVG"]),
                "selectedType": rng.choice(["entity", "relation"]),
                "selectedTypeId": rng.randint(-1, 2),
                "attributeIndex": rng.randint(-1, 2),
            }
            for _ in range(rng.randint(1, 2))
        ]
    if rng.random() < 0.1:
        result["entites"] = []
    return result


def generated(count: int, seed: int = 26) -> list[str | bytes | dict[str, Any]]:
    """`count` documents, the same for the same seed."""
    rng = random.Random(seed)
    documents: list[str | bytes | dict[str, Any]] = []
    for _ in range(count):
        record = document(rng)
        form = rng.random()
        if form < 0.3:
            documents.append(record)
        elif form < 0.6:
            documents.append(json.dumps(record, ensure_ascii=False).encode("utf-8"))
        else:
            text = json.dumps(record, ensure_ascii=rng.random() < 0.5, indent=rng.choice([None, 1, "\t"]))
            if rng.random() < 0.05:
                text = text[: rng.randint(0, len(text) - 1)]  # broken off: a syntax error
            documents.append(text)
    return documents
