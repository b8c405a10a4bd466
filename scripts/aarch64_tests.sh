#!/usr/bin/env bash
# The C++ tests of the text scanners and the lockfile reader, built for
# aarch64 and run under emulation: the NEON loops of core/text/block16.h held
# to the same cases, and the rewriter to the same reference model, as on
# x86-64. zig cross-compiles them as static musl programs (no root needed);
# Debian's qemu-aarch64-static runs them.
#
# Usage: bash scripts/aarch64_tests.sh   (in a virtual environment, as root or
#        not; zig's runtime for the target is built into its cache the first
#        time, about a minute, and shared with scripts/wheel.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

cache="${RZ_CACHE:-$HOME/.cache/redidod_izir}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
out=build/aarch64-tests
command -v qemu-aarch64-static >/dev/null || { echo "aarch64_tests.sh: qemu-aarch64-static (Debian's qemu-user-static) is not installed" >&2; exit 1; }

# shellcheck source=scripts/zig.sh
. scripts/zig.sh
zig_install "$(python3 -c 'import sys; print(sys.executable)')" "$cache"
rm -rf "$out" && mkdir -p "$out/obj"
zig_toolchain "$out/bin" aarch64-linux-musl
export CXX="$out/bin/c++" FLAGS="-std=c++20 -O2 -I. -Wall -Wextra"

# A portable build would pass every test without running a NEON loop.
printf '#include "core/text/block16.h"\n#ifndef RZ_BLOCK16_NEON\n#error "the aarch64 build does not take the NEON loops"\n#endif\n' >"$out/neon_check.cc"
# shellcheck disable=SC2086
"$CXX" $FLAGS -c "$out/neon_check.cc" -o "$out/obj/neon_check.o"

# What the tests link: the lockfile reader and what it stands on, and the
# reference model.
sources=(core/lockfile/*.cc core/text/*.cc core/memory/*.cc tests/lockfile_model/*.cc)
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -ec \
  'o="$1/obj/$(echo "$2" | tr / _).o"; $CXX $FLAGS -c "$2" -o "$o"' sh "$out" {}
objects=()
for source in "${sources[@]}"; do objects+=("$out/obj/$(echo "$source" | tr / _).o"); done

passed=0
failed=0
for test_source in tests/cpp/lockfile_*_test.cc tests/cpp/text_*_test.cc; do
  name="$(basename "$test_source" .cc)"
  # shellcheck disable=SC2086
  "$CXX" $FLAGS -static "$test_source" "${objects[@]}" -o "$out/$name"
  echo "== $name (aarch64, emulated)"
  if qemu-aarch64-static "$out/$name"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "aarch64 C++ tests: $passed passed, $failed failed"
[ "$failed" = 0 ]
