"""The installed stub zub3.pyi says what the module has: the same names, the
same members and the same parameters."""

import ast
import inspect
import os
import re

import zub3

STUB = ast.parse(open(os.environ["ZUB_PYTHON_STUB"]).read())


def public(names):
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def stub_members(body):
    names = {}
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return {k: v for k, v in names.items() if k in public([k])}


def doc_parameters(function):
    """The parameter names pybind11 gives in a function's signature line."""
    first = function.__doc__.splitlines()[0]
    inside = re.match(r"\w+\((.*)\) ->", first).group(1)
    return [p.split(":")[0].strip() for p in inside.split(",") if p.strip()]


def stub_parameters(node):
    """As pybind11 writes them: keyword-only ones after a '*'."""
    keywords = [a.arg for a in node.args.kwonlyargs]
    return [a.arg for a in node.args.args] + (["*"] + keywords if keywords else [])


def test_module_names_are_the_stubs():
    stub = stub_members(STUB.body)
    assert set(stub) == public(n for n in dir(zub3) if n not in ("__doc__", "__file__"))


def test_each_function_and_class_matches():
    base = set(dir(zub3.Note.__mro__[1]))  # what every pybind11 class has
    for name, node in stub_members(STUB.body).items():
        thing = getattr(zub3, name)
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == doc_parameters(thing), name
        elif isinstance(node, ast.ClassDef) and issubclass(thing, Exception):
            assert {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)} == {
                "kind", "offset"}, name
        elif isinstance(node, ast.ClassDef):
            members = stub_members(node.body)
            assert set(members) == public(n for n in dir(thing) if n not in base), name
            declared_init = any(isinstance(n, ast.FunctionDef) and n.name == "__init__"
                                for n in node.body)
            try:
                thing()
                constructible = True
            except TypeError:
                constructible = False
            assert declared_init == constructible, name
            for member, member_node in members.items():
                attr = inspect.getattr_static(thing, member)
                is_property = isinstance(attr, property)
                decorated = any(isinstance(d, ast.Name) and d.id == "property"
                                for d in member_node.decorator_list)
                assert is_property == decorated, f"{name}.{member}"
                if not is_property:
                    assert stub_parameters(member_node) == doc_parameters(
                        getattr(thing, member)), f"{name}.{member}"
