#!/usr/bin/env bash
# Builds every libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time over a scratch
# copy of its committed corpus (fuzz/corpus/<target>). Fails on any finding.
#
# Usage: bash scripts/fuzz.sh [seconds per target, default 180]
#        bash scripts/fuzz.sh --update-corpus [seconds per target, default 180]
#
# With --update-corpus, what each run adds to coverage is merged back into
# fuzz/corpus/<target> (libFuzzer's -merge=1 keeps only inputs that reach
# something new, so the corpus stays small), ready to be committed: the next
# run then starts where this one ended.
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
if [ "${1:-}" = "--update-corpus" ]; then
  update=1
  shift
fi
seconds="${1:-180}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DRZ_BUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j2

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
passed=0
failed=0
for target in build/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  work="build/fuzz/corpus-$name"
  rm -rf "$work" && mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "== fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
      -artifact_prefix="build/fuzz/$name-" -print_final_stats=1 "$work" 2>"build/fuzz/$name.log"; then
    status=1
    failed=$((failed + 1))
    echo "!! $name found a problem:"; tail -n 60 "build/fuzz/$name.log"
  else
    passed=$((passed + 1))
    if [ "$update" = 1 ]; then
      mkdir -p "fuzz/corpus/$name"
      before="$(find "fuzz/corpus/$name" -type f | wc -l)"
      "$target" -merge=1 -rss_limit_mb=2048 -timeout=20 \
        "fuzz/corpus/$name" "$work" 2>"build/fuzz/$name-merge.log"
      after="$(find "fuzz/corpus/$name" -type f | wc -l)"
      echo "   $name corpus: $before -> $after inputs ($(du -sk "fuzz/corpus/$name" | cut -f1) KiB)"
    fi
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "build/fuzz/$name.log" | sed "s/^/   $name /" || true
done
echo "fuzz: $passed passed, $failed failed"
exit "$status"
