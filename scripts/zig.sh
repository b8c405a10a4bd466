# Sourced by the release and test-system scripts: the one pin of zig (the
# PyPI package ziglang, by version and wheel hash) and compiler wrappers for
# a zig target. Each wrapper folder belongs to one build at a time.
#
#   zig_install PYTHON CACHE    installs the pinned ziglang into PYTHON's
#                               environment; sets ZIG to its zig binary and
#                               keeps zig's cache (the C libraries and
#                               runtimes it builds per target) under CACHE,
#                               which several builds may share.
#   zig_toolchain DIR TARGET [FLAG...]
#                               writes cc, c++, ar and ranlib to DIR: zig for
#                               TARGET at the base instruction set of its
#                               architecture, with the FLAGs after the
#                               target's.

ZIGLANG_VERSION=0.17.1
ZIGLANG_SHA256=ea6cc5d87b033cf0aedfbc8f9549a908cae6c50ac31f1698188fa48a74524b54

zig_install() {
  local python="$1" cache="$2"
  "$python" -m pip install --quiet --require-hashes -r /dev/stdin <<EOF
ziglang==$ZIGLANG_VERSION --hash=sha256:$ZIGLANG_SHA256
EOF
  ZIG="$("$python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')"
  [ "$("$ZIG" version)" = "$ZIGLANG_VERSION" ] || { echo "zig: $("$ZIG" version), expected $ZIGLANG_VERSION" >&2; return 1; }
  export ZIG_GLOBAL_CACHE_DIR="$cache/zig-$ZIGLANG_VERSION" ZIG_LOCAL_CACHE_DIR="$cache/zig-$ZIGLANG_VERSION"
}

zig_toolchain() {
  local dir="$1" target="$2"; shift 2
  mkdir -p "$dir"
  for tool in cc c++; do
    printf '#!/bin/sh\nexec "%s" %s -target %s -mcpu=baseline %s "$@"\n' "$ZIG" "$tool" "$target" "$*" >"$dir/$tool"
  done
  for tool in ar ranlib; do printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$ZIG" "$tool" >"$dir/$tool"; done
  chmod +x "$dir"/*
}
