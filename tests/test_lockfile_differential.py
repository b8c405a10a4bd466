"""read_lockfile against Python's json reader, on seeded random and mutated lockfile texts.

The texts are generated from random lockfile documents (every field, the object and the
array forms, unknown members holding any JSON value, strings spelt with every escape,
numbers in every spelling, random whitespace), and a share of them is then mutated
byte by byte. Each text is read by `json.loads` in strict mode (NaN and Infinity
refused) and checked against the lockfile schema by a small model written here; the
module must accept exactly the texts that pass both, and give back the strings and
numbers that json reads, in the canonical compact form (its string rule and number
rule re-derived here from json's values).

Differences that the schema itself calls for are part of the model: strings that are
read (not skipped with an unknown member's value) must be valid Unicode, so a lone
surrogate escape there is refused, and a number read as `audit_score` or
`lockfileVersion` must be finite as a 64-bit float.
"""

import json
import math
import os
import random
from decimal import Decimal

import pytest

from redidod_izir import read_lockfile, write_lockfile

SEED = 20261214
CASES = 6000
U32_MAX = 2 ** 32 - 1


# --- the model: strict json, then the schema -------------------------------------


class Rejected(Exception):
    pass


class KnownDifference(Exception):
    """A text on which the module is known to differ from json and the schema (see the xfail tests)."""


class Int(str):
    """An integer token as written."""


class Float(str):
    """A number token with a fraction or an exponent, as written."""


class Pairs(list):
    """An object's members in text order, duplicates kept."""


def strict_json(text):
    def no_constant(name):
        raise Rejected(f"constant {name}")
    try:
        return json.loads(text, object_pairs_hook=Pairs, parse_int=Int, parse_float=Float,
                          parse_constant=no_constant)
    except (ValueError, RecursionError) as e:
        raise Rejected(f"json: {e}") from None


def has_surrogate(s):
    return any(0xD800 <= ord(c) <= 0xDFFF for c in s)


def text_value(v):
    if not isinstance(v, str) or isinstance(v, (Int, Float)):
        raise Rejected("not a string")
    if has_surrogate(v):
        raise Rejected("lone surrogate in a string that is read")
    return v


def number_value(v):
    if not isinstance(v, (Int, Float)):
        raise Rejected("not a number")
    try:
        x = float(v)
    except OverflowError:
        raise Rejected("out of range") from None
    if math.isinf(x):
        raise Rejected("out of range")
    return x


def u32_value(v):
    if isinstance(v, Float):
        number_value(v)  # out of range first, as the JSON reader reports it
        raise Rejected("float for u32")
    if not isinstance(v, Int):
        raise Rejected("not an integer")
    if v == "-0":
        raise KnownDifference("-0 as lockfileVersion")
    n = int(v)
    if not 0 <= n <= U32_MAX:
        raise Rejected("u32 range")
    return n


def optional(rule):
    return lambda v: None if v is None else rule(v)


def map_of(rule):
    def read(v):
        if not isinstance(v, Pairs):
            raise Rejected("not a map")
        out = {}
        for key, value in v:
            text_value(key)
            out[key] = rule(value)  # a later member replaces an earlier one
        return out
    return read


def list_of_text(v):
    if not isinstance(v, list) or isinstance(v, Pairs):
        raise Rejected("not a sequence")
    return [text_value(x) for x in v]


def record(fields, required, shortest=None):
    """fields: (name, rule) in declaration order; `shortest` is the least array length."""
    names = [n for n, _ in fields]
    shortest = len(fields) if shortest is None else shortest

    def read(v):
        out = {}
        if isinstance(v, Pairs):
            for key, value in v:
                text_value(key)
                if key in names:
                    if key in out:
                        raise Rejected("duplicate field")
                    out[key] = dict(fields)[key](value)
            for n in required:
                if n not in out:
                    raise Rejected("missing field")
        elif isinstance(v, list):
            if not shortest <= len(v) <= len(fields):
                raise Rejected("array length")
            for (n, rule), value in zip(fields, v):
                out[n] = rule(value)
        else:
            raise Rejected("not a record")
        return {n: out.get(n) for n in names}
    return read


