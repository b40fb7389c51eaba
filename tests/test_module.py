"""The module object, its registration order, and what Python sees of every class and function."""

import importlib.metadata
import shutil
import subprocess
import sys
import weakref

import pytest

import morvane
from morvane import Basis, Boundary, Graph, Unitcell

ALL = [
    "__version__", "Boundary", "Basis", "Unitcell", "Graph",
    "read_basis_from_string", "read_unitcell_from_string", "read_graph_from_string",
    "read_basis_from_file", "read_unitcell_from_file", "read_graph_from_file",
    "write_basis_to_string", "write_unitcell_to_string", "write_graph_to_string",
    "version",
]

FUNCTIONS = {
    "read_basis_from_string": "(xml, name)",
    "read_unitcell_from_string": "(xml, name)",
    "read_graph_from_string": "(xml, name)",
    "read_basis_from_file": "(path, name)",
    "read_unitcell_from_file": "(path, name)",
    "read_graph_from_file": "(path, name)",
    "write_basis_to_string": "(name, basis)",
    "write_unitcell_to_string": "(name, unitcell)",
    "write_graph_to_string": "(name, graph)",
    "version": "()",
}

# Every member of every class's method table, in table order, with its text signature.
METHODS = {
    Graph: [
        ("simple", "(dim, length)"),
        ("fully_connected", "(num_sites)"),
        ("from_xml", "(xml, name)"),
        ("from_xml_file", "(path, name)"),
        ("to_xml", "($self, name)"),
        ("from_basis_unitcell_extent", "(basis, unitcell, extent, boundary)"),
        ("from_basis_unitcell_length", "(basis, unitcell, length, boundary)"),
        ("site_type", "($self, site)"),
        ("coordinate", "($self, site)"),
        ("num_neighbors", "($self, site)"),
        ("neighbor", "($self, site, neighbor)"),
        ("neighbor_bond", "($self, site, neighbor)"),
        ("bond_type", "($self, bond)"),
        ("source", "($self, bond)"),
        ("target", "($self, bond)"),
        ("edge_sites", "($self, bond)"),
        ("add_site", "($self, coordinate, site_type=0)"),
        ("add_bond", "($self, source, target, bond_type=0)"),
        ("coordinates", "($self)"),
        ("site_types", "($self)"),
        ("edges", "($self)"),
        ("bond_types", "($self)"),
        ("coordinates_list", "($self)"),
        ("site_types_list", "($self)"),
        ("edges_list", "($self)"),
        ("bond_types_list", "($self)"),
    ],
    Basis: [
        ("simple", "(dim)"),
        ("from_xml", "(xml, name)"),
        ("from_xml_file", "(path, name)"),
        ("to_xml", "($self, name)"),
        ("volume", "($self)"),
        ("matrix", "($self)"),
        ("matrix_list", "($self)"),
    ],
    Unitcell: [
        ("simple", "(dim)"),
        ("from_xml", "(xml, name)"),
        ("from_xml_file", "(path, name)"),
        ("to_xml", "($self, name)"),
        ("max_neighbors", "($self)"),
        ("add_site", "($self, coordinate, site_type=0)"),
        ("add_bond", "($self, source, target, target_offset, bond_type=0)"),
        ("site_type", "($self, site)"),
        ("coordinate", "($self, site)"),
        ("bond_source", "($self, bond)"),
        ("bond_target", "($self, bond)"),
        ("bond_type", "($self, bond)"),
        ("bond_offset", "($self, bond)"),
    ],
    Boundary: [],
}

PROPERTIES = {
    Graph: ["dimension", "num_sites", "num_bonds"],
    Basis: ["dimension"],
    Unitcell: ["dimension", "num_sites", "num_bonds"],
    Boundary: [],
}

CLASSES = [Boundary, Basis, Unitcell, Graph]


def instance_of(cls):
    return {Boundary: Boundary.Open, Basis: Basis.simple(2), Unitcell: Unitcell(2), Graph: Graph(2)}[cls]


# The version has one source, the project metadata; the build passes it into the module.
VERSION = importlib.metadata.version("morvane")


def test_version():
    assert morvane.__version__ == VERSION
    assert morvane.version() == VERSION
    assert morvane.__doc__ == ""


@pytest.mark.parametrize("call", [lambda: morvane.version(1), lambda: morvane.version(x=1)])
def test_version_takes_no_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_all_lists_every_attribute_in_registration_order():
    assert morvane.__all__ == ALL
    names = [k for k in vars(morvane) if not k.startswith("__") or k == "__version__"]
    assert names == ALL
    namespace = {}
    exec("from morvane import *", namespace)
    assert set(namespace) - {"__builtins__"} == set(ALL)


def test_reimport_returns_the_same_module_as_it_is():
    saved = morvane.__version__
    try:
        morvane.__version__ = "rebound"
        del sys.modules["morvane"]
        import morvane as again
        assert again is morvane
        # the body is not run again: the rebound attribute stays, version() is a constant
        assert again.__version__ == "rebound"
        assert again.version() == VERSION
        assert again.__all__ == ALL
    finally:
        sys.modules["morvane"] = morvane
        morvane.__version__ = saved


