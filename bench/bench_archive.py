"""Benchmark of extract_tarball against tarfile's extractall and `tar -xzf`.

Prints timings and ratios (peer time / our time; above 1 means faster) for:
  - 2,000 source-like files of 0.2 to 8 KB,
  - four 40 MB text files (also against `tar -xzf` run as a process),
each into a fresh directory and over an existing tree (the same files already
there, as when a skill is installed again), and the peak memory growth while
extracting eight 50 MiB files.

Run: python bench/bench_archive.py   (after pip install .)
"""

import io
import os
import random
import resource
import shutil
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time

import redidod_izir as rz

WORDS = ("self value data result items index count name path config request response error "
         "buffer token parser handler context state cache limit offset").split()
KEYWORDS = "def return if elif else for while with try except import from class yield lambda".split()


def source_text(rng: random.Random, size: int) -> bytes:
    lines = []
    total = 0
    while total < size:
        indent = "    " * rng.randint(0, 3)
        kind = rng.random()
        if kind < 0.15:
            line = f"{indent}def {rng.choice(WORDS)}_{rng.choice(WORDS)}({rng.choice(WORDS)}, {rng.choice(WORDS)}):"
        elif kind < 0.3:
            line = f"{indent}# {' '.join(rng.choice(WORDS) for _ in range(rng.randint(3, 9)))}"
        elif kind < 0.5:
            line = f"{indent}{rng.choice(KEYWORDS)} {rng.choice(WORDS)}.{rng.choice(WORDS)}[{rng.randint(0, 99)}]:"
        else:
            line = (f"{indent}{rng.choice(WORDS)} = {rng.choice(WORDS)}.{rng.choice(WORDS)}"
                    f"({rng.choice(WORDS)}, {rng.randint(0, 9999)})")
        lines.append(line)
        total += len(line) + 1
    return ("\n".join(lines) + "\n").encode()[:size]


def text_file(rng: random.Random, size: int, pool_lines: int = 5000) -> bytes:
    """Large text: about 1 MB of lines drawn from a pool, repeated with random
    rotations (compresses about 4 to 6 times)."""
    pool = [source_text(rng, rng.randint(40, 90)).split(b"\n")[0] + b"\n" for _ in range(pool_lines)]
    base = b"".join(pool[rng.randrange(pool_lines)] for _ in range(16000))
    parts = []
    total = 0
    while total < size:
        offset = rng.randrange(len(base))
        parts.append(base[offset:] + base[:offset])
        total += len(base)
    return b"".join(parts)[:size]


def make_archive(files) -> bytes:
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz", compresslevel=6) as t:
        dirs = set()
        for name, data in files:
            parent = name.rsplit("/", 1)[0]
            if parent not in dirs:
                dirs.add(parent)
                info = tarfile.TarInfo(parent)
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                t.addfile(info)
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def best_time(run, make_dest, repeats):
    """Best of `repeats` runs, each into a directory that make_dest() prepares
    untimed."""
    times = []
    for _ in range(repeats):
        dest = make_dest()
        start = time.perf_counter()
        run(dest)
        times.append(time.perf_counter() - start)
        shutil.rmtree(dest)
    return min(times)


def run_ours(data):
    return lambda dest: rz.extract_tarball(data, dest)


# Extraction filters came with Python 3.11.4 (and 3.8.17, 3.9.17, 3.10.12);
# older interpreters extract without one.
FILTER = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}


def run_tarfile(data):
    def run(dest):
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as t:
            t.extractall(dest, **FILTER)
    return run


def run_tar_process(archive_path):
    def run(dest):
        os.makedirs(dest, exist_ok=True)
        subprocess.run(["tar", "-xzf", archive_path, "-C", dest], check=True)
    return run


def compare(title, data, repeats, work, archive_path=None, existing=False):
    """With `existing`, every run extracts over a tree that an earlier
    extraction of the same archive left in its destination."""
    counter = iter(range(10**9))

    def make_dest():
        dest = os.path.join(work, f"d{next(counter)}")
        if existing:
            rz.extract_tarball(data, dest)
        return dest

    ours = best_time(run_ours(data), make_dest, repeats)
    tarfile_name = "tarfile extractall" + ("(data)" if FILTER else "")
    peers = {tarfile_name: best_time(run_tarfile(data), make_dest, repeats)}
    if archive_path is not None:
        peers["tar -xzf process"] = best_time(run_tar_process(archive_path), make_dest, repeats)
    where = "over an existing tree" if existing else "into a fresh directory"
    print(f"{title}, {where}: archive {len(data) / 1e6:.1f} MB")
    print(f"  extract_tarball          {ours * 1000:9.1f} ms")
    for name, t in peers.items():
        print(f"  {name:24s} {t * 1000:9.1f} ms   ratio {t / ours:5.2f}x")


# Runs in a fresh process: reads the archive, resets the peak resident size
# (VmHWM, through /proc/self/clear_refs), extracts, and reports the peak over
# the resident size before the call. ru_maxrss growth is printed too.
MEMORY_PROBE = textwrap.dedent("""
    import resource, sys
    import redidod_izir as rz
    def status(key):
        for line in open("/proc/self/status"):
            if line.startswith(key + ":"):
                return int(line.split()[1])
    data = open(sys.argv[1], "rb").read()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    base = status("VmRSS")
    maxrss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    written = rz.extract_tarball(data, sys.argv[2])
    maxrss_after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(len(written), status("VmHWM") - base, maxrss_after - maxrss_before)
""")


def memory_probe(archive_path, dest):
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, archive_path, dest], check=True,
                         capture_output=True, text=True, env=os.environ).stdout.split()
    return int(out[0]), int(out[1]) / 1024, int(out[2]) / 1024  # KiB to MiB


def main():
    rng = random.Random(7)
    work = tempfile.mkdtemp(prefix="rz_bench_")
    try:
        small = [(f"pkg/mod{i % 40:02d}/file{i:04d}.py", source_text(rng, rng.randint(200, 8000)))
                 for i in range(2000)]
        data = make_archive(small)
        compare("2,000 source-like files of 0.2-8 KB", data, 7, work)
        compare("2,000 source-like files of 0.2-8 KB", data, 7, work, existing=True)

        big = [(f"pkg/data/text{i}.txt", text_file(rng, 40 * 1000 * 1000)) for i in range(4)]
        data = make_archive(big)
        path = os.path.join(work, "big.tar.gz")
        with open(path, "wb") as f:
            f.write(data)
        compare("four 40 MB text files", data, 3, work, archive_path=path)
        compare("four 40 MB text files", data, 3, work, archive_path=path, existing=True)
        del big, data

        huge = [(f"pkg/data/blob{i}.txt", text_file(rng, 50 * 1024 * 1024)) for i in range(8)]
        data = make_archive(huge)
        del huge
        with open(path, "wb") as f:
            f.write(data)
        count, growth, maxrss_growth = memory_probe(path, os.path.join(work, "mem"))
        print(f"eight 50 MiB files: archive {len(data) / 1e6:.1f} MB, {count} files written")
        print(f"  peak resident memory above the input during the call: {growth:.2f} MiB "
              f"(ru_maxrss growth {maxrss_growth:.2f} MiB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
