"""The Permissions class, the path and domain rules and the budget checks."""
import threading

import pytest

from redidod_izir import (
    Permissions,
    PermissionViolation,
    check_permission_budget,
    collect_permission_violations,
    is_domain_allowed,
    is_path_allowed,
)


class TestPermissionsClass:
    def test_defaults_are_absent(self):
        p = Permissions()
        assert (p.network_outbound, p.filesystem_read, p.filesystem_write, p.subprocess) == (None, None, None, None)

    @pytest.mark.parametrize(
        "kwargs, expected",
        [
            (dict(fs_read=[]), (None, [], None, None)),
            (dict(fs_write=["out/**"]), (None, None, ["out/**"], None)),
            (dict(network_outbound=("a.example.com", "a.example.com")), (["a.example.com", "a.example.com"], None, None, None)),
            (dict(subprocess=False), (None, None, None, False)),
            (dict(fs_read=["C:\\Data\\**", "  x "]), (None, ["C:\\Data\\**", "  x "], None, None)),
            (dict(network_outbound=range(0)), ([], None, None, None)),
        ],
    )
    def test_contents_read_back_verbatim(self, kwargs, expected):
        p = Permissions(**kwargs)
        assert (p.network_outbound, p.filesystem_read, p.filesystem_write, p.subprocess) == expected

    def test_positional_arguments(self):
        p = Permissions(["x.example.com"], None, ["tmp/**"], True)
        assert (p.network_outbound, p.filesystem_read, p.filesystem_write, p.subprocess) == (
            ["x.example.com"], None, ["tmp/**"], True)

    def test_reads_hand_out_fresh_lists(self):
        p = Permissions(network_outbound=["a"])
        first = p.network_outbound
        first.append("b")
        assert p.network_outbound == ["a"]
        assert p.network_outbound is not p.network_outbound

    def test_class_properties(self):
        assert Permissions.__module__ == "builtins"
        assert Permissions.__qualname__ == "Permissions"
        assert Permissions.__doc__ == ""
        assert Permissions.__text_signature__ == "(network_outbound=None, fs_read=None, fs_write=None, subprocess=None)"
        a, b = Permissions(), Permissions()
        assert a != b and a == a
        assert repr(a).startswith("<") and "Permissions object at" in repr(a)
        assert not hasattr(a, "__dict__")
        with pytest.raises(TypeError):
            type("Sub", (Permissions,), {})
        p = Permissions(subprocess=False)
        with pytest.raises(AttributeError):
            p.subprocess = True
        with pytest.raises(AttributeError):
            p.other = 1
        assert p.subprocess is False

    def test_violation_class_properties(self):
        assert PermissionViolation.__module__ == "builtins"
        assert PermissionViolation.__qualname__ == "PermissionViolation"
        assert PermissionViolation.__doc__ is None
        with pytest.raises(TypeError) as info:
            PermissionViolation()
        assert str(info.value) == "cannot create 'builtins.PermissionViolation' instances"
        with pytest.raises(TypeError):
            type("Sub", (PermissionViolation,), {})
        (v,) = collect_permission_violations(Permissions(), Permissions(["d"]), "s")
        with pytest.raises(AttributeError):
            v.requested = "x"
        assert not hasattr(v, "__dict__")


PATH_CASES = [
    # (request, patterns, allowed)
    ("src", ["src/**"], True),
    ("src/", ["src/**"], True),
    ("src/a.txt", ["src/**"], True),
    ("src/a/b/c.txt", ["src/**"], True),
    ("srcx", ["src/**"], False),
    ("src2/a.txt", ["src/**"], False),
    ("/src/a.txt", ["src/**"], False),
    ("./src/a.txt", ["src/**"], False),
    ("src/a.txt", ["src\\**"], True),
    ("src\\a.txt", ["src/**"], True),
    ("src\\a.txt", ["src/a.txt"], True),
    ("a/../b", ["a/../b", "/**"], False),
    ("../a", ["../a"], False),
    ("a/..", ["a/**"], False),
    ("..", [".."], False),
    ("...", ["..."], False),
    ("notes..txt", ["notes..txt", "**"], False),
    ("", ["/**"], True),
    ("/etc/passwd", ["/**"], True),
    ("etc", ["/**"], False),
    ("anything", ["**", "*", "src/*", "*.txt"], False),
    ("**", ["**"], True),
    ("src/*", ["src/*"], True),
    ("src/", ["src"], False),
    ("src", ["src/"], False),
    ("src/a.txt", ["Src/**"], False),
    ("a", [], False),
    ("x", ["a", "b", "x"], True),
    ("**", ["/**"], False),
    ("/", ["/**"], True),
]


@pytest.mark.parametrize("request_path, patterns, allowed", PATH_CASES)
def test_path_rule(request_path, patterns, allowed):
    assert is_path_allowed(request_path, patterns) is allowed


DOMAIN_CASES = [
    ("example.com", ["*.example.com"], True),
    ("api.example.com", ["*.example.com"], True),
    ("a.b.example.com", ["*.example.com"], True),
    ("*.example.com", ["*.example.com"], True),
    ("badexample.com", ["*.example.com"], False),
    ("example.com.evil.net", ["*.example.com"], False),
    ("api.example.org", ["*.example.com"], False),
    ("example.com", ["example.com"], True),
    ("api.example.com", ["example.com"], False),
    ("EXAMPLE.com", ["example.com"], False),
    ("example.com.", ["example.com"], False),
    ("example.com:443", ["example.com"], False),
    ("API.example.com", ["*.example.com"], True),
    ("api.EXAMPLE.com", ["*.example.com"], False),
    ("*", ["*"], True),
    ("anything", ["*"], False),
    ("", ["*."], True),
    ("a.", ["*."], True),
    ("a", ["*."], False),
    ("a", [], False),
    (".example.com", ["*.example.com"], True),
]


