"""resolve_version: version and range syntax, matching, order and selection."""

import pytest

from redidod_izir import resolve_version


@pytest.mark.parametrize(
    ("available", "range_", "expected"),
    [
        # numeric, not text, order
        (["1.0.0", "1.2.0", "1.10.0", "2.0.0"], "^1.0", "1.10.0"),
        # a bare version is a caret range; "=" is exact
        (["1.2.0", "1.3.0"], "1.2.0", "1.3.0"),
        (["1.2.0", "1.3.0"], "=1.2.0", "1.2.0"),
        # comma-separated comparators all hold; a space is not a separator
        (["1.5.0", "2.0.0"], ">=1.0, <2.0", "1.5.0"),
        (["1.5.0", "2.0.0"], ">=1.0 <2.0", None),
        (["1.5.0", "2.0.0"], "  >= 1.0 ,  < 2.0  ", "1.5.0"),
        # the any-version range never admits a pre-release
        (["1.0.0", "2.0.0-beta"], "*", "1.0.0"),
        (["2.0.0-beta"], "*", None),
        (["1.0.0", "3.1.4+b"], "  X  ", "3.1.4+b"),
        # pre-releases only on the triple of a pre-release comparator
        (["1.0.0-beta", "1.0.1-beta"], ">=1.0.0-alpha", "1.0.0-beta"),
        (["1.0.0-alpha.2", "1.0.0-alpha.10", "1.0.0-beta"], "^1.0.0-alpha.1", "1.0.0-beta"),
        (["1.0.0-alpha.2", "1.0.0-alpha.10"], "^1.0.0-alpha.1", "1.0.0-alpha.10"),
        (["1.0.0-rc.1", "1.2.0-rc.1", "1.1.0"], ">=1.0.0-alpha, <2.0.0", "1.1.0"),
        (["1.0.0-rc.1"], "^1", None),
        # build metadata breaks ties upward: none < 1 < 01 < 001 < 2
        (["1.0.0", "1.0.0+build.5"], "^1", "1.0.0+build.5"),
        (["1.0.0+001", "1.0.0+2", "1.0.0+01", "1.0.0+1"], "^1", "1.0.0+2"),
        (["1.0.0+001", "1.0.0+01", "1.0.0+1", "1.0.0"], "^1", "1.0.0+001"),
        # caret and tilde
        (["0.2.9", "0.3.0"], "^0.2.3", "0.2.9"),
        (["0.0.3", "0.0.4"], "^0.0.3", "0.0.3"),
        (["0.1.0", "0.9.9", "1.0.0"], "^0", "0.9.9"),
        (["1.2.9", "1.3.0"], "~1.2", "1.2.9"),
        (["0.3.1", "0.3.7", "0.4.0"], "~0.3.1", "0.3.7"),
        (["1.2.0", "1.9.9", "2.0.0"], "~1", "1.9.9"),
        # wildcards in the minor or patch position
        (["1.9.9", "2.0.0"], "1.x", "1.9.9"),
        (["1.9.9", "2.0.0"], "1.*", "1.9.9"),
        (["1.9.9", "2.0.0"], ">=1.*", "2.0.0"),
        (["1.2.5", "1.3.0"], "1.2.X", "1.2.5"),
        (["1.9.9", "2.0.0"], "x.1", None),
        (["1.9.9", "2.0.0"], "1.x.3", None),
        # strict comparators with partial versions
        (["1.2.9", "1.3.0", "2.0.0"], ">1.2", "2.0.0"),
        (["1.2.9", "1.3.0"], "<1.3", "1.2.9"),
        (["1.2.9", "1.3.0", "2.0.0"], "<=1", "1.3.0"),
        (["1.0.0", "1.1.0"], "<1.1.0, >=1.0.0+build.7", "1.0.0"),
    ],
)
def test_selection(available, range_, expected):
    assert resolve_version(available, range_) == expected


