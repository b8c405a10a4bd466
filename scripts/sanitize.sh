#!/usr/bin/env bash
# Builds the extension and the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the C++ tests and the pytest suite
# against that build. Leaks are checked in the C++ tests; under the
# interpreter, see below.
set -euo pipefail
cd "$(dirname "$0")/.."

# The active environment's tools (scripts/test.sh installs a recent enough
# CMake there) come before the system's.
python="$(python3 -c 'import sys; print(sys.executable)')"  # the real binary, not a shim script
PATH="$("$python" -c 'import sysconfig; print(sysconfig.get_path("scripts"))'):$PATH"
export PATH

cmake -S . -B build/asan -G Ninja -DRZ_BUILD_TESTS=ON -DRZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython_EXECUTABLE="$python" >/dev/null
cmake --build build/asan --parallel 2

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ASAN_OPTIONS="detect_leaks=1" ctest --test-dir build/asan --output-on-failure

# Under the interpreter, leak detection stays off: CPython keeps objects alive
# until exit by design, and every allocation stack passes through it, so no
# suppression can tell its leaks from ours. Leaks of the module's own objects
# are caught by the reference-count tests of the suite, and native leaks by
# the C++ tests above and the fuzz targets.
# libstdc++ is preloaded too, so that the sanitizer can intercept C++ throws.
libasan="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
LD_PRELOAD="$libasan" PYTHONMALLOC=malloc \
  ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1" \
  RZ_FAULT_PROBE_DIR="$PWD/build/asan" PYTHONPATH="$PWD/build/asan" \
  "$python" -m pytest -q -p no:cacheprovider tests
