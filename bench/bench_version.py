"""Benchmark: resolve_version against semantic_version and semver.

Over 10,000 generated versions (releases, pre-releases and build metadata
mixed) and three ranges, times:
  ours      resolve_version(texts, range)
  sv        semantic_version.SimpleSpec(range).select(parsed)  (versions parsed beforehand)
  sv+parse  the same, parsing the texts inside the timed call
  semver    semver.Version.parse per text and Version.match per comparator,
            keeping the highest match
and prints each timing and the ratio of ours to each peer.

Usage: python bench/bench_version.py   (after pip install .; needs semantic-version and semver)
"""

import random
import time

import semantic_version
import semver

from redidod_izir import resolve_version

COUNT = 10_000
REPEAT = 7

# Range as written for us, as semantic_version's SimpleSpec reads it, and as
# semver comparators (semver has no caret or tilde).
RANGES = [
    ("^1.2", "^1.2", [">=1.2.0", "<2.0.0"]),
    (">=1.0.0-alpha, <2.0.0", ">=1.0.0-alpha,<2.0.0", [">=1.0.0-alpha", "<2.0.0"]),
    ("~0.3.1", "~0.3.1", [">=0.3.1", "<0.4.0"]),
]


def generate(count, seed=20240611):
    rng = random.Random(seed)
    pre_tags = ["alpha", "beta", "rc", "dev", "pre"]
    out = []
    for _ in range(count):
        text = f"{rng.choice([0, 0, 1, 1, 1, 2, 3])}.{rng.randrange(12)}.{rng.randrange(30)}"
        kind = rng.random()
        if kind < 0.25:
            text += f"-{rng.choice(pre_tags)}.{rng.randrange(20)}"
        elif kind < 0.35:
            text += f"-{rng.choice(pre_tags)}"
        if rng.random() < 0.2:
            text += f"+build.{rng.randrange(1000)}.{rng.choice(['linux', 'x86-64', '0a1'])}"
        out.append(text)
    return out


def best_of(fn):
    best = float("inf")
    result = None
    for _ in range(REPEAT):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def semver_select(texts, comparators):
    best = None
    for text in texts:
        version = semver.Version.parse(text)
        if all(version.match(c) for c in comparators) and (best is None or version > best):
            best = version
    return best


def main():
    texts = generate(COUNT)
    parsed = [semantic_version.Version(t) for t in texts]
    print(f"{COUNT} versions; best of {REPEAT} runs; ratio = peer time / our time")
    print(f"{'range':<24}{'ours':>10}{'sv':>10}{'sv+parse':>11}{'semver':>10}"
          f"{'x sv':>8}{'x sv+p':>8}{'x semver':>10}  selected")
    for ours_range, sv_range, semver_comparators in RANGES:
        t_ours, got = best_of(lambda: resolve_version(texts, ours_range))
        t_sv, sv_got = best_of(lambda: semantic_version.SimpleSpec(sv_range).select(parsed))
        t_svp, _ = best_of(lambda: semantic_version.SimpleSpec(sv_range).select(
            [semantic_version.Version(t) for t in texts]))
        t_semver, semver_got = best_of(lambda: semver_select(texts, semver_comparators))
        print(f"{ours_range:<24}{t_ours * 1e3:>8.2f}ms{t_sv * 1e3:>8.2f}ms{t_svp * 1e3:>9.2f}ms"
              f"{t_semver * 1e3:>8.2f}ms{t_sv / t_ours:>7.0f}x{t_svp / t_ours:>7.0f}x{t_semver / t_ours:>9.0f}x"
              f"  {got} (sv {sv_got}, semver {semver_got})")


if __name__ == "__main__":
    main()
