"""Speed of read_lockfile and write_lockfile against plain Python and msgspec, and peak memory of read_lockfile.

Run: PYTHONPATH=build python bench/bench_lockfile.py [skills]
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

from redidod_izir import read_lockfile, write_lockfile

SKILLS = int(sys.argv[1]) if len(sys.argv) > 1 else 5000


# --- a generated lockfile -------------------------------------------------------------------------------------

def generate(count, seed=7):
    """A lockfile as the package manager keeps it: indented, skills and dependencies in name order, a few
    members of other tools beside the fields."""
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "data", "web", "pdf", "git", "sql", "image", "docs", "shell"]

    def name():
        return "-".join(rng.choice(words) for _ in range(rng.randint(1, 3))) + "-" + str(rng.randint(0, 99999))

    skills = {}
    while len(skills) < count:
        n = name()
        perms = {}
        if rng.random() < 0.8:
            perms["network"] = {"outbound": [f"api{i}.{rng.choice(words)}.example.com" for i in range(rng.randint(0, 3))]}
        if rng.random() < 0.8:
            perms["filesystem"] = {
                "read": [f"./{rng.choice(words)}/**" for _ in range(rng.randint(0, 3))],
                "write": [f"./out/{rng.choice(words)}" for _ in range(rng.randint(0, 2))] if rng.random() < 0.7 else None,
            }
        if rng.random() < 0.7:
            perms["subprocess"] = rng.random() < 0.5
        entry = {
            "resolved": f"https://registry.example.com/skills/{n}/-/{n}-{rng.randint(0, 9)}.{rng.randint(0, 20)}.{rng.randint(0, 50)}.tgz",
            "integrity": "sha512-" + "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                                            for _ in range(86)) + "==",
            "permissions": perms,
        }
        if rng.random() < 0.9:
            entry["audit_score"] = round(rng.random(), rng.randint(1, 4))
        entry["dependencies"] = dict(sorted(
            (name(), f"^{rng.randint(0, 9)}.{rng.randint(0, 9)}.0") for _ in range(rng.randint(0, 4))))
        # Members of other tools, which the schema drops.
        entry["installedAt"] = "2025-01-%02dT12:00:00Z" % rng.randint(1, 28)
        entry["meta"] = {"tags": [rng.choice(words) for _ in range(2)], "stars": rng.randint(0, 10**4)}
        skills[n] = entry
    skills = dict(sorted(skills.items(), key=lambda item: item[0].encode()))
    return json.dumps({"lockfileVersion": 1, "skills": skills, "generator": {"name": "bench", "seed": seed}},
                      indent=2, ensure_ascii=False) + "\n"


# --- the plain Python equivalent ------------------------------------------------------------------------------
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


# --- timing ---------------------------------------------------------------------------------------------------

def best_of(fn, *args, seconds=2.0, min_runs=5):
    times = []
    deadline = time.perf_counter() + seconds
    while len(times) < min_runs or time.perf_counter() < deadline:
        t0 = time.perf_counter()
        fn(*args)
        times.append(time.perf_counter() - t0)
    return min(times)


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


def main():
    with tempfile.TemporaryDirectory(prefix="bench-lockfile-") as d:
        source = os.path.join(d, "source.lock")
        text = generate(SKILLS)
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        size = os.path.getsize(source)
        print(f"lockfile: {SKILLS} skills, {size / 1e6:.2f} MB")

        expected = read_lockfile(source)
        assert json.loads(python_read(source)) == json.loads(expected)
        assert json.loads(python_read_lenient(source)) == json.loads(expected)
        assert json.loads(msgspec_read(source)) == json.loads(expected)

        ours = best_of(read_lockfile, source)
        py = best_of(python_read, source)
        lenient = best_of(python_read_lenient, source)
        ms = best_of(msgspec_read, source)
        print(f"read_lockfile   {ours * 1e3:8.2f} ms   ({size / ours / 1e6:7.1f} MB/s)")
        print(f"python          {py * 1e3:8.2f} ms   ours is {py / ours:5.1f}x faster")
        print(f"python lenient  {lenient * 1e3:8.2f} ms   ours is {lenient / ours:5.1f}x faster   (repeated fields not refused)")
        print(f"msgspec         {ms * 1e3:8.2f} ms   ours is {ms / ours:5.1f}x faster")

        target = os.path.join(d, "target.lock")
        ours = best_of(write_lockfile, target, text)
        py = best_of(python_write, target, text)
        lenient = best_of(python_write_lenient, target, text)
        ms = best_of(msgspec_write, target, text)
        print(f"write_lockfile  {ours * 1e3:8.2f} ms   (temporary file, fsync, rename in each)")
        print(f"python          {py * 1e3:8.2f} ms   ours is {py / ours:5.1f}x faster")
        print(f"python lenient  {lenient * 1e3:8.2f} ms   ours is {lenient / ours:5.1f}x faster   (repeated fields not refused)")
        print(f"msgspec         {ms * 1e3:8.2f} ms   ours is {ms / ours:5.1f}x faster")

        print(f"peak memory of read_lockfile: {peak_memory_ratio(source):.2f}x the file size")
        big = os.path.join(d, "big.lock")
        with open(big, "w", encoding="utf-8") as f:
            f.write(generate(SKILLS * 10, seed=8))
        print(f"peak memory of read_lockfile ({os.path.getsize(big) / 1e6:.0f} MB file): "
              f"{peak_memory_ratio(big):.2f}x the file size")


if __name__ == "__main__":
    main()
