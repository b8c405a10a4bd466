"""The module boundary: registration, binding, conversions and exceptions."""
import ast
import gc
import inspect
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import redidod_izir as rz

NAMES = [
    "Permissions",
    "PermissionViolation",
    "check_permission_budget",
    "collect_permission_violations",
    "is_domain_allowed",
    "is_path_allowed",
    "verify_integrity",
    "extract_tarball",
    "resolve_version",
    "read_lockfile",
    "write_lockfile",
]

SIGNATURES = {
    "check_permission_budget": "(budget, skill_perms, skill_name)",
    "collect_permission_violations": "(budget, skill_perms, skill_name)",
    "is_domain_allowed": "(domain, allowed_domains)",
    "is_path_allowed": "(requested_path, allowed_paths)",
    "verify_integrity": "(data, expected_integrity)",
    "extract_tarball": "(data, dest)",
    "resolve_version": "(available, range)",
    "read_lockfile": "(path)",
    "write_lockfile": "(path, json_content)",
}


class TestRegistration:
    def test_module_doc_and_all(self):
        assert rz.__doc__ == ""
        assert rz.__all__ == NAMES
        for name in NAMES:
            assert hasattr(rz, name)

    @pytest.mark.parametrize("name", sorted(SIGNATURES))
    def test_function_signature_and_doc(self, name):
        fn = getattr(rz, name)
        assert str(inspect.signature(fn)) == SIGNATURES[name]
        assert fn.__doc__ is None
        assert fn.__module__ == "redidod_izir"
        assert type(fn).__name__ == "builtin_function_or_method"

    def test_internal_fault_class_is_not_exported(self):
        assert "InternalFault" not in rz.__all__
        assert not hasattr(rz, "InternalFault")
        with pytest.raises(ImportError):
            __import__("native_runtime")

    def test_only_init_symbol_is_exported(self):
        nm = shutil.which("nm")
        if nm is None:
            pytest.skip("nm (binutils) is not installed")
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # set by the sanitizer run
        out = subprocess.run([nm, "-D", "--defined-only", rz.__file__], capture_output=True, text=True, check=True, env=env)
        symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
        assert symbols == ["PyInit_redidod_izir"]
        assert ".abi3." in os.path.basename(rz.__file__)

    def test_stubs_match_the_module_for_mypy(self, tmp_path):
        mypy = pytest.importorskip("mypy.api")
        program = tmp_path / "use.py"
        program.write_text(textwrap.dedent("""
            import redidod_izir as rz
            p: rz.Permissions = rz.Permissions(["a.example.com"], fs_read=("src/**",), subprocess=True)
            ok: bool = rz.is_path_allowed("src/a", ["src/**"])
            v: list[rz.PermissionViolation] = rz.collect_permission_violations(p, p, "s")
            r: str | None = rz.resolve_version(["1.0.0"], "^1")
            files: list[str] = rz.extract_tarball(b"", "d")
            text: str = rz.read_lockfile("x")
            rz.write_lockfile("x", text)
            bad: int = rz.verify_integrity(b"", "")
        """))
        stdout, _, status = mypy.run([str(program), "--no-incremental", "--cache-dir", str(tmp_path / "cache")])
        assert status == 1, stdout
        assert 'Incompatible types in assignment (expression has type "str", variable has type "int")' in stdout
        assert stdout.count("error:") == 1, stdout

    def test_stubs_document_every_name(self):
        """IDEs show the stubs' docstrings on hover: every public name and attribute has one."""
        path = os.path.join(os.path.dirname(__file__), "..", "stubs", "redidod_izir-stubs", "__init__.pyi")
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        defined = [node for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))]
        assert [node.name for node in defined] == NAMES
        for node in defined:
            assert ast.get_docstring(node), node.name
            if isinstance(node, ast.FunctionDef):
                assert "Raises:" in ast.get_docstring(node), node.name
            for member in node.body if isinstance(node, ast.ClassDef) else []:
                if isinstance(member, ast.FunctionDef) and member.name != "__new__":
                    assert ast.get_docstring(member), f"{node.name}.{member.name}"


