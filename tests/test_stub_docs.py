"""The type stub documents everything an editor shows on hover."""

import ast
import pathlib

STUB = pathlib.Path(__file__).resolve().parent.parent / "python" / "morvane.pyi"


def test_every_class_function_and_property_has_a_docstring():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    nodes = [n for n in ast.walk(tree) if isinstance(n, (ast.ClassDef, ast.FunctionDef))]
    names = {n.name for n in nodes}
    assert {"Graph", "Basis", "Unitcell", "Boundary", "read_graph_from_file", "num_sites"} <= names
    assert [n.name for n in nodes if not ast.get_docstring(n)] == []

