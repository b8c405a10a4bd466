"""The README's Python examples, run as shown, so the README cannot drift from the module.

Every ```python block of README.md runs on its own, as a reader who pastes
just that block into a fresh interpreter would run it: in a namespace of its
own, in an empty directory of its own, with umask 022. So each block imports
what it uses and makes the files it reads.

How a block shows results. Each top-level statement is run on its own. The
comment lines right under an expression statement (no blank line between)
show its result; where there are none, the comment at the end of its last
line does (with comment lines under it, that one is a remark):

- `# ExceptionType: message`: the statement raises exactly that class name
  and message;
- `# <repr>`: `repr()` of the value is the text, or the text begins with the
  repr followed by ": " and a remark (`# None: comparators are ...`);
- for a `print(...)` call: what it prints, one comment line per printed line.

A long result goes on over comment lines indented by three or more spaces
(`#   ...`); each such piece is joined to the line before it without a
separator, so break a result where it has no space. An expression shown
with no comment must give None and print nothing. Other statements show no
result: a comment at the end of their line is a remark, and a comment line
right under them is refused (it would look like a result that nobody
checks). A comment that introduces the next statement needs a blank line
before it.
"""
import ast
import contextlib
import io
import os
import re
import tokenize
from pathlib import Path

import pytest

README = Path(__file__).resolve().parent.parent / "README.md"
FENCE = re.compile(r"^```python[ \t]*\n(.*?)^```[ \t]*$", re.M | re.S)


def python_blocks(text):
    """(first line number in the file, source) of every ```python block."""
    return [(text.count("\n", 0, m.start(1)) + 1, m.group(1)) for m in FENCE.finditer(text)]


def comments_by_line(source):
    """Line number -> (comment text without '#', whether the line holds only the comment)."""
    found = {}
    lines = source.splitlines()
    for tok in tokenize.generate_tokens(io.StringIO(source).readline):
        if tok.type == tokenize.COMMENT:
            line = tok.start[0]
            found[line] = (tok.string[1:], lines[line - 1][: tok.start[1]].strip() == "")
    return found


def shown_result(stmt, comments):
    """The result text that the comments after `stmt` show, or None when there is none."""
    pieces = []
    line = stmt.end_lineno + 1
    while line in comments and comments[line][1]:
        pieces.append(comments[line][0])
        line += 1
    trailing = comments.get(stmt.end_lineno)
    if not pieces and trailing and not trailing[1] and isinstance(stmt, ast.Expr):
        pieces.append(trailing[0])
    if not pieces:
        return None
    text = pieces[0].strip()
    for piece in pieces[1:]:
        text += piece.strip() if piece.startswith("   ") else "\n" + piece.strip()
    return text


def is_print(stmt):
    call = stmt.value
    return isinstance(call, ast.Call) and isinstance(call.func, ast.Name) and call.func.id == "print"


def run_block(source, first_line, namespace, filename="README.md"):
    """Runs one block statement by statement; returns how many results it compared."""
    tree = ast.parse(source, filename)
    comments = comments_by_line(source)
    ast.increment_lineno(tree, first_line - 1)
    checked = 0
    for stmt in tree.body:
        shown = shown_result(stmt, {line + first_line - 1: c for line, c in comments.items()})
        where = f"{filename}:{stmt.lineno}"
        if not isinstance(stmt, ast.Expr):
            assert shown is None, f"{where} shows a result under a statement that has none: {shown}"
            exec(compile(ast.Module([stmt], type_ignores=[]), filename, "exec"), namespace)
            continue
        out = io.StringIO()
        try:
            with contextlib.redirect_stdout(out):
                value = eval(compile(ast.Expression(stmt.value), filename, "eval"), namespace)
        except Exception as e:
            if shown is None:
                raise
            raised = f"{type(e).__name__}: {e}"
            assert raised == shown, f"{where} raises\n  {raised}\nbut the README shows\n  {shown}"
            checked += 1
            continue
        printed = out.getvalue()
        if shown is None:
            assert value is None and printed == "", f"{where} gives {value!r} (printed {printed!r}) but shows nothing"
        elif is_print(stmt):
            assert printed.rstrip("\n") == shown, f"{where} prints\n  {printed!r}\nbut the README shows\n  {shown!r}"
            checked += 1
        else:
            got = repr(value)
            assert shown == got or shown.startswith(got + ": "), (
                f"{where} gives\n  {got}\nbut the README shows\n  {shown}")
            checked += 1
    return checked


BLOCKS = python_blocks(README.read_text(encoding="utf-8"))


@pytest.fixture
def fresh_dir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    old = os.umask(0o022)
    try:
        yield tmp_path
    finally:
        os.umask(old)


def test_the_readme_has_examples():
    assert BLOCKS, "README.md has no ```python blocks"


@pytest.mark.parametrize("line, source", BLOCKS, ids=[f"README.md:{line}" for line, _ in BLOCKS])
def test_each_readme_example_gives_what_it_shows_on_its_own(fresh_dir, line, source):
    assert run_block(source, line, {"__name__": "__readme__"}) >= 1


# The checker itself: a README line that has drifted from the module must fail.
@pytest.mark.parametrize(
    "source, fault",
    [
        pytest.param("1 + 1  # 2\n", None, id="value"),
        pytest.param("None  # None: a remark after the value\n", None, id="value-with-remark"),
        pytest.param("'ab' + 'cd'\n# 'abcd'\n", None, id="value-on-next-line"),
        pytest.param("'abc' + 'def'\n# 'abc\n#   def'\n", None, id="continued-value"),
        pytest.param("int('x')\n# ValueError: invalid literal for int() with base 10: 'x'\n", None, id="raises"),
        pytest.param("int('x')  # a remark\n# ValueError: invalid literal for int() with base 10: 'x'\n", None,
                     id="remark-above-the-result"),
        pytest.param("print('a'); print('b')\n", "shows nothing", id="unshown-print"),
        pytest.param("print('a')\nprint('b')\n# b\n", "shows nothing", id="print-needs-its-own-comment"),
        pytest.param("print('a\\nb')\n# a\n# b\n", None, id="printed-lines"),
        pytest.param("x = 5  # a remark\n\n# a heading\nx  # 5\n", None, id="remarks-are-free"),
        pytest.param("x = 5\n# 5\n", "has none", id="result-under-an-assignment"),
        pytest.param("if True:\n    x = [1]\n# [1]\n", "has none", id="result-under-a-block"),
        pytest.param("1 + 1  # 3\n", "gives", id="wrong-value"),
        pytest.param("10  # 1\n", "gives", id="prefix-is-not-a-value"),
        pytest.param("int('x')\n# ValueError: invalid literal\n", "raises", id="wrong-message"),
        pytest.param("int('1')\n# ValueError: invalid literal for int() with base 10: '1'\n", "gives", id="should-raise"),
        pytest.param("1 + 1\n", "shows nothing", id="unshown-value"),
        pytest.param("print('b')  # a\n", "prints", id="wrong-print"),
    ],
)
def test_the_checker_catches_drift(source, fault):
    if fault is None:
        assert run_block(source, 1, {}) >= 1
    else:
        with pytest.raises(AssertionError, match=fault):
            run_block(source, 1, {})


def test_an_unshown_exception_fails_the_run():
    with pytest.raises(ZeroDivisionError):
        run_block("1 / 0\n", 1, {})