class TestBinding:
    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: rz.read_lockfile(), "read_lockfile() missing 1 required positional argument: 'path'"),
            (lambda: rz.is_path_allowed("a"), "is_path_allowed() missing 1 required positional argument: 'allowed_paths'"),
            (lambda: rz.resolve_version(), "resolve_version() missing 2 required positional arguments: 'available' and 'range'"),
            (
                lambda: rz.check_permission_budget(),
                "check_permission_budget() missing 3 required positional arguments: 'budget', 'skill_perms', and 'skill_name'",
            ),
            (
                lambda: rz.collect_permission_violations(skill_name="s"),
                "collect_permission_violations() missing 2 required positional arguments: 'budget' and 'skill_perms'",
            ),
            (lambda: rz.is_path_allowed("a", [], 3), "is_path_allowed() takes 2 positional arguments but 3 were given"),
            (lambda: rz.read_lockfile("a", "b"), "read_lockfile() takes 1 positional arguments but 2 were given"),
            (
                lambda: rz.Permissions(1, 2, 3, 4, 5),
                "Permissions.__new__() takes from 0 to 4 positional arguments but 5 were given",
            ),
            (lambda: rz.read_lockfile("p", mode="r"), "read_lockfile() got an unexpected keyword argument 'mode'"),
            (lambda: rz.is_domain_allowed(Domain="a", allowed_domains=[]), "is_domain_allowed() got an unexpected keyword argument 'Domain'"),
            (lambda: rz.Permissions(fs_reed=[]), "Permissions.__new__() got an unexpected keyword argument 'fs_reed'"),
            (lambda: rz.verify_integrity(b"", data=b""), "verify_integrity() got multiple values for argument 'data'"),
            (lambda: rz.Permissions(None, network_outbound=[]), "Permissions.__new__() got multiple values for argument 'network_outbound'"),
        ],
    )
    def test_binding_errors(self, call, message):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message
        assert info.value.args == (message,)

    @pytest.mark.parametrize(
        "make_key, shown",
        [
            (lambda: Key("net"), "net"),
            (lambda: Key("net", str_fails=True), "<Key net>"),
            (lambda: Key("net", str_fails=True, repr_fails=True), "<Key>"),
            (lambda: NamelessKey("net"), "<failed to extract type name>"),
            (lambda: RaisingStrChild("fs_reed"), "fs_reed"),
        ],
        ids=["str", "repr-when-str-raises", "type-when-both-raise", "no-type-name", "str-subclass"],
    )
    def test_unexpected_keyword_name_whose_str_may_raise(self, make_key, shown):
        # Only the constructor takes a dict of keywords as given, so only it can meet a key that is not a str.
        key = make_key()
        calls = [(lambda: rz.Permissions(**{key: ["x"]}), "Permissions.__new__()")]
        if isinstance(key, str):
            calls.append((lambda: rz.read_lockfile("p", **{key: 1}), "read_lockfile()"))
        for call, name in calls:
            with pytest.raises(TypeError) as info:
                call()
            assert info.value.args == (f"{name} got an unexpected keyword argument '{shown}'",)

    def test_keyword_name_whose_str_is_interrupted(self):
        with pytest.raises(KeyboardInterrupt):
            rz.Permissions(**{Key("net", str_fails=KeyboardInterrupt): ["x"]})

    def test_surplus_positionals_win_over_keywords(self):
        with pytest.raises(TypeError, match=r"takes 2 positional arguments but 3 were given"):
            rz.is_path_allowed("a", [], 1, bogus=2)

    def test_keywords_in_any_order(self):
        assert rz.is_path_allowed(allowed_paths=["a"], requested_path="a") is True
        assert rz.is_domain_allowed(allowed_domains=("x",), domain="x") is True
        p = rz.Permissions(subprocess=True, fs_write=["w"])
        assert p.subprocess is True and p.filesystem_write == ["w"]


class Weird:
    pass


class BadQualname(type):
    def __getattribute__(cls, name):
        if name == "__qualname__":
            raise RuntimeError("no name")
        return super().__getattribute__(name)


class Nameless(metaclass=BadQualname):
    pass


class StrChild(str):
    pass


class Key:
    """A keyword name that is not a str; its str() and repr() raise on request."""

    def __init__(self, text, str_fails=False, repr_fails=False):
        self.text, self.str_fails, self.repr_fails = text, str_fails, repr_fails

    def __hash__(self):
        return hash(self.text)

    def __str__(self):
        if self.str_fails:
            raise self.str_fails if isinstance(self.str_fails, type) else ValueError("no str")
        return self.text

    def __repr__(self):
        if self.repr_fails:
            raise RuntimeError("no repr")
        return f"<Key {self.text}>"


