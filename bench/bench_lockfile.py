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
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "data", "web", "pdf", "git", "sql", "image", "docs", "shell"]

    def name():
        return "-".join(rng.choice(words) for _ in range(rng.randint(1, 3))) + "-" + str(rng.randint(0, 99999))

    skills = {}
    while len(skills) < count:
        n = name()
        perms = {}
        if rng.random() < 0.8:
            perms["network"] = {"outbound": [f"api{i}.{rng.choice(words)}.example.com" for i in range(rng.randint(0, 4))]}
        if rng.random() < 0.8:
            perms["filesystem"] = {
                "read": [f"./{rng.choice(words)}/**" for _ in range(rng.randint(0, 5))],
                "write": [f"./out/{rng.choice(words)}" for _ in range(rng.randint(0, 3))] if rng.random() < 0.7 else None,
            }
        if rng.random() < 0.7:
            perms["subprocess"] = rng.random() < 0.5
        entry = {
            "resolved": f"https://registry.example.com/skills/{n}/-/{n}-{rng.randint(0, 9)}.{rng.randint(0, 20)}.{rng.randint(0, 50)}.tgz",
            "integrity": "sha512-" + "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                                            for _ in range(86)) + "==",
            "permissions": perms,
            "dependencies": {name(): f"^{rng.randint(0, 9)}.{rng.randint(0, 9)}.0" for _ in range(rng.randint(0, 6))},
            "installedAt": "2025-01-%02dT12:00:00Z" % rng.randint(1, 28),
            "meta": {"tags": [rng.choice(words) for _ in range(3)], "stats": {"downloads": rng.randint(0, 10**6)}},
        }
        if rng.random() < 0.9:
            entry["audit_score"] = round(rng.random(), rng.randint(1, 4))
        skills[n] = entry
    return json.dumps({"lockfileVersion": 1, "skills": skills, "generator": {"name": "bench", "seed": seed}},
                      indent=2, ensure_ascii=False)


# --- the plain Python equivalent ------------------------------------------------------------------------------

class SchemaError(ValueError):
    pass


def check_text_list(value):
    if value is None:
        return None
    if not isinstance(value, list) or not all(isinstance(s, str) for s in value):
        raise SchemaError("a sequence of strings expected")
    return value


def check_record(value, fields, required):
    if not isinstance(value, dict):
        raise SchemaError("struct expected")
    for f in required:
        if f not in value:
            raise SchemaError(f"missing field `{f}`")
    return value


def check_permissions(value):
    check_record(value, ("network", "filesystem", "subprocess"), ())
    network = value.get("network")
    if network is not None:
        check_record(network, ("outbound",), ())
        network = {"outbound": check_text_list(network.get("outbound"))}
    filesystem = value.get("filesystem")
    if filesystem is not None:
        check_record(filesystem, ("read", "write"), ())
        filesystem = {"read": check_text_list(filesystem.get("read")), "write": check_text_list(filesystem.get("write"))}
    subprocess_ = value.get("subprocess")
    if subprocess_ is not None and not isinstance(subprocess_, bool):
        raise SchemaError("a boolean expected")
    return {"network": network, "filesystem": filesystem, "subprocess": subprocess_}


def check_lockfile(doc):
    check_record(doc, ("lockfileVersion", "skills"), ("lockfileVersion", "skills"))
    version = doc["lockfileVersion"]
    if not isinstance(version, int) or isinstance(version, bool) or not 0 <= version <= 0xFFFFFFFF:
        raise SchemaError("u32 expected")
    skills = doc["skills"]
    if not isinstance(skills, dict):
        raise SchemaError("a map expected")
    out = {}
    for name in sorted(skills, key=lambda s: s.encode()):
        e = check_record(skills[name], (), ("resolved", "integrity", "permissions"))
        if not isinstance(e["resolved"], str) or not isinstance(e["integrity"], str):
            raise SchemaError("a string expected")
        score = e.get("audit_score")
        if score is not None:
            if isinstance(score, bool) or not isinstance(score, (int, float)):
                raise SchemaError("f64 expected")
            score = float(score)
        deps = e.get("dependencies", {})
        if not isinstance(deps, dict) or not all(isinstance(v, str) for v in deps.values()):
            raise SchemaError("a map of strings expected")
        out[name] = {"resolved": e["resolved"], "integrity": e["integrity"],
                     "permissions": check_permissions(e["permissions"]), "audit_score": score, "dependencies": deps}
    return {"lockfileVersion": version, "skills": out}


def python_read(path):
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
        assert json.loads(msgspec_read(source)) == json.loads(expected)

        ours = best_of(read_lockfile, source)
        py = best_of(python_read, source)
        ms = best_of(msgspec_read, source)
        print(f"read_lockfile   {ours * 1e3:8.2f} ms   ({size / ours / 1e6:7.1f} MB/s)")
        print(f"python          {py * 1e3:8.2f} ms   ours is {py / ours:5.1f}x faster")
        print(f"msgspec         {ms * 1e3:8.2f} ms   ours is {ms / ours:5.1f}x faster")

        target = os.path.join(d, "target.lock")
        ours = best_of(write_lockfile, target, text)
        py = best_of(python_write, target, text)
        ms = best_of(msgspec_write, target, text)
        print(f"write_lockfile  {ours * 1e3:8.2f} ms   (temporary file, fsync, rename in each)")
        print(f"python          {py * 1e3:8.2f} ms   ours is {py / ours:5.1f}x faster")
        print(f"msgspec         {ms * 1e3:8.2f} ms   ours is {ms / ours:5.1f}x faster")

        print(f"peak memory of read_lockfile: {peak_memory_ratio(source):.2f}x the file size")
        big = os.path.join(d, "big.lock")
        with open(big, "w", encoding="utf-8") as f:
            f.write(generate(SKILLS * 10, seed=8))
        print(f"peak memory of read_lockfile ({os.path.getsize(big) / 1e6:.0f} MB file): "
              f"{peak_memory_ratio(big):.2f}x the file size")


if __name__ == "__main__":
    main()