def boolean(v):
    if v is not True and v is not False:
        raise Rejected("not a boolean")
    return v


NETWORK = record([("outbound", optional(list_of_text))], [])
FILESYSTEM = record([("read", optional(list_of_text)), ("write", optional(list_of_text))], [])
PERMISSIONS = record([("network", optional(NETWORK)), ("filesystem", optional(FILESYSTEM)),
                      ("subprocess", optional(boolean))], [])
_ENTRY = record([("resolved", text_value), ("integrity", text_value), ("permissions", PERMISSIONS),
                ("audit_score", optional(number_value)), ("dependencies", map_of(text_value))],
               ["resolved", "integrity", "permissions"], shortest=4)


def ENTRY(v):  # noqa: N802 - a rule like the others
    e = _ENTRY(v)
    if e["dependencies"] is None:
        e["dependencies"] = {}  # left out: an empty map
    return e


LOCKFILE = record([("lockfileVersion", u32_value), ("skills", map_of(ENTRY))], ["lockfileVersion", "skills"])


def model(text):
    """The lockfile that `text` holds, or Rejected."""
    return LOCKFILE(strict_json(text))


# --- the canonical compact form, from the model ---------------------------------

ESCAPED = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}


def write_string(s):
    out = []
    for c in s:
        if c in ESCAPED:
            out.append(ESCAPED[c])
        elif ord(c) < 0x20:
            out.append("\\u%04x" % ord(c))
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def write_number(x):
    """The shortest digits that read back to x (as repr finds them), laid out by the number rule."""
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    x = abs(x)
    if x == 0:
        return sign + "0.0"
    _, digit_tuple, exponent = Decimal(repr(x)).normalize().as_tuple()
    digits = "".join(map(str, digit_tuple))
    n = len(digits)
    e = n - 1 + exponent
    if e < -5 or e > 15:
        body = digits[0] + ("." + digits[1:] if n > 1 else "") + "e" + ("+" if e > 0 else "-") + str(abs(e))
    elif e < 0:
        body = "0." + "0" * (-e - 1) + digits
    elif e < n - 1:
        body = digits[:e + 1] + "." + digits[e + 1:]
    else:
        body = digits + "0" * (e - n + 1) + ".0"
    return sign + body


def write_list(v):
    return "null" if v is None else "[" + ",".join(write_string(s) for s in v) + "]"


def write_compact(lock, dependency_order):
    def entry(name, e):
        p = e["permissions"]
        net = p["network"]
        fs = p["filesystem"]
        perms = ('{"network":' + ("null" if net is None else '{"outbound":' + write_list(net["outbound"]) + "}")
                 + ',"filesystem":' + ("null" if fs is None else '{"read":' + write_list(fs["read"]) + ',"write":'
                                       + write_list(fs["write"]) + "}")
                 + ',"subprocess":' + {None: "null", True: "true", False: "false"}[p["subprocess"]] + "}")
        deps = e["dependencies"] or {}
        order = dependency_order.get(name, list(deps))
        return (write_string(name) + ':{"resolved":' + write_string(e["resolved"]) + ',"integrity":'
                + write_string(e["integrity"]) + ',"permissions":' + perms + ',"audit_score":'
                + ("null" if e["audit_score"] is None else write_number(e["audit_score"]))
                + ',"dependencies":{' + ",".join(write_string(k) + ":" + write_string(deps[k]) for k in order) + "}}")
    skills = sorted(lock["skills"].items(), key=lambda kv: kv[0].encode())
    return ('{"lockfileVersion":' + str(lock["lockfileVersion"]) + ',"skills":{'
            + ",".join(entry(n, e) for n, e in skills) + "}}")