class NamelessKey(Key, metaclass=BadQualname):
    def __init__(self, text):
        super().__init__(text, str_fails=True, repr_fails=True)


class RaisingStrChild(str):
    def __str__(self):
        raise ValueError("no str")


class TestConversions:
    @pytest.mark.parametrize(
        "call, message",
        [
            (lambda: rz.read_lockfile(None), "argument 'path': 'None' is not an instance of 'str'"),
            (lambda: rz.read_lockfile(3), "argument 'path': 'int' object is not an instance of 'str'"),
            (lambda: rz.read_lockfile(__import__("pathlib").Path("x")), "argument 'path': 'PosixPath' object is not an instance of 'str'"),
            (lambda: rz.read_lockfile(Weird()), "argument 'path': 'Weird' object is not an instance of 'str'"),
            (lambda: rz.read_lockfile(Nameless()), "argument 'path': '<failed to extract type name>' object is not an instance of 'str'"),
            (lambda: rz.verify_integrity(bytearray(b"x"), ""), "argument 'data': 'bytearray' object is not an instance of 'bytes'"),
            (lambda: rz.verify_integrity(memoryview(b"x"), ""), "argument 'data': 'memoryview' object is not an instance of 'bytes'"),
            (lambda: rz.extract_tarball("x", "d"), "argument 'data': 'str' object is not an instance of 'bytes'"),
            (lambda: rz.verify_integrity(b"", b""), "argument 'expected_integrity': 'bytes' object is not an instance of 'str'"),
            (lambda: rz.is_path_allowed("a", [1]), "argument 'allowed_paths': 'int' object is not an instance of 'str'"),
            (lambda: rz.is_path_allowed("a", None), "argument 'allowed_paths': 'None' is not an instance of 'Sequence'"),
            (lambda: rz.is_path_allowed("a", {"a"}), "argument 'allowed_paths': 'set' object is not an instance of 'Sequence'"),
            (lambda: rz.is_path_allowed("a", {"a": 1}), "argument 'allowed_paths': 'dict' object is not an instance of 'Sequence'"),
            (lambda: rz.is_path_allowed("a", (x for x in ["a"])), "argument 'allowed_paths': 'generator' object is not an instance of 'Sequence'"),
            (lambda: rz.is_path_allowed("a", iter(["a"])), "argument 'allowed_paths': 'list_iterator' object is not an instance of 'Sequence'"),
            (lambda: rz.is_domain_allowed("a", b"ab"), "argument 'allowed_domains': 'int' object is not an instance of 'str'"),
            (lambda: rz.check_permission_budget({}, rz.Permissions(), "s"), "argument 'budget': 'dict' object is not an instance of 'Permissions'"),
            (lambda: rz.check_permission_budget(rz.Permissions(), None, "s"), "argument 'skill_perms': 'None' is not an instance of 'Permissions'"),
            (lambda: rz.collect_permission_violations(rz.Permissions(), rz.Permissions(), 1), "argument 'skill_name': 'int' object is not an instance of 'str'"),
            (lambda: rz.Permissions(subprocess=1), "argument 'subprocess': 'int' object is not an instance of 'bool'"),
            (lambda: rz.Permissions(fs_read=[1]), "argument 'fs_read': 'int' object is not an instance of 'str'"),
        ],
    )
    def test_type_mismatch_messages(self, call, message):
        with pytest.raises(TypeError) as info:
            call()
        assert type(info.value) is TypeError
        assert info.value.args == (message,)

    def test_str_is_refused_as_list_of_texts(self):
        with pytest.raises(TypeError) as info:
            rz.is_path_allowed("a", "a")
        assert str(info.value).startswith("argument 'allowed_paths': ")
        assert "str" in str(info.value)

    def test_only_the_first_wrong_argument_is_reported(self):
        with pytest.raises(TypeError, match=r"^argument 'requested_path': 'int'"):
            rz.is_path_allowed(1, None)
        with pytest.raises(TypeError, match=r"^argument 'network_outbound'"):
            rz.Permissions("x", fs_read=[1], subprocess=2)

    def test_str_subclass_and_tuple_accepted(self):
        assert rz.is_path_allowed(StrChild("a"), (StrChild("a"),)) is True
        assert rz.is_domain_allowed("x", ()) is False

    def test_lone_surrogate_raises_unicode_error_unprefixed(self):
        with pytest.raises(UnicodeEncodeError):
            rz.is_path_allowed("\udcff", [])
        with pytest.raises(UnicodeEncodeError):
            rz.is_path_allowed("a", ["ok", "\udcff"])
        with pytest.raises(UnicodeEncodeError):
            rz.Permissions(fs_write=["\udcff"])

    def test_prefix_keeps_cause(self):
        class Seq:
            def __len__(self):
                return 1

            def __getitem__(self, i):
                try:
                    raise KeyError("inner")
                except KeyError as e:
                    raise TypeError("bad item") from e

        with pytest.raises(TypeError) as info:
            rz.is_path_allowed("a", Seq())
        assert str(info.value) == "argument 'allowed_paths': bad item"
        assert isinstance(info.value.__cause__, KeyError)

    def test_iteration_errors_pass_through(self):
        class Exploding:
            def __len__(self):
                return 3

            def __getitem__(self, i):
                if i == 1:
                    raise ZeroDivisionError("midway")
                return "a"

        with pytest.raises(ZeroDivisionError, match="midway"):
            rz.is_path_allowed("a", Exploding())

    @pytest.mark.parametrize("length", [lambda: 1 / 0, lambda: 2**62, lambda: -1, lambda: sys.maxsize])
    def test_length_is_only_a_hint(self, length):
        class Liar:
            def __len__(self):
                return length()

            def __getitem__(self, i):
                if i < 3:
                    return "p%d" % i
                raise IndexError

        assert rz.is_path_allowed("p2", Liar()) is True
        assert rz.Permissions(fs_read=Liar()).filesystem_read == ["p0", "p1", "p2"]

    def test_numpy_bool_is_accepted(self):
        np = pytest.importorskip("numpy")
        assert rz.Permissions(subprocess=np.bool_(True)).subprocess is True
        assert rz.Permissions(subprocess=np.bool_(False)).subprocess is False
        with pytest.raises(TypeError, match="argument 'subprocess': 'int64' object is not an instance of 'bool'"):
            rz.Permissions(subprocess=np.int64(1))

    def test_no_reference_leaks_on_success_or_failure(self):
        items = ["a/%d" % i for i in range(50)]
        payload = "x" * 1000
        perms = rz.Permissions(items, items, items, True)

        def run():
            rz.is_path_allowed(payload, items)
            rz.collect_permission_violations(rz.Permissions(), perms, payload)
            try:
                rz.is_path_allowed("a", items + [1])
            except TypeError:
                pass
            try:
                rz.check_permission_budget(rz.Permissions(), perms, payload)
            except PermissionError:
                pass

        for _ in range(200):
            run()
        gc.collect()
        before = (sys.getrefcount(payload), sys.getrefcount(items[7]), sys.getrefcount(perms))
        for _ in range(2000):
            run()
        gc.collect()
        assert (sys.getrefcount(payload), sys.getrefcount(items[7]), sys.getrefcount(perms)) == before

    def test_huge_list(self):
        big = ["x/%d" % i for i in range(300_000)]
        assert rz.is_path_allowed("x/299999", big) is True
        assert rz.is_path_allowed("y", big) is False


class TestInternalFault:
    def test_fault_is_reported_raised_and_survivable(self, fault_probe, capfd):
        with pytest.raises(BaseException) as info:
            fault_probe.raise_fault("size overflow")
        cls = type(info.value)
        assert cls.__module__ == "native_runtime" and cls.__name__ == "InternalFault"
        assert cls.__bases__ == (BaseException,)
        assert not isinstance(info.value, Exception)
        assert info.value.args == ("size overflow",)
        assert "internal fault" in cls.__doc__ and "BaseException" in cls.__doc__
        err = capfd.readouterr().err
        assert "size overflow" in err and "fault_probe.cc:" in err
        # Created once per process, and the module keeps working.
        assert fault_probe.fault_class() is cls
        with pytest.raises(cls):
            fault_probe.raise_fault("")
        assert "an internal fault occurred" in capfd.readouterr().err
        assert rz.is_path_allowed("a", ["a"]) is True

    def test_escaped_cxx_exception_becomes_fault(self, fault_probe, capfd):
        with pytest.raises(fault_probe.fault_class()) as info:
            fault_probe.raise_escaped()
        assert info.value.args == ("size computation overflowed",)
        assert "size computation overflowed" in capfd.readouterr().err