@pytest.mark.parametrize("name, signature", sorted(FUNCTIONS.items()))
def test_function_objects(name, signature):
    fn = getattr(morvane, name)
    assert type(fn) is type(len)
    assert fn.__name__ == name
    assert fn.__self__ is morvane
    assert fn.__module__ == "morvane"
    assert fn.__text_signature__ == signature
    assert fn.__doc__ is None


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_properties(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert cls.__bases__ == (object,)
    assert cls is getattr(morvane, cls.__name__)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    obj = instance_of(cls)
    assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        obj.colour = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


@pytest.mark.parametrize("cls, signature", [(Basis, "(matrix)"), (Unitcell, "(dim)"), (Graph, "(dim)")],
                         ids=lambda v: getattr(v, "__name__", v))
def test_class_documentation_is_the_constructor_signature(cls, signature):
    assert cls.__text_signature__ == signature
    assert not cls.__doc__


def test_boundary_has_no_documentation_and_no_constructor():
    assert Boundary.__doc__ is None
    assert Boundary.__text_signature__ is None
    with pytest.raises(TypeError) as info:
        Boundary()
    assert str(info.value) == "No constructor defined for Boundary"
    with pytest.raises(TypeError, match="^No constructor defined for Boundary$"):
        Boundary.__new__(Boundary)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_method_table_order_and_signatures(cls):
    members = [k for k in vars(cls) if not k.startswith("__") and k not in ("Open", "Periodic")]
    assert members == [name for name, _ in METHODS[cls]] + PROPERTIES[cls]
    for name, signature in METHODS[cls]:
        member = getattr(cls, name)
        assert member.__text_signature__ == signature, name
        assert member.__doc__ is None, name
        is_static = not signature.startswith("($self")
        assert isinstance(vars(cls)[name], staticmethod) == is_static, name


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_properties_are_read_only(cls):
    obj = instance_of(cls)
    for name in PROPERTIES[cls]:
        before = getattr(obj, name)
        with pytest.raises(AttributeError):
            setattr(obj, name, 5)
        assert getattr(obj, name) == before


@pytest.mark.parametrize("cls", [Basis, Unitcell, Graph], ids=lambda c: c.__name__)
def test_identity_hash_and_equality(cls):
    a, b = instance_of(cls), instance_of(cls)
    assert hash(a) == object.__hash__(a)
    assert a == a and a != b
    assert len({a, b, a}) == 2


def test_boundary_is_unhashable():
    with pytest.raises(TypeError):
        hash(Boundary.Open)
    assert Boundary.Open is Boundary.Open
    assert type(Boundary.Open) is Boundary


def test_class_objects_accept_new_attributes():
    Graph.extra_attribute = 1
    try:
        assert Graph(0).extra_attribute == 1
    finally:
        del Graph.extra_attribute


# Sub-interpreters come from _interpreters from 3.13 on, from _xxsubinterpreters before. A "legacy"
# one shares the main interpreter's settings, so that morvane's own initialisation runs in it and
# refuses; the isolated ones that 3.12 and later make by default refuse a single-phase module
# themselves, before its initialisation, in the interpreter's own words.
SUBINTERPRETERS = "_interpreters" if sys.version_info >= (3, 13) else "_xxsubinterpreters"
LEGACY = "'legacy'" if sys.version_info >= (3, 13) else "isolated=False"

# Run inside a sub-interpreter: says whether its import of morvane went through.
SUB_IMPORT = (
    "import sys\n"
    "try:\n"
    "    import morvane\n"
    "except ImportError as e:\n"
    "    print('sub refused: ' + str(e), flush=True)\n"
    "else:\n"
    "    print('sub imported', flush=True)\n"
)


def test_second_interpreter_is_refused(run_in_subprocess):
    pytest.importorskip(SUBINTERPRETERS)
    proc = run_in_subprocess(f"""
        import morvane
        import {SUBINTERPRETERS} as interpreters
        for sub in (interpreters.create({LEGACY}), interpreters.create()):
            interpreters.run_string(sub, {SUB_IMPORT!r})
            interpreters.destroy(sub)
        # the first interpreter keeps working
        assert repr(morvane.Graph.simple(2, 3)) == "Graph(dimension=2, num_sites=9, num_bonds=18)"
        print("main ok")
    """)
    legacy, default, main = proc.stdout.splitlines()
    assert legacy == "sub refused: morvane does not support sub-interpreters"
    assert default.startswith("sub refused: ") and "not support" in default
    assert main == "main ok"


def test_first_interpreter_fixes_the_identity(run_in_subprocess):
    pytest.importorskip(SUBINTERPRETERS)
    proc = run_in_subprocess(f"""
        import {SUBINTERPRETERS} as interpreters
        sub = interpreters.create({LEGACY})
        interpreters.run_string(sub, {SUB_IMPORT!r})
        try:
            import morvane
        except ImportError as e:
            print("refused: " + str(e))
        else:
            print("imported")
    """)
    if sys.version_info >= (3, 13):
        # From 3.13 the interpreter runs a single-phase module's initialisation in the main
        # interpreter first, whichever imports it: the main one holds the module.
        assert proc.stdout == "sub refused: morvane does not support sub-interpreters\nimported\n"
    else:
        assert proc.stdout == "sub imported\nrefused: morvane does not support sub-interpreters\n"


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_library_exports_only_the_init_function():
    out = subprocess.run(["nm", "-D", "--defined-only", morvane.__file__],
                         capture_output=True, text=True, check=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit_morvane"]
