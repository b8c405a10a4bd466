"""Speed of read_lockfile and write_lockfile against Python peers, msgspec and orjson, and peak memory of
read_lockfile. Every peer runs in this process, in turns with ours; each figure is the best of its turns.
First a table of read_lockfile on the same records written in five shapes (canonical compact, with a member
of another tool per skill, skills in reverse order, scores with 17 digits, and all of these at once in random
order with json.dumps spacing): MB/s and the ratio to each peer, one row per shape.

Run: python bench/bench_lockfile.py [skills] [--shapes]   (after pip install .; needs msgspec and orjson)
     --shapes: only that table
"""
import json
import os
import random
import subprocess
import sys
import tempfile
import time
from typing import Annotated, Optional

import msgspec
import orjson

from redidod_izir import read_lockfile, write_lockfile

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
SKILLS = int(ARGS[0]) if ARGS else 5000
WORDS = ["alpha", "beta", "gamma", "delta", "data", "web", "pdf", "git", "sql", "image", "docs", "shell"]


# --- generated lockfiles --------------------------------------------------------------------------------------

def integrity(rng):
    return "sha512-" + "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                               for _ in range(86)) + "=="


def new_skill_name(rng, taken):
    """A skill name of the form word-word-number that is not in `taken`."""
    while True:
        n = f"{rng.choice(WORDS)}-{rng.choice(WORDS)}-{rng.randint(0, 999999)}"
        if n not in taken:
            return n


def generate_plain(count, seed=11):
    """The reference shape: per skill a resolved URL, a sha512 integrity string, permissions with 0-3 outbound
    domains, two read globs, a write glob on every other skill, subprocess true or false, a random audit_score,
    0-4 dependencies and one unknown member holding a small nested value. Compact, skills in name order."""
    rng = random.Random(seed)
    skills = {}
    while len(skills) < count:
        n = new_skill_name(rng, skills)
        i = len(skills)
        filesystem = {"read": [f"./{rng.choice(WORDS)}/**", f"./{rng.choice(WORDS)}/*.md"]}
        if i % 2 == 0:
            filesystem["write"] = [f"./out/{rng.choice(WORDS)}/**"]
        skills[n] = {
            "resolved": f"https://registry.example.com/{n}/-/{n}-{rng.randint(0, 9)}.{rng.randint(0, 20)}.0.tgz",
            "integrity": integrity(rng),
            "permissions": {
                "network": {"outbound": [f"api.{rng.choice(WORDS)}.example.com" for _ in range(rng.randint(0, 3))]},
                "filesystem": filesystem,
                "subprocess": rng.random() < 0.5,
            },
            "audit_score": rng.random(),
            "dependencies": {f"{rng.choice(WORDS)}-{rng.randint(0, 999)}": f"^{rng.randint(0, 9)}.{rng.randint(0, 9)}.0"
                             for _ in range(rng.randint(0, 4))},
            "x-meta": {"source": rng.choice(WORDS), "pins": [rng.randint(0, 99), rng.random() < 0.5]},
        }
    skills = dict(sorted(skills.items(), key=lambda item: item[0].encode()))
    return json.dumps({"lockfileVersion": 1, "skills": skills}, separators=(",", ":"), ensure_ascii=False)