def dependency_order_of(compact):
    """The order in which the module wrote each skill's dependencies (it is not defined)."""
    doc = json.loads(compact, object_pairs_hook=Pairs)
    skills = dict(doc)["skills"]
    return {name: [k for k, _ in dict(e)["dependencies"]] for name, e in skills}


# --- generating texts ------------------------------------------------------------

CHAR_POOLS = [
    "abcdefghijklmnopqrstuvwxyz0123456789-_./:@",
    ' "\\/\b\f\n\r\t\x00\x01\x1f\x7f',
    "\u00e9\u00fc\u0100\u07ff\u0800\u20ac\uffff\ufeff",
    "\U0001f600\U00010000\U0010ffff",
]


def spell_char(rng, c):
    """One character of a JSON string, plain or escaped."""
    code = ord(c)
    if c in '"\\' or code < 0x20:
        if c in '"\\' and rng.random() < 0.5:
            return "\\" + c
        if code in (8, 9, 10, 12, 13) and rng.random() < 0.5:
            return {8: "\\b", 9: "\\t", 10: "\\n", 12: "\\f", 13: "\\r"}[code]
        return "\\u%04x" % code if rng.random() < 0.5 else "\\u%04X" % code
    if c == "/" and rng.random() < 0.3:
        return "\\/"
    if rng.random() < 0.1:
        if code > 0xFFFF:
            hi = 0xD800 + ((code - 0x10000) >> 10)
            lo = 0xDC00 + ((code - 0x10000) & 0x3FF)
            return "\\u%04x\\u%04x" % (hi, lo)
        return "\\u%04x" % code
    return c


def random_text(rng, max_len=8):
    pool = rng.choice(CHAR_POOLS[:1] * 3 + CHAR_POOLS[1:])
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, max_len)))


def string_token(rng, s):
    body = "".join(spell_char(rng, c) for c in s)
    if rng.random() < 0.002:  # a lone surrogate escape
        body += rng.choice(["\\ud800", "\\udfff", "\\ud83d\\u0041", "\\udc00\\ud800"])
    return '"' + body + '"'


def number_token(rng):
    kind = rng.random()
    if kind < 0.2:
        return str(rng.randint(-1000, 10 ** rng.randint(1, 20)))
    if kind < 0.4:
        return repr(rng.uniform(-2, 2))
    if kind < 0.55:
        m = rng.choice(["1", "2.5", "9.999", "4.9", "1.7976931348623157", "0.1", "123456789012345678901234567890"])
        return m + rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.choice([0, 1, 5, 16, 300, 308, 309, 324, 400]))
    if kind < 0.65:
        return rng.choice(["0", "-0", "0.0", "-0.0", "0e0", "1.0", "100", "1e15", "1e16", "0.00001", "0.000001",
                           "2.5e-7", "-12.5", "0.95", "1E+2", "5e-324", "2e-324", "1e-400"])
    if kind < 0.8:
        return repr(rng.choice([1, -1]) * rng.random() * 10 ** rng.randint(-320, 308))
    # Many digits: rounding beyond 17 significant digits.
    return "0." + "".join(rng.choice("0123456789") for _ in range(rng.randint(15, 40)))


WS = [" ", "\t", "\n", "\r"]


def ws(rng):
    return "".join(rng.choice(WS) for _ in range(rng.choice([0, 0, 0, 1, 2])))


def any_value(rng, depth=0):
    kind = rng.random()
    if depth > 3 or kind < 0.5:
        return rng.choice([lambda: "null", lambda: "true", lambda: "false", lambda: number_token(rng),
                           lambda: string_token(rng, random_text(rng))])()
    if kind < 0.75:
        return "[" + ws(rng) + ",".join(any_value(rng, depth + 1) for _ in range(rng.randint(0, 3))) + ws(rng) + "]"
    return obj(rng, [(random_text(rng, 4), any_value(rng, depth + 1)) for _ in range(rng.randint(0, 3))])


