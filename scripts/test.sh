#!/usr/bin/env bash
# Builds and runs every test: the C++ tests of core/, then the module as
# users get it (pip install .) under pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/tests -G Ninja -DRZ_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tests
ctest --test-dir build/tests --output-on-failure

python3 -m pip install --quiet .
# The test-only fault probe is loaded from the test build; the module under
# test is the installed one.
RZ_FAULT_PROBE_DIR="$PWD/build/tests" python3 -m pytest -q tests