def generate_tools(count, seed=7):
    """A second shape: indented, optional groups often left out, short rounded scores, dependencies in name
    order and a few members of other tools beside the fields."""
    rng = random.Random(seed)

    def name():
        return "-".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))) + "-" + str(rng.randint(0, 99999))

    skills = {}
    while len(skills) < count:
        n = name()
        perms = {}
        if rng.random() < 0.8:
            perms["network"] = {"outbound": [f"api{i}.{rng.choice(WORDS)}.example.com" for i in range(rng.randint(0, 3))]}
        if rng.random() < 0.8:
            perms["filesystem"] = {
                "read": [f"./{rng.choice(WORDS)}/**" for _ in range(rng.randint(0, 3))],
                "write": [f"./out/{rng.choice(WORDS)}" for _ in range(rng.randint(0, 2))] if rng.random() < 0.7 else None,
            }
        if rng.random() < 0.7:
            perms["subprocess"] = rng.random() < 0.5
        entry = {
            "resolved": f"https://registry.example.com/skills/{n}/-/{n}-{rng.randint(0, 9)}.{rng.randint(0, 20)}.{rng.randint(0, 50)}.tgz",
            "integrity": integrity(rng),
            "permissions": perms,
        }
        if rng.random() < 0.9:
            entry["audit_score"] = round(rng.random(), rng.randint(1, 4))
        entry["dependencies"] = dict(sorted(
            (name(), f"^{rng.randint(0, 9)}.{rng.randint(0, 9)}.0") for _ in range(rng.randint(0, 4))))
        entry["installedAt"] = "2025-01-%02dT12:00:00Z" % rng.randint(1, 28)
        entry["meta"] = {"tags": [rng.choice(WORDS) for _ in range(2)], "stars": rng.randint(0, 10**4)}
        skills[n] = entry
    skills = dict(sorted(skills.items(), key=lambda item: item[0].encode()))
    return json.dumps({"lockfileVersion": 1, "skills": skills, "generator": {"name": "bench", "seed": seed}},
                      indent=2, ensure_ascii=False) + "\n"


# --- the shapes of one lockfile ---------------------------------------------------------------------------------
#
# One set of records written five ways, each changing something from the canonical compact text that
# read_lockfile returns, so that the cost of every way a person or another tool may write a lockfile shows
# on its own row.

def shape_records(count, seed=5):
    """Records in canonical form (every field, in declaration order), skills in byte order of their names:
    per skill a resolved URL, a sha512 integrity string, 0-3 outbound domains, two read globs, a write glob on
    every other skill, subprocess true or false, an audit score of two decimals and 0-4 dependencies (in name
    order, as the module writes them)."""
    rng = random.Random(seed)
    skills = {}
    while len(skills) < count:
        n = new_skill_name(rng, skills)
        skills[n] = {
            "resolved": f"https://registry.example.com/{n}/-/{n}-{rng.randint(0, 9)}.{rng.randint(0, 20)}.0.tgz",
            "integrity": integrity(rng),
            "permissions": {
                "network": {"outbound": [f"api.{rng.choice(WORDS)}.example.com" for _ in range(rng.randint(0, 3))]},
                "filesystem": {"read": [f"./{rng.choice(WORDS)}/**", f"./{rng.choice(WORDS)}/*.md"],
                               "write": [f"./out/{rng.choice(WORDS)}/**"] if len(skills) % 2 == 0 else None},
                "subprocess": rng.random() < 0.5,
            },
            "audit_score": rng.randint(0, 100) / 100,
            "dependencies": dict(sorted(
                (f"{rng.choice(WORDS)}-{rng.randint(0, 999)}", f"^{rng.randint(0, 9)}.{rng.randint(0, 9)}.0")
                for _ in range(rng.randint(0, 4)))),
        }
    return dict(sorted(skills.items(), key=lambda item: item[0].encode()))


def unknown_member(rng):
    """What another tool keeps beside the fields: arrays and objects nested three levels deep."""
    return {"source": rng.choice(WORDS), "pins": [rng.randint(0, 99), rng.random() < 0.5, None],
            "history": [{"at": rng.randint(1, 28), "by": [rng.choice(WORDS)]}]}