def obj(rng, members):
    parts = [ws(rng) + string_token(rng, k) + ws(rng) + ":" + ws(rng) + v + ws(rng) for k, v in members]
    return "{" + ",".join(parts) + ws(rng) + "}"


def arr(rng, values):
    return "[" + ",".join(ws(rng) + v + ws(rng) for v in values) + ws(rng) + "]"


def record_text(rng, fields, array_len=None):
    """fields: (name, value text or None to leave out) in declaration order."""
    if rng.random() < 0.12:
        values = [v if v is not None else "null" for _, v in fields]
        return arr(rng, values[:array_len] if array_len else values)
    members = [(n, v) for n, v in fields if v is not None]
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        members.append((rng.choice(["x", "extra", "Resolved", "network ", "\u00e9"]), any_value(rng)))
    rng.shuffle(members)
    return obj(rng, members)


def maybe(rng, p, make, null=0.3):
    if rng.random() < p:
        return None
    return "null" if rng.random() < null else make()


def list_text(rng):
    return arr(rng, [string_token(rng, random_text(rng)) for _ in range(rng.randint(0, 3))])


def entry_text(rng):
    perms = record_text(rng, [
        ("network", maybe(rng, 0.4, lambda: record_text(rng, [("outbound", maybe(rng, 0.3, lambda: list_text(rng)))]))),
        ("filesystem", maybe(rng, 0.4, lambda: record_text(rng, [("read", maybe(rng, 0.3, lambda: list_text(rng))),
                                                                 ("write", maybe(rng, 0.3, lambda: list_text(rng)))]))),
        ("subprocess", maybe(rng, 0.4, lambda: rng.choice(["true", "false"]))),
    ])
    deps = maybe(rng, 0.4, lambda: obj(rng, [(random_text(rng, 4), string_token(rng, random_text(rng)))
                                             for _ in range(rng.randint(0, 3))]), null=0.03)
    fields = [("resolved", string_token(rng, random_text(rng))), ("integrity", string_token(rng, random_text(rng))),
              ("permissions", perms), ("audit_score", maybe(rng, 0.3, lambda: number_token(rng))),
              ("dependencies", deps)]
    return record_text(rng, fields, array_len=rng.choice([4, 5]))


def lockfile_text(rng):
    version = rng.choice(["1", "0", "7", "4294967295"] * 20 + ["4294967296", "-1", "1.0", "1e0", "-0", "1e400"])
    skills = obj(rng, [(random_text(rng, 5), entry_text(rng)) for _ in range(rng.randint(0, 4))])
    return ws(rng) + record_text(rng, [("lockfileVersion", version), ("skills", skills)]) + ws(rng)


MUTATION_BYTES = '{}[],:"\\/0123456789.eE-+ntfualsrNIu \n\t\r\x00\x1f\u00e9'


def mutate(rng, text):
    chars = list(text)
    for _ in range(rng.randint(1, 3)):
        pos = rng.randrange(len(chars) + 1)
        roll = rng.random()
        if roll < 0.35 and pos < len(chars):
            del chars[pos:pos + rng.randint(1, 3)]
        elif roll < 0.7:
            chars.insert(pos, rng.choice(MUTATION_BYTES))
        elif pos < len(chars):
            chars[pos] = rng.choice(MUTATION_BYTES)
    return "".join(chars)


# --- the comparison ---------------------------------------------------------------


