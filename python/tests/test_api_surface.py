"""The package's surface: the type stub names exactly what `import tessel`
gives, with the same parameters, and every public function and method
carries a numpy-style docstring whose examples run."""
import ast
import doctest
import inspect
import pathlib
import pydoc

import numpy as np
import pytest

import tessel

STUB = pathlib.Path(tessel.__file__).with_name("__init__.pyi")


def stub_tree():
    return ast.parse(STUB.read_text())


def stub_names(tree):
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def parameters(node):
    a = node.args
    return ([p.arg for p in a.posonlyargs + a.args], [p.arg for p in a.kwonlyargs],
            a.kwarg.arg if a.kwarg else None)


def real_parameters(func):
    sig = inspect.signature(func)
    pos = [p.name for p in sig.parameters.values()
           if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    kw = [p.name for p in sig.parameters.values() if p.kind == p.KEYWORD_ONLY]
    var = [p.name for p in sig.parameters.values() if p.kind == p.VAR_KEYWORD]
    return pos, kw, var[0] if var else None


# The stub's names are the module's public names, no more and no fewer.
def test_stub_names_equal_the_modules():
    assert stub_names(stub_tree()) == set(tessel.__all__) | {"__version__"}
    for name in tessel.__all__:
        assert getattr(tessel, name) is not None


# Each function and method of the stub takes the parameters the real one
# takes, in the same order and kinds.
def test_stub_signatures_equal_the_modules():
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            assert parameters(node) == real_parameters(getattr(tessel, node.name)), node.name
        elif isinstance(node, ast.ClassDef) and node.name in tessel.__all__:
            cls = getattr(tessel, node.name)
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    pos, kw, var = parameters(item)
                    real = real_parameters(getattr(cls, item.name))
                    assert (pos, kw, var) == real, f"{node.name}.{item.name}"


def public_callables():
    for name in tessel.__all__:
        obj = getattr(tessel, name)
        if inspect.isfunction(obj):
            yield name, obj
        elif name == "GRNNRegressor":
            yield name, obj
            for meth in ("fit", "predict", "score", "details"):
                yield f"{name}.{meth}", getattr(obj, meth)


# numpy-style sections on every public function and the estimator's
# methods: Parameters (when it takes any) and Returns; Examples on the
# functions and the estimator.
@pytest.mark.parametrize("name,obj", list(public_callables()), ids=lambda v: v if
                         isinstance(v, str) else "")
def test_numpy_style_docstrings(name, obj):
    doc = inspect.getdoc(obj)
    assert doc and len(doc.splitlines()[0]) <= 100, name
    takes = [p for p in inspect.signature(obj).parameters if p != "self"]
    sections = ["Parameters"] if takes else []
    if not inspect.isclass(obj) and name not in ("write_las",):
        sections.append("Returns")
    if "." not in name:
        sections.append("Examples")
    for section in sections:
        assert f"\n{section}\n{'-' * len(section)}\n" in doc, f"{name}: no {section}"


# help() renders the estimator with its parameters, attributes and methods.
def test_help_of_the_estimator():
    text = pydoc.render_doc(tessel.GRNNRegressor, renderer=pydoc.plaintext)
    for part in ("GRNN regression", "sigma : float or 'auto'", "sigma_ : float",
                 "fit(self, X, y)", "predict(self, X, return_std=False)", "details(self, X)"):
        assert part in text, part


# The examples in the docstrings run as printed.
def test_docstring_examples_run(monkeypatch):
    monkeypatch.chdir(pathlib.Path(__file__).resolve().parents[2])
    import tessel._api
    import tessel.estimator
    import tessel.las
    finder, runner = doctest.DocTestFinder(), doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    ran = 0
    for module in (tessel._api, tessel.estimator, tessel.las):
        for test in finder.find(module, globs={"tessel": tessel, "np": np}):
            result = runner.run(test, out=lambda s: None)
            assert result.failed == 0, f"{test.name}: {result}"
            ran += result.attempted
    assert ran >= 15
