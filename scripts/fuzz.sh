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
#
# The lockfile target is built twice: as the module is, and with the text
# scanners' vector-unit loops off (RZ_PORTABLE_SCAN), so that the portable
# eight-byte loops other machines take meet the same differential against the
# reference model on this one. Both share the lockfile corpus.
#
# RZ_FUZZ_JOBS=N runs N targets at a time (default 1): each target is one
# process on one core, for the same number of seconds either way.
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
CC=clang CXX=clang++ cmake -S . -B build/fuzz-portable -G Ninja -DRZ_BUILD_FUZZ=ON -DRZ_PORTABLE_SCAN=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz-portable -j2 --target lockfile_fuzz
cp build/fuzz-portable/lockfile_fuzz build/fuzz/lockfile_portable_fuzz

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
jobs="${RZ_FUZZ_JOBS:-1}"

# The committed corpus of a target: a variant build shares its target's.
corpus_of() { echo "fuzz/corpus/${1%_portable}"; }

# One target's run, its outcome in build/fuzz/NAME.status.
fuzz_one() {
  local target="$1" name="$2"
  local work="build/fuzz/corpus-$name" corpus
  corpus="$(corpus_of "$name")"
  rm -rf "$work" && mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  local status=0
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="build/fuzz/$name-" -print_final_stats=1 "$work" 2>"build/fuzz/$name.log" || status=1
  echo "$status" >"build/fuzz/$name.status"
}

targets=(build/fuzz/*_fuzz)
running=0
for target in "${targets[@]}"; do
  name="$(basename "$target" _fuzz)"
  rm -f "build/fuzz/$name.status"
  echo "== fuzzing $name for ${seconds}s"
  fuzz_one "$target" "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
passed=0
failed=0
for target in "${targets[@]}"; do
  name="$(basename "$target" _fuzz)"
  work="build/fuzz/corpus-$name"
  if [ "$(cat "build/fuzz/$name.status" 2>/dev/null)" != 0 ]; then
    status=1
    failed=$((failed + 1))
    echo "!! $name found a problem:"; tail -n 60 "build/fuzz/$name.log"
  else
    passed=$((passed + 1))
    if [ "$update" = 1 ]; then
      corpus="$(corpus_of "$name")"
      mkdir -p "$corpus"
      before="$(find "$corpus" -type f | wc -l)"
      "$target" -merge=1 -rss_limit_mb=2048 -timeout=20 \
        "$corpus" "$work" 2>"build/fuzz/$name-merge.log"
      after="$(find "$corpus" -type f | wc -l)"
      echo "   $name corpus: $before -> $after inputs ($(du -sk "$corpus" | cut -f1) KiB)"
    fi
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "build/fuzz/$name.log" | sed "s/^/   $name /" || true
done
echo "fuzz: $passed passed, $failed failed"
exit "$status"