def dump(value, item_sep=",", key_sep=":", number=repr):
    """JSON text of `value` with the given separators, floats written by `number`."""
    if isinstance(value, dict):
        return "{" + item_sep.join(json.dumps(k) + key_sep + dump(v, item_sep, key_sep, number)
                                   for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + item_sep.join(dump(v, item_sep, key_sep, number) for v in value) + "]"
    if isinstance(value, float):
        return number(value)
    return json.dumps(value, ensure_ascii=False)


def generate_shapes(count, seed=5):
    """(label, text) for each shape of the same records."""
    skills = shape_records(count, seed)
    rng = random.Random(seed + 1)
    extra = {name: unknown_member(rng) for name in skills}
    names = list(skills)
    rng.shuffle(names)

    def text(order=None, unknown=False, spacing=(",", ":"), number=repr):
        order = list(skills) if order is None else order
        entries = {n: dict(skills[n], **({"x-tool": extra[n]} if unknown else {})) for n in order}
        return dump({"lockfileVersion": 1, "skills": entries}, *spacing, number=number)

    def digits17(x):
        return format(x, ".17g") if x not in (0.0, 1.0) else repr(x)

    return [
        ("canonical compact", text()),
        ("+ an unknown member per skill (nested)", text(unknown=True)),
        ("skills in reverse order", text(order=list(skills)[::-1])),
        ("audit_score with 17 significant digits", text(number=digits17)),
        ("all at once, random order, json.dumps spacing",
         text(order=names, unknown=True, spacing=(", ", ": "), number=digits17)),
    ]


# --- the lean Python peer -------------------------------------------------------------------------------------
#
# json.loads, type checks of lockfileVersion, resolved and integrity, the canonical dict rebuilt with the skills
# sorted by their UTF-8 bytes, json.dumps. Nothing else is checked.

def lean_canonical(doc):
    version = doc["lockfileVersion"]
    if not isinstance(version, int) or isinstance(version, bool) or not 0 <= version <= 0xFFFFFFFF:
        raise ValueError("invalid value, expected u32")
    skills = doc["skills"]
    out = {}
    for name in sorted(skills, key=lambda s: s.encode()):
        e = skills[name]
        resolved, integrity_ = e["resolved"], e["integrity"]
        if not isinstance(resolved, str) or not isinstance(integrity_, str):
            raise ValueError("invalid type, expected a string")
        p = e["permissions"]
        network, filesystem = p.get("network"), p.get("filesystem")
        score = e.get("audit_score")
        out[name] = {
            "resolved": resolved,
            "integrity": integrity_,
            "permissions": {
                "network": None if network is None else {"outbound": network.get("outbound")},
                "filesystem": None if filesystem is None else {"read": filesystem.get("read"),
                                                               "write": filesystem.get("write")},
                "subprocess": p.get("subprocess"),
            },
            "audit_score": None if score is None else float(score),
            "dependencies": e.get("dependencies", {}),
        }
    return {"lockfileVersion": version, "skills": out}


def lean_read(path):
    with open(path, encoding="utf-8") as f:
        doc = json.loads(f.read())
    return json.dumps(lean_canonical(doc), separators=(",", ":"), ensure_ascii=False)


def orjson_read(path):
    with open(path, "rb") as f:
        data = f.read()
    return orjson.dumps(orjson.loads(data))


# --- the plain Python equivalent with every check ------------------------------------------------------------------------------
#
# json.load, the schema checks in Python, json.dumps. The checks are those of the schema: records in object or
# array form, required fields, a repeated field name refused (which needs the members in text order, so objects
# are loaded as lists of pairs), maps where a repeated name replaces the earlier one, the value types and ranges.
# python_read_lenient is the same with a plain json.load, which lets a repeated field pass silently; it is shown
# beside it to make the cost of that check visible.

class SchemaError(ValueError):
    pass


class Members(list):
    """A JSON object as read: its (name, value) members in text order, repeated names included."""
    __slots__ = ()


def record(value, fields, required, name, optional_tail=0):
    """The fields of a record given in object or array form, as a dict (fields left out are missing)."""
    if isinstance(value, Members):
        out = {}
        for key, item in value:
            if key in fields:
                if key in out:
                    raise SchemaError(f"duplicate field `{key}`")
                out[key] = item
        for field in required:
            if field not in out:
                raise SchemaError(f"missing field `{field}`")
        return out
    if isinstance(value, dict):  # the lenient load
        for field in required:
            if field not in value:
                raise SchemaError(f"missing field `{field}`")
        return value
    if isinstance(value, list):
        if len(value) < len(fields) - optional_tail:
            raise SchemaError(f"invalid length {len(value)}, expected struct {name}")
        if len(value) > len(fields):
            raise SchemaError("trailing characters")
        return dict(zip(fields, value))
    raise SchemaError(f"invalid type, expected struct {name}")


def name_map(value):
    if isinstance(value, Members):
        return dict(value)  # a repeated name replaces the earlier one
    if isinstance(value, dict):
        return value
    raise SchemaError("invalid type, expected a map")


def text_list(value):
    if value is None:
        return None
    if not isinstance(value, list) or isinstance(value, Members) or not all(isinstance(s, str) for s in value):
        raise SchemaError("invalid type, expected a sequence of strings")
    return value


def check_permissions(value):
    perms = record(value, ("network", "filesystem", "subprocess"), (), "Permissions")
    network = perms.get("network")
    if network is not None:
        network = {"outbound": text_list(record(network, ("outbound",), (), "NetworkPermissions").get("outbound"))}
    filesystem = perms.get("filesystem")
    if filesystem is not None:
        fs = record(filesystem, ("read", "write"), (), "FilesystemPermissions")
        filesystem = {"read": text_list(fs.get("read")), "write": text_list(fs.get("write"))}
    subprocess_ = perms.get("subprocess")
    if subprocess_ is not None and not isinstance(subprocess_, bool):
        raise SchemaError("invalid type, expected a boolean")
    return {"network": network, "filesystem": filesystem, "subprocess": subprocess_}


ENTRY_FIELDS = ("resolved", "integrity", "permissions", "audit_score", "dependencies")


def check_lockfile(doc):
    top = record(doc, ("lockfileVersion", "skills"), ("lockfileVersion", "skills"), "Lockfile")
    version = top["lockfileVersion"]
    if not isinstance(version, int) or isinstance(version, bool) or not 0 <= version <= 0xFFFFFFFF:
        raise SchemaError("invalid value, expected u32")
    skills = name_map(top["skills"])
    out = {}
    for name in sorted(skills, key=lambda s: s.encode()):
        e = record(skills[name], ENTRY_FIELDS, ("resolved", "integrity", "permissions"), "LockEntry", optional_tail=1)
        if not isinstance(e["resolved"], str) or not isinstance(e["integrity"], str):
            raise SchemaError("invalid type, expected a string")
        score = e.get("audit_score")
        if score is not None:
            if isinstance(score, bool) or not isinstance(score, (int, float)):
                raise SchemaError("invalid type, expected f64")
            score = float(score)
        deps = e.get("dependencies")
        deps = {} if deps is None and "dependencies" not in e else name_map(deps)
        if not all(isinstance(v, str) for v in deps.values()):
            raise SchemaError("invalid type, expected a string")
        out[name] = {"resolved": e["resolved"], "integrity": e["integrity"],
                     "permissions": check_permissions(e["permissions"]), "audit_score": score, "dependencies": deps}
    return {"lockfileVersion": version, "skills": out}


def python_read(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f, object_pairs_hook=Members)
    return json.dumps(check_lockfile(doc), separators=(",", ":"), ensure_ascii=False)


def python_read_lenient(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    return json.dumps(check_lockfile(doc), separators=(",", ":"), ensure_ascii=False)


def safe_write(path, text):
    directory = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(dir=directory, prefix=".lock.")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def python_write(path, text):
    doc = check_lockfile(json.loads(text, object_pairs_hook=Members))
    safe_write(path, json.dumps(doc, indent=2, ensure_ascii=False) + "\n")


def python_write_lenient(path, text):
    doc = check_lockfile(json.loads(text))
    safe_write(path, json.dumps(doc, indent=2, ensure_ascii=False) + "\n")


# --- msgspec into typed structs -------------------------------------------------------------------------------

class NetworkPermissions(msgspec.Struct):
    outbound: Optional[list[str]] = None


class FilesystemPermissions(msgspec.Struct):
    read: Optional[list[str]] = None
    write: Optional[list[str]] = None


class Permissions(msgspec.Struct):
    network: Optional[NetworkPermissions] = None
    filesystem: Optional[FilesystemPermissions] = None
    subprocess: Optional[bool] = None


class LockEntry(msgspec.Struct):
    resolved: str
    integrity: str
    permissions: Permissions
    audit_score: Optional[float] = None
    dependencies: dict[str, str] = {}


class Lockfile(msgspec.Struct):
    lockfileVersion: Annotated[int, msgspec.Meta(ge=0, le=0xFFFFFFFF)]  # noqa: N815 - the stored name
    skills: dict[str, LockEntry]


DECODER = msgspec.json.Decoder(Lockfile)
ENCODER = msgspec.json.Encoder(order="deterministic")


def msgspec_read(path):
    with open(path, "rb") as f:
        data = f.read()
    return ENCODER.encode(DECODER.decode(data)).decode()


def msgspec_write(path, text):
    data = ENCODER.encode(DECODER.decode(text))
    safe_write(path, msgspec.json.format(data, indent=2).decode() + "\n")



def lean_write(path, text):
    safe_write(path, json.dumps(lean_canonical(json.loads(text)), indent=2, ensure_ascii=False) + "\n")


# --- timing ---------------------------------------------------------------------------------------------------

def best_in_turns(fns, args, seconds=3.0, min_turns=7, calls=1):
    """The best time of one call of each of `fns` (the mean over `calls` calls in a row), the functions taking
    turns so that a busy moment of the machine falls on all of them alike."""
    best = [float("inf")] * len(fns)
    deadline = time.perf_counter() + seconds
    turns = 0
    while turns < min_turns or time.perf_counter() < deadline:
        for k, fn in enumerate(fns):
            t0 = time.perf_counter()
            for _ in range(calls):
                fn(*args)
            best[k] = min(best[k], (time.perf_counter() - t0) / calls)
        turns += 1
    return best


def report(title, size, names, times):
    ours = times[0]
    print(f"  {title:<16} {ours * 1e3:8.3f} ms  {size / ours / 1e6:7.0f} MB/s")
    for name, t in zip(names[1:], times[1:]):
        print(f"    {name:<40} {t * 1e3:8.3f} ms   ours {t / ours:5.2f}x faster")


def peak_memory_ratio(path):
    """Peak RSS growth of one read_lockfile call in a fresh interpreter, as a multiple of the file size.

    VmHWM (the high-water mark of this process's own memory) is used rather than ru_maxrss, which
    a child inherits from its parent across exec.
    """
    code = (
        "import sys\n"
        "from redidod_izir import read_lockfile\n"
        "def hwm():\n"
        "    return next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmHWM:'))\n"
        "before = hwm()\n"
        "text = read_lockfile(sys.argv[1])\n"
        "print((hwm() - before) * 1024)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True)
    return int(out.stdout) / os.path.getsize(path)


READ_PEERS = [
    ("lean Python (json + type checks + sort)", lean_read),
    ("Python with every schema check", python_read),
    ("Python, repeated fields not refused", python_read_lenient),
    ("msgspec typed decode + encode", msgspec_read),
    ("orjson loads + dumps, no checks", orjson_read),
]
WRITE_PEERS = [
    ("lean Python + safe write", lean_write),
    ("Python with every check + safe write", python_write),
    ("msgspec typed + safe write", msgspec_write),
]


def bench_shape(d, label, text, many_calls):
    source = os.path.join(d, label + ".lock")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    size = os.path.getsize(source)
    expected = read_lockfile(source)
    for _, fn in READ_PEERS:
        if fn is not orjson_read:  # keeps the unknown members and the source's field order
            assert json.loads(fn(source)) == json.loads(expected), fn.__name__

    print(f"{label}: {size / 1e6:.2f} MB")
    times = best_in_turns([read_lockfile] + [fn for _, fn in READ_PEERS], (source,))
    report("read_lockfile", size, ["ours"] + [n for n, _ in READ_PEERS], times)

    target = os.path.join(d, label + ".target.lock")
    times = best_in_turns([write_lockfile] + [fn for _, fn in WRITE_PEERS], (target, text))
    report("write_lockfile", size, ["ours"] + [n for n, _ in WRITE_PEERS], times)

    # Every file is rewritten in place (reserved, written, cut, flushed): a file with a second hard link
    # costs what the lone file above costs; both in turns.
    linked = os.path.join(d, label + ".linked.lock")
    write_lockfile(linked, text)
    os.link(linked, linked + ".2")
    lone, in_place = best_in_turns([write_lockfile, lambda _, t: write_lockfile(linked, t)], (target, text))
    assert os.stat(linked).st_nlink == 2
    print(f"    {'a hard-linked file':<40} {in_place * 1e3:8.3f} ms   "
          f"{lone / in_place:5.2f}x the speed of the lone file")
    return source


SHAPE_PEERS = [("lean Python", lean_read), ("msgspec", msgspec_read), ("orjson", orjson_read)]


def bench_shapes(d):
    """read_lockfile on each shape of the same records: MB/s and the ratios to the three peers."""
    print(f"read_lockfile by shape, {SKILLS} skills (ratios are peer time / our time):")
    print(f"  {'shape':<48} {'MB':>5} {'MB/s':>7}" + "".join(f" {'x ' + n:>13}" for n, _ in SHAPE_PEERS))
    for k, (label, text) in enumerate(generate_shapes(SKILLS)):
        path = os.path.join(d, f"shape-{k}.lock")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        size = os.path.getsize(path)
        expected = read_lockfile(path)
        # Every shape holds the same records, so every one reads as the canonical text.
        assert expected == canonical if k else expected == text, label
        canonical = expected
        for _, fn in SHAPE_PEERS[:2]:  # orjson keeps what the schema drops
            assert json.loads(fn(path)) == json.loads(expected), fn.__name__
        times = best_in_turns([read_lockfile] + [fn for _, fn in SHAPE_PEERS], (path,))
        print(f"  {label:<48} {size / 1e6:5.2f} {size / times[0] / 1e6:7.0f}"
              + "".join(f" {t / times[0]:13.2f}" for t in times[1:]))


def main():
    with tempfile.TemporaryDirectory(prefix="bench-lockfile-") as d:
        print(f"{SKILLS} skills, times are the best of turns; ratios are peer time / our time")
        bench_shapes(d)
        if "--shapes" in sys.argv:
            return
        source = bench_shape(d, "reference shape", generate_plain(SKILLS), True)

        small = os.path.join(d, "small.lock")
        with open(small, "w", encoding="utf-8") as f:
            f.write(generate_plain(20, seed=12))
        size = os.path.getsize(small)
        print(f"reference shape, 20 skills ({size / 1e3:.1f} KB), mean of 200 calls in a row:")
        times = best_in_turns([read_lockfile] + [fn for _, fn in READ_PEERS], (small,), calls=200)
        report("read_lockfile", size, ["ours"] + [n for n, _ in READ_PEERS], times)

        bench_shape(d, "tools shape", generate_tools(SKILLS), False)

        print(f"peak memory of read_lockfile: {peak_memory_ratio(source):.2f}x the file size")
        big = os.path.join(d, "big.lock")
        with open(big, "w", encoding="utf-8") as f:
            f.write(generate_plain(SKILLS * 10, seed=8))
        print(f"peak memory of read_lockfile ({os.path.getsize(big) / 1e6:.0f} MB file): "
              f"{peak_memory_ratio(big):.2f}x the file size")


if __name__ == "__main__":
    main()