@pytest.mark.parametrize(
    "entry",
    ["v1.0.0", "1.0", "01.0.0", "1.0.0.0", " 1.0.0", "1.0.0 ", "", "=1.0.0", "1.0.0-", "1.0.0-a..b",
     "1.0.0-a.", "1.0.0-01", "1.0.0+", "1.0.0-a_b", "18446744073709551616.0.0", "1.0.0\x00"],
)
def test_unparsable_entries_are_skipped(entry):
    assert resolve_version([entry], "*") is None
    assert resolve_version([entry, "0.1.0", entry], ">=0") == "0.1.0"


@pytest.mark.parametrize(
    "range_",
    ["", "   ", "1.0.0\t", "\t1.0.0", "1.0,", "1.0,,2.0", "*, 1.0", "1.0 || 2.0", "1.0.0 - 2.0.0",
     "v1.0", "~>1.0", "1.", "01", "1.0-alpha", "1.0.0+", "18446744073709551616", ">= ", "1.0\u00a0"],
)
def test_unreadable_ranges_give_none(range_):
    assert resolve_version(["0.0.0", "1.0.0", "2.0.0"], range_) is None


def test_comparator_limit_is_32():
    available = ["1.0.0", "2.5.0", "3.0.0"]
    thirty_two = ", ".join([">=1.0.0"] + ["<3.0.0"] * 31)
    assert resolve_version(available, thirty_two) == "2.5.0"
    assert resolve_version(available, thirty_two + ", <3.0.0") is None


def test_largest_major():
    top = "18446744073709551615.0.0"
    assert resolve_version([top, "18446744073709551616.0.0"], "*") == top
    assert resolve_version([top], ">=18446744073709551615") == top


@pytest.mark.parametrize("range_", ["*", "^1", ">=0.0.0", "=1.0.0"])
def test_empty_list_gives_none(range_):
    assert resolve_version([], range_) is None


def test_result_is_the_entry_text_and_input_order_does_not_matter():
    available = ["1.0.0+b.1", "0.5.0", "1.0.0-rc.1", "1.0.0+b.01", "1.0.0"]
    assert resolve_version(available, "*") == "1.0.0+b.01"
    assert resolve_version(list(reversed(available)), "*") == "1.0.0+b.01"
    assert resolve_version(tuple(available), range="^0.5") == "0.5.0"
    assert resolve_version(available=available, range="=1.0.0-rc.1") == "1.0.0-rc.1"


def test_str_subclasses_are_read():
    class Text(str):
        pass

    got = resolve_version([Text("1.0.0"), Text("1.1.0")], Text("^1"))
    assert got == "1.1.0" and type(got) is str


@pytest.mark.parametrize(
    ("available", "range_", "parameter"),
    [("1.0.0", "*", "available"), ([b"1.0.0"], "*", "available"), ([1], "*", "available"),
     (None, "*", "available"), (["1.0.0"], b"*", "range"), (["1.0.0"], None, "range")],
)
def test_argument_types(available, range_, parameter):
    with pytest.raises(TypeError, match=f"^argument '{parameter}': "):
        resolve_version(available, range_)


def test_hostile_ranges():
    ten_mb = 10 * 1000 * 1000
    assert resolve_version(["1.0.0"], " " * ten_mb) is None
    assert resolve_version(["1.0.0"], " " * ten_mb + "1.0") == "1.0.0"
    assert resolve_version(["1.0.0"], ">=1.0.0-a" + ".b" * (ten_mb // 2)) == "1.0.0"
    assert resolve_version(["1.0.0"], "1" + "," * ten_mb) is None
    assert resolve_version(["1.0.0"], "9" * 1000) is None
    assert resolve_version(["1.0.0"], "1.0.0-" + "9" * 1000) == "1.0.0"


def test_hostile_versions():
    many = "1.0.0-a" + ".7" * 10000
    more = many + ".0"
    assert resolve_version([more, many], ">=1.0.0-a") == more
    assert resolve_version(["1.0.0+" + ".".join(["x"] * 10000)], "^1") is not None
    thousand = "9" * 1000
    assert resolve_version([f"{thousand}.0.0", f"0.{thousand}.0", "0.0.1"], "*") == "0.0.1"
    big_pre = f"1.0.0-{thousand}"
    assert resolve_version([big_pre, f"1.0.0-{thousand[:-1]}"], ">=1.0.0-0") == big_pre
