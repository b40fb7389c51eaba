"""The type stubs (python/morvane.pyi) against the module they describe: every callable the stubs
declare takes the parameters the module reports, and every public name the module has is declared,
so that neither side can change without the other."""

import ast
import inspect
import pathlib

import pytest

import morvane

STUBS = ast.parse((pathlib.Path(__file__).parent.parent / "python" / "morvane.pyi").read_text())
CLASSES = [node for node in STUBS.body if isinstance(node, ast.ClassDef)]
FUNCTIONS = [node for node in STUBS.body if isinstance(node, ast.FunctionDef)]


def decorators(node):
    return {d.id for d in node.decorator_list if isinstance(d, ast.Name)}


def stub_parameters(node, drop_first):
    """(name, kind, default) of every parameter of a stub `def`, the receiver left out."""
    args = node.args
    kinds = [inspect.Parameter.POSITIONAL_ONLY] * len(args.posonlyargs) + \
        [inspect.Parameter.POSITIONAL_OR_KEYWORD] * len(args.args)
    names = [a.arg for a in args.posonlyargs + args.args]
    defaults = [inspect.Parameter.empty] * (len(names) - len(args.defaults)) + \
        [ast.literal_eval(d) for d in args.defaults]
    params = list(zip(names, kinds, defaults))
    params += [(a.arg, inspect.Parameter.KEYWORD_ONLY, inspect.Parameter.empty) for a in args.kwonlyargs]
    return params[1:] if drop_first else params


def runtime_parameters(obj, drop_first):
    params = [(p.name, p.kind, p.default) for p in inspect.signature(obj).parameters.values()]
    return params[1:] if drop_first else params


def declared_names(cls_node):
    names = set()
    for node in cls_node.body:
        if isinstance(node, ast.FunctionDef):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return names


def stub_all():
    for node in STUBS.body:
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["__all__"]:
            return ast.literal_eval(node.value)
    raise AssertionError("the stubs list no __all__")


def test_the_stubs_declare_every_name_of_the_module():
    assert stub_all() == morvane.__all__
    declared = {node.name for node in CLASSES + FUNCTIONS}
    declared |= {node.target.id for node in STUBS.body if isinstance(node, ast.AnnAssign)}
    assert declared == set(morvane.__all__)


@pytest.mark.parametrize("node", FUNCTIONS, ids=lambda n: n.name)
def test_module_functions(node):
    fn = getattr(morvane, node.name)
    assert stub_parameters(node, drop_first=False) == runtime_parameters(fn, drop_first=False)


@pytest.mark.parametrize("cls_node", CLASSES, ids=lambda n: n.name)
def test_every_public_class_member_is_declared(cls_node):
    cls = getattr(morvane, cls_node.name)
    public = {name for name in vars(cls) if not name.startswith("_")}
    assert public == {name for name in declared_names(cls_node) if not name.startswith("_")}


CLASS_MEMBERS = [(cls_node.name, node) for cls_node in CLASSES for node in cls_node.body
                 if isinstance(node, (ast.FunctionDef, ast.AnnAssign))]


@pytest.mark.parametrize("class_name, node", CLASS_MEMBERS,
                         ids=lambda v: v if isinstance(v, str) else getattr(v, "name", None) or v.target.id)
def test_class_members(class_name, node):
    cls = getattr(morvane, class_name)
    if isinstance(node, ast.AnnAssign):
        name = node.target.id
        if name == "__hash__":
            assert cls.__hash__ is None
        else:
            assert type(getattr(cls, name)) is cls
        return
    member = vars(cls)[node.name] if node.name in vars(cls) else None
    if node.name == "__new__":
        # The constructor's parameters are those of the class's text signature.
        assert stub_parameters(node, drop_first=True) == runtime_parameters(cls, drop_first=False)
    elif "property" in decorators(node):
        assert inspect.isdatadescriptor(member) and not callable(member)
        assert stub_parameters(node, drop_first=False) == [("self", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                                            inspect.Parameter.empty)]
    elif "staticmethod" in decorators(node):
        assert isinstance(member, staticmethod)
        assert stub_parameters(node, drop_first=False) == runtime_parameters(getattr(cls, node.name), False)
    else:
        # Instance methods, and special methods whose wrappers report positional-only parameters.
        assert member is not None and not isinstance(member, staticmethod)
        assert stub_parameters(node, drop_first=True) == runtime_parameters(getattr(cls, node.name), True)
