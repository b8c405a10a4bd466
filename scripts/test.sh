#!/usr/bin/env bash
# Builds and runs every test: the C++ tests of core/, then the module as
# users get it (pip install .) under pytest.
# Run it inside a virtual environment: it installs what the tests need (a
# CMake new enough for abi3, ninja, pytest, mypy, numpy) into that
# environment and uses those tools, whatever the system has.
set -euo pipefail
cd "$(dirname "$0")/.."

python="$(python3 -c 'import sys; print(sys.executable)')"
managed="$("$python" -c 'import os, sys, sysconfig
print(int(sys.prefix == sys.base_prefix and os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED"))))')"
if [ "$managed" = 1 ]; then
  echo "scripts/test.sh: $python is the system's own Python; activate a virtual environment first (see the README's Quick start)" >&2
  exit 2
fi
"$python" -m pip install --quiet "cmake>=3.26" ninja pytest mypy numpy
# The environment's own tools come first, so an older system cmake is never used.
PATH="$("$python" -c 'import sysconfig; print(sysconfig.get_path("scripts"))'):$PATH"
export PATH
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

# nm (binutils) reads the module's exported symbols in one test; g++ brings it
# along, and the test skips where it is missing.
if ! command -v nm >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y -qq binutils >/dev/null || { apt-get update -qq && apt-get install -y -qq binutils >/dev/null; } || true
fi

# Every warning is an error here: the tree builds clean and stays so.
cmake -S . -B build/tests -G Ninja -DRZ_BUILD_TESTS=ON -DRZ_WARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython_EXECUTABLE="$python" >/dev/null
cmake --build build/tests
ctest --test-dir build/tests --output-on-failure

SKBUILD_CMAKE_DEFINE="RZ_WARNINGS_AS_ERRORS=ON" "$python" -m pip install --quiet .
# The test-only fault probe is loaded from the test build; the module under
# test is the installed one.
RZ_FAULT_PROBE_DIR="$PWD/build/tests" "$python" -m pytest -q tests
