"""Caller code run in the middle of a call: a sequence's __iter__, __len__ or
__getitem__, or a type's __qualname__, may clear the keyword dict of the call,
drop the last reference to any argument (the one being read included) or
change another argument. The call then either succeeds with the values it was
given or raises; it never reads a freed object, so it never holds a value it
was not given. The sanitizer build runs this file too, where reading a freed
object fails the run instead of passing by luck.

KeyboardInterrupt, SystemExit and any other BaseException that is not an
Exception end the call unchanged, also where an ordinary error is discarded
(a sequence's length asked for a size hint, a type's name for a message)."""
import gc

import pytest

import redidod_izir as rz

# Freed memory is handed out again soon; these allocations of the same sizes
# as the victims make a read of a freed argument show another value.
SPRAY = 2000


def spray():
    return [["REUSED-%d" % i] for i in range(SPRAY)] + ["REUSED-%08d" % i for i in range(SPRAY)]


def clear_call_dicts(obj, names):
    """Clears every dict that holds `obj` and has only parameter names as
    keys: the keyword dict of the call under way."""
    for referrer in gc.get_referrers(obj):
        if isinstance(referrer, dict) and referrer and set(referrer) <= names:
            referrer.clear()


class Hostile:
    """A sequence of str that runs `action` the first time `hook` is used."""

    def __init__(self, items, hook, action):
        self.items = list(items)
        self.hook = hook
        self.action = action
        self.fired = False

    def fire(self, hook):
        if hook == self.hook and not self.fired:
            self.fired = True
            self.garbage = self.action(self)

    def __len__(self):
        self.fire("len")
        return len(self.items)

    def __getitem__(self, i):
        self.fire("getitem")
        return self.items[i]

    def __iter__(self):
        self.fire("iter")
        return iter(self.items)


class GetitemOnly:
    """Hostile read through the old sequence protocol only."""

    def __init__(self, items, action):
        self.items = list(items)
        self.action = action
        self.fired = False

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if not self.fired:
            self.fired = True
            self.garbage = self.action(self)
        return self.items[i]


def make_sequence(items, hook, action):
    if hook == "getitem":
        return GetitemOnly(items, action)
    return Hostile(items, hook, action)


# Each callable, the parameter that takes the hostile sequence, and a factory
# of the other arguments (fresh objects whose only references end up in the
# call's keyword dict), with the result the call gives for plain values.
def fresh(text):
    return "".join(list(text))  # a new str object, not an interned constant


CALLS = {
    "is_path_allowed": (
        rz.is_path_allowed,
        "allowed_paths",
        lambda: {"requested_path": fresh("src/aaaaaaaaaa.txt")},
        ["src/**"],
        lambda result: result is True,
    ),
    "is_domain_allowed": (
        rz.is_domain_allowed,
        "allowed_domains",
        lambda: {"domain": fresh("api.aaaaaaaaaa.example.com")},
        ["*.aaaaaaaaaa.example.com"],
        lambda result: result is True,
    ),
    "resolve_version": (
        rz.resolve_version,
        "available",
        lambda: {"range": fresh("^1.2.0-aaaaaaaaaa")},
        ["1.2.0", "1.3.0", "2.0.0"],
        lambda result: result == "1.3.0",
    ),
}


SIGNATURE_ORDER = {
    "is_path_allowed": ["requested_path", "allowed_paths"],
    "is_domain_allowed": ["domain", "allowed_domains"],
    "resolve_version": ["available", "range"],
}

def permissions_holds(obj, network_outbound, fs_read, fs_write, subprocess):
    return (
        obj.network_outbound == network_outbound
        and obj.filesystem_read == fs_read
        and obj.filesystem_write == fs_write
        and obj.subprocess is subprocess
    )


ACTIONS = {
    # Clears the call's keyword dict: every argument it held loses its last
    # reference, the hostile object itself included.
    "clear-kwargs": lambda names: lambda self: (clear_call_dicts(self, names), spray())[1],
    # Drops the last reference to the object being read and to the others,
    # then allocates.
    "clear-and-collect": lambda names: lambda self: (clear_call_dicts(self, names), gc.collect(), spray())[2],
}
HOOKS = ["iter", "len", "getitem"]


@pytest.mark.parametrize("hook", HOOKS)
@pytest.mark.parametrize("action", sorted(ACTIONS))
@pytest.mark.parametrize("name", sorted(CALLS))
def test_functions_keep_their_arguments(name, action, hook):
    fn, param, others, items, holds = CALLS[name]
    names = {param, *others()}
    for first in (True, False):  # the hostile argument bound before or after the others
        def kwargs():
            seq = {param: make_sequence(items, hook, ACTIONS[action](names))}
            rest = others()
            return {**seq, **rest} if first else {**rest, **seq}

        result = fn(**kwargs())
        assert holds(result), result
        # By position too: the call's argument tuple cannot be cleared, but
        # the call must not depend on that.
        positional = kwargs()
        assert holds(fn(*[positional[p] for p in SIGNATURE_ORDER[name]]))


PERMISSION_PARAMS = ["network_outbound", "fs_read", "fs_write", "subprocess"]


@pytest.mark.parametrize("hook", HOOKS)
@pytest.mark.parametrize("action", sorted(ACTIONS))
@pytest.mark.parametrize("hostile_param", ["network_outbound", "fs_read", "fs_write"])
def test_permissions_keeps_its_arguments(hostile_param, action, hook):
    names = set(PERMISSION_PARAMS)
    expected = {
        "network_outbound": ["api.aaaaaaaaaa.example.com"],
        "fs_read": ["src/aaaaaaaaaa"],
        "fs_write": ["out/aaaaaaaaaa"],
    }

    def kwargs():
        values = {p: [fresh(t) for t in expected[p]] for p in expected}
        values[hostile_param] = make_sequence(expected[hostile_param], hook, ACTIONS[action](names))
        values["subprocess"] = True
        return values

    obj = rz.Permissions(**kwargs())
    assert permissions_holds(obj, expected["network_outbound"], expected["fs_read"], expected["fs_write"], True)


