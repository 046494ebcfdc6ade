"""The installed package: one version with the C++ project, and the kinds'
enumerations."""

import importlib.metadata
import re
from pathlib import Path

import query2aql
from conftest import ROOT


def test_version_is_the_projects() -> None:
    project = re.search(r"project\(query2aql\s+VERSION\s+([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    assert project is not None
    assert query2aql.__version__ == project.group(1) == importlib.metadata.version("query2aql")


def test_the_tests_import_the_installed_package_not_the_source() -> None:
    installed = Path(query2aql.__file__).resolve().parent
    assert installed != ROOT / "python" / "query2aql"
    assert {"py.typed", "__init__.pyi"} <= {p.name for p in installed.iterdir()}


def test_kinds_are_str_valued_by_their_stable_names() -> None:
    assert query2aql.ErrorKind.ENTITY_IN_RETURN == "entity_in_return"
    assert str(query2aql.ErrorKind.SYNTAX) == "syntax"
    assert query2aql.WarningKind("unknown_key") is query2aql.WarningKind.UNKNOWN_KEY
    assert all(kind.name == kind.value.upper() for kind in [*query2aql.ErrorKind, *query2aql.WarningKind])