@pytest.mark.parametrize("domain, patterns, allowed", DOMAIN_CASES)
def test_domain_rule(domain, patterns, allowed):
    assert is_domain_allowed(domain, patterns) is allowed


def violations(budget, skill, name="skill"):
    return [(v.skill_name, v.violation_type, v.requested) for v in collect_permission_violations(budget, skill, name)]


def denial(budget, skill, name="skill"):
    try:
        result = check_permission_budget(budget, skill, name)
    except PermissionError as e:
        assert e.errno is None and e.filename is None and len(e.args) == 1
        return e.args[0]
    assert result is None
    return None


BUDGET_CASES = [
    # (budget, skill, expected violations as (type, requested))
    (Permissions(), Permissions(), []),
    (Permissions(), Permissions(subprocess=False), []),
    (Permissions(subprocess=False), Permissions(subprocess=True), [("subprocess", "true")]),
    (Permissions(), Permissions(subprocess=True), [("subprocess", "true")]),
    (Permissions(subprocess=True), Permissions(subprocess=True), []),
    (Permissions(), Permissions(network_outbound=[]), []),
    (Permissions(), Permissions(network_outbound=["api.example.com"]), [("network.outbound", "api.example.com")]),
    (
        Permissions(network_outbound=["*.example.com"]),
        Permissions(network_outbound=["api.example.com", "example.com", "example.org"]),
        [("network.outbound", "example.org")],
    ),
    (
        Permissions(fs_read=["src/**"]),
        Permissions(fs_read=["src/a.txt", "src/../secrets", "docs/x.md"]),
        [("filesystem.read", "src/../secrets"), ("filesystem.read", "docs/x.md")],
    ),
    (Permissions(network_outbound=["*.example.com"]), Permissions(network_outbound=["*.example.com"]), []),
    (
        Permissions(network_outbound=["example.com"]),
        Permissions(network_outbound=["*.example.com"]),
        [("network.outbound", "*.example.com")],
    ),
    (Permissions(fs_read=["src/**"]), Permissions(fs_read=["src\\a.txt"]), []),
    (Permissions(), Permissions(fs_read=["src\\a.txt"]), [("filesystem.read", "src\\a.txt")]),
    (Permissions(fs_read=["out/**"]), Permissions(fs_write=["out/x"]), [("filesystem.write", "out/x")]),
    (
        Permissions(),
        Permissions(network_outbound=["a.example.com", "a.example.com"]),
        [("network.outbound", "a.example.com")] * 2,
    ),
    (
        Permissions(),
        Permissions(["n"], ["r1", "r2"], ["w"], True),
        [("subprocess", "true"), ("network.outbound", "n"), ("filesystem.read", "r1"),
         ("filesystem.read", "r2"), ("filesystem.write", "w")],
    ),
]


@pytest.mark.parametrize("budget, skill, expected", BUDGET_CASES)
def test_budget_walk(budget, skill, expected):
    assert violations(budget, skill, "sk") == [("sk", t, r) for t, r in expected]
    message = denial(budget, skill, "sk")
    assert (message is None) == (not expected)


@pytest.mark.parametrize(
    "skill, message",
    [
        (Permissions(subprocess=True),
         "Permission denied: sk requires subprocess access, but project budget does not allow it"),
        (Permissions(network_outbound=["api.x.io"]),
         'Permission denied: sk requests network access to "api.x.io", which is not in the project\'s permission budget'),
        (Permissions(fs_read=["a\\b"]),
         'Permission denied: sk requests filesystem read access to "a\\b", which is not in the project\'s permission budget'),
        (Permissions(fs_write=["w"]),
         'Permission denied: sk requests filesystem write access to "w", which is not in the project\'s permission budget'),
        (Permissions(["n"], ["r"], ["w"], True),
         "Permission denied: sk requires subprocess access, but project budget does not allow it"),
    ],
)
def test_denial_messages(skill, message):
    assert denial(Permissions(), skill, "sk") == message


def test_empty_skill_name_and_same_object_for_both():
    assert denial(Permissions(), Permissions(subprocess=True), "").startswith("Permission denied:  requires")
    p = Permissions(["a.example.com"], ["src/**"], ["out/**"], True)
    assert check_permission_budget(p, p, "self") is None
    assert collect_permission_violations(p, p, "self") == []


def test_violation_attributes_are_fresh_strings():
    (v,) = collect_permission_violations(Permissions(), Permissions(fs_write=["w"]), "name")
    assert (v.skill_name, v.violation_type, v.requested) == ("name", "filesystem.write", "w")
    assert v.requested == v.requested


def test_concurrent_readers():
    budget = Permissions(["*.example.com"], ["src/**"], ["out/**"], False)
    skill = Permissions(["a.example.com", "x.org"], ["src/a", "etc"], ["out/b"], True)
    errors = []

    def worker():
        try:
            for _ in range(2000):
                assert len(collect_permission_violations(budget, skill, "s")) == 3
        except BaseException as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