@pytest.mark.parametrize("hook", HOOKS)
def test_another_argument_changed_midway(hook):
    """A list changed by caller code before its own conversion is read as it
    then stands; one changed after is read as it was. Either way the object
    holds only texts the caller put there."""
    later = ["out/a"]
    earlier = ["net.example.com"]

    def change(self):
        later.append("out/added")
        earlier.append("net.added")

    obj = rz.Permissions(earlier, make_sequence(["src/a"], hook, change), later)
    assert obj.network_outbound == ["net.example.com"]
    assert obj.filesystem_read == ["src/a"]
    assert obj.filesystem_write == ["out/a", "out/added"]


def test_items_dropped_while_read():
    """Items whose last reference goes while the sequence is read stay valid
    until the call ends."""

    class Shrinking:
        def __init__(self, items):
            self.items = items

        def __len__(self):
            return len(self.items)

        def __getitem__(self, i):
            item = self.items[i]
            self.items[i] = None  # the call now holds the only reference
            spray()
            return item

    items = [fresh("p/aaaaaaaaaa%d" % i) for i in range(40)]
    expected = list(items)
    obj = rz.Permissions(fs_read=Shrinking(items))
    del items
    gc.collect()
    spray()
    assert obj.filesystem_read == expected


# --- interrupts -----------------------------------------------------------

INTERRUPTS = [KeyboardInterrupt, SystemExit, GeneratorExit]


def length_raising(exc):
    class Seq:
        def __len__(self):
            raise exc("from __len__")

        def __getitem__(self, i):
            if i == 0:
                return "a/**"
            raise IndexError

    return Seq()


def type_raising_on(attribute, raising):
    """An instance of a class whose `attribute` cannot be read."""

    class Meta(type):
        def __getattribute__(cls, name):
            if name == attribute:
                raise raising("from " + attribute)
            return super().__getattribute__(name)

    return Meta("Odd", (), {})()


@pytest.mark.parametrize("exc", INTERRUPTS)
def test_interrupt_from_length_hint_reaches_the_caller(exc):
    with pytest.raises(exc, match="from __len__"):
        rz.is_path_allowed("a/b", length_raising(exc))
    with pytest.raises(exc, match="from __len__"):
        rz.Permissions(fs_read=length_raising(exc))


@pytest.mark.parametrize("exc", [ValueError, ZeroDivisionError, TypeError])
def test_error_from_length_hint_is_discarded(exc):
    assert rz.is_path_allowed("a/b", length_raising(exc)) is True
    assert rz.Permissions(fs_read=length_raising(exc)).filesystem_read == ["a/**"]


@pytest.mark.parametrize("exc", INTERRUPTS)
@pytest.mark.parametrize(
    "call",
    [
        lambda odd: rz.read_lockfile(odd),
        lambda odd: rz.verify_integrity(odd, "x"),
        lambda odd: rz.is_path_allowed("a", odd),
        lambda odd: rz.check_permission_budget(odd, rz.Permissions(), "s"),
        lambda odd: rz.Permissions(subprocess=odd),
    ],
    ids=["text", "bytes", "sequence", "permissions", "bool"],
)
def test_interrupt_from_type_name_reaches_the_caller(exc, call):
    with pytest.raises(exc, match="from __qualname__"):
        call(type_raising_on("__qualname__", exc))


@pytest.mark.parametrize("exc", [ValueError, AttributeError, TypeError])
def test_error_from_type_name_gives_the_stand_in(exc):
    with pytest.raises(TypeError) as info:
        rz.read_lockfile(type_raising_on("__qualname__", exc))
    assert info.value.args == (
        "argument 'path': '<failed to extract type name>' object is not an instance of 'str'",
    )


@pytest.mark.parametrize("exc", INTERRUPTS)
def test_interrupt_from_type_module_reaches_the_caller(exc):
    """The truth-value conversion asks a type for its module to tell a numpy
    boolean apart."""

    with pytest.raises(exc, match="from __module__"):
        rz.Permissions(subprocess=type_raising_on("__module__", exc))


@pytest.mark.parametrize("fails", ["str", "str-and-repr"])
def test_keyword_name_dropped_while_shown(fails):
    """A keyword name that is not a str (the constructor takes its keyword
    dict as given) is shown through its own str() or repr(); those may drop
    the last reference to the name itself before the next is asked."""

    class Key:
        def __init__(self):
            self.text = fresh("net_aaaaaaaaaa")

        def drop_self(self):
            for referrer in gc.get_referrers(self):
                if isinstance(referrer, dict) and self in referrer:
                    referrer.clear()
            spray()

        def __hash__(self):
            return hash(self.text)

        def __str__(self):
            self.drop_self()
            raise ValueError("no str")

        def __repr__(self):
            if fails == "str-and-repr":
                raise ValueError("no repr")
            return "<Key %s>" % self.text

    shown = "<Key net_aaaaaaaaaa>" if fails == "str" else "<%s>" % Key.__qualname__
    with pytest.raises(TypeError) as info:
        rz.Permissions(**{Key(): ["x"]})
    assert info.value.args == ("Permissions.__new__() got an unexpected keyword argument '%s'" % shown,)
