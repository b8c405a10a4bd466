"""Benchmark: verify_integrity against hashlib.sha512 plus base64.

Times the check of 64 MiB of random bytes against its integrity string:
  ours     verify_integrity(data, expected)
  hashlib  "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode() == expected
and prints each timing, the throughput and the speed ratio (peer time / our time).

Usage: python bench/bench_integrity.py   (after pip install .)
"""

import base64
import hashlib
import os
import time

from redidod_izir import verify_integrity

SIZE = 64 * 1024 * 1024
REPEAT = 9


def best_of(fn):
    best = float("inf")
    for _ in range(REPEAT):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def with_hashlib(data, expected):
    computed = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
    if computed != expected:
        raise ValueError(f"SHA-512 mismatch: expected {expected}, got {computed}")
    return computed


def main():
    data = os.urandom(SIZE)
    expected = with_hashlib(data, "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode())
    assert verify_integrity(data, expected) == expected
    # Interleave the two so that frequency changes hit both alike.
    t_ours = t_peer = float("inf")
    for _ in range(3):
        t_ours = min(t_ours, best_of(lambda: verify_integrity(data, expected)))
        t_peer = min(t_peer, best_of(lambda: with_hashlib(data, expected)))
    mib = SIZE / (1024 * 1024)
    print(f"{mib:.0f} MiB, best of {3 * REPEAT} runs")
    print(f"ours     {t_ours * 1e3:8.2f} ms  {mib / t_ours:7.1f} MiB/s")
    print(f"hashlib  {t_peer * 1e3:8.2f} ms  {mib / t_peer:7.1f} MiB/s")
    print(f"speed ratio ours/hashlib: {t_peer / t_ours:.3f}x")


if __name__ == "__main__":
    main()