def module_reads(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    try:
        return read_lockfile(path), None
    except OSError as e:
        assert len(e.args) == 1 and " at line " in e.args[0], e.args
        return None, e.args[0]


def check(path, text, counts):
    try:
        expected = model(text)
    except Rejected as why:
        expected, why_rejected = None, str(why)
    except KnownDifference as why:
        counts[f"known difference: {why}"] += 1
        return
    compact, problem = module_reads(path, text)
    if expected is None:
        assert compact is None, f"accepted a text that json and the schema refuse ({why_rejected}): {text!r}"
        counts["both refuse"] += 1
        return
    assert problem is None, f"refused a text that json and the schema accept ({problem}): {text!r}"
    assert compact == write_compact(expected, dependency_order_of(compact)), text
    # What the module wrote reads back as the same lockfile; so does, for some of the
    # texts (each write is flushed to the device), what write_lockfile stores.
    assert model(compact) == expected
    counts["both accept"] += 1
    if counts["both accept"] % 8 == 0:
        write_lockfile(path, text)
        assert model(read_lockfile(path)) == expected


@pytest.fixture(scope="module")
def counts():
    from collections import Counter
    counter = Counter()
    yield counter
    print("\nlockfile differential:", dict(counter))


@pytest.mark.parametrize("chunk", range(6))
def test_against_json(tmp_path, chunk, counts):
    path = str(tmp_path / "skills.lock")
    per_chunk = CASES // 6
    for i in range(chunk * per_chunk, (chunk + 1) * per_chunk):
        rng = random.Random(SEED * 10000 + i)
        text = lockfile_text(rng)
        if rng.random() < 0.4:
            text = mutate(rng, text)
        try:
            check(path, text, counts)
        except AssertionError as e:
            raise AssertionError(f"case {i}: {e}") from None


# --- fixed texts: the number and string rules at their edges ----------------------

EDGES = [
    "0.95", "1", "100", "0.00001", "0.000001", "1e15", "1e16", "0.00000025", "-12.5", "-0", "-0.0", "5e-324",
    "1.7976931348623157e308", "1.7976931348623158e308", "9007199254740993", "0.1000000000000000055511151231257827",
    "123456789012345678901234567890e-10", "1e-400",
]


@pytest.mark.parametrize("number", EDGES)
def test_number_edges(tmp_path, number, counts):
    text = ('{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{},'
            '"audit_score":%s}}}' % number)
    check(str(tmp_path / "skills.lock"), text, counts)


@pytest.mark.parametrize("number, why", [("1e400", "out of range"), ("-1e400", "out of range"),
                                         ("1" + "0" * 400, "out of range"), ("NaN", "constant"),
                                         ("Infinity", "constant"), ("-Infinity", "constant")])
def test_numbers_json_or_the_schema_refuse(tmp_path, number, why, counts):
    text = ('{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{},'
            '"audit_score":%s}}}' % number)
    with pytest.raises(Rejected, match=why):
        model(text)
    check(str(tmp_path / "skills.lock"), text, counts)


@pytest.mark.parametrize("text, read", [
    # Read strings must be valid Unicode; a skipped value is not read.
    ('{"lockfileVersion":1,"skills":{"\\ud800":{"resolved":"","integrity":"","permissions":{}}}}', False),
    ('{"lockfileVersion":1,"skills":{},"x":"\\ud800"}', True),
    ('{"lockfileVersion":1,"skills":{},"\\udc00":1}', False),
    ('{"lockfileVersion":1,"skills":{"\\ud83d\\ude00":{"resolved":"\\u00e9","integrity":"","permissions":{}}}}', True),
])
def test_surrogates(tmp_path, text, read, counts):
    assert (module_reads(str(tmp_path / "skills.lock"), text)[0] is not None) == read
    check(str(tmp_path / "skills.lock"), text, counts)


@pytest.mark.xfail(strict=True, reason="the lockfile reader takes the integer -0 for a floating-point number and "
                   "refuses it as lockfileVersion (invalid type: floating point `-0.0`, expected u32); json reads 0, "
                   "and an integer written without fraction or exponent is an integer")
def test_minus_zero_version_is_the_integer_zero(tmp_path):
    compact, problem = module_reads(str(tmp_path / "skills.lock"), '{"lockfileVersion":-0,"skills":{}}')
    assert problem is None and compact == '{"lockfileVersion":0,"skills":{}}'
