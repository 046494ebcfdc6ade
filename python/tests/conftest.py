"""What the package's tests share: the built-in case documents and the command.

The built-in documents are read from the C++ cases' source, where they are
kept, so that the package is checked on the same documents as the library.
The command gives the reference output: QUERY2AQL_COMMAND names it (a test
run that sets it fails when it is missing), else build/query2aql is taken when
it has been built, and the tests that need it are skipped when it has not.
"""

import os
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CASES_SOURCE = ROOT / "query2aql" / "aql" / "convertQuery_test.cpp"


def builtin_documents() -> dict[str, str]:
    """The built-in cases' documents by name, in their source order."""
    source = CASES_SOURCE.read_text(encoding="utf-8")
    found = re.findall(r'const std::string_view (\w+)Document = R"json\((.*?)\)json";', source, re.DOTALL)
    return dict(found)


@dataclass(frozen=True)
class CommandResult:
    status: int
    stdout: bytes
    stderr: bytes


@dataclass(frozen=True)
class Command:
    path: Path

    def run(self, document: str | bytes, *options: str) -> CommandResult:
        data = document.encode("utf-8") if isinstance(document, str) else document
        done = subprocess.run([str(self.path), *options], input=data, capture_output=True, timeout=60)
        return CommandResult(done.returncode, done.stdout, done.stderr)


@pytest.fixture(scope="session")
def command() -> Command:
    named = os.environ.get("QUERY2AQL_COMMAND")
    if named:
        path = Path(named)
        assert path.is_file(), f"QUERY2AQL_COMMAND names {named}, which does not exist"
        return Command(path)
    built = ROOT / "build" / "query2aql"
    if not built.is_file():
        pytest.skip("the command is not built (cmake --preset default && cmake --build --preset default)")
    return Command(built)
