#!/usr/bin/env bash
# Runs release wheels inside the kind of system each one claims to serve.
#
#   bash scripts/test_systems.sh [WHEEL...]
#
# Builds (once; cached under $RZ_CACHE/test-systems, RZ_CACHE defaulting to
# ${XDG_CACHE_HOME:-~/.cache}/redidod_izir) two test systems:
#   debian11  a Debian 11 (bullseye) root made by debootstrap: glibc 2.31, no
#             libcrypto 3, no ISA-L, with a CPython built inside it;
#   musl      a CPython built with Debian's musl-gcc (packages musl,
#             musl-tools) against a static zlib, running on musl.
# Both CPythons come from the upstream tarball of Debian's python3.11 source
# package, zlib from Debian's zlib source package (scripts/debian_source.sh).
# Then each WHEEL goes to the system its tag names (manylinux: debian11,
# musllinux: musl): a fresh virtual environment of that system's CPython,
# pytest (and numpy on debian11) fetched from PyPI by this machine's pip for
# that system's tags (so neither CPython needs ssl), the wheel installed with
# --only-binary :all:, then the example and the pytest suite. One result line
# per wheel; any failure fails the script. From nothing the two systems take
# about twelve minutes on two cores; the tests then about a minute and a half.
# Needs root (debootstrap, chroot, mounts in a private mount namespace).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root="$PWD"

PYTHON_DEBIAN_VERSION=3.11.2-6+deb12u8
PYTHON_UPSTREAM_VERSION=3.11.2
ZLIB_DEBIAN_VERSION=1:1.2.13.dfsg-1
DEBIAN11_PACKAGES=build-essential,zlib1g-dev,libffi-dev,binutils

[ "$(id -u)" = 0 ] || { echo "test_systems.sh: run as root (debootstrap, chroot)" >&2; exit 1; }
missing=()
for need in debootstrap:debootstrap musl-gcc:musl-tools dpkg-source:dpkg-dev bzip2:bzip2 xz:xz-utils unshare:util-linux \
    /usr/include/linux/limits.h:linux-libc-dev /usr/share/keyrings/debian-archive-keyring.gpg:debian-archive-keyring; do
  if [ "${need:0:1}" = / ]; then [ -e "${need%%:*}" ] || missing+=("${need##*:}")
  else command -v "${need%%:*}" >/dev/null || missing+=("${need##*:}"); fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" musl >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" musl >/dev/null; }
fi

# shellcheck source=scripts/debian_source.sh
. scripts/debian_source.sh
cache="${RZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/redidod_izir}/test-systems"
mkdir -p "$cache/downloads"
python="$(python3 -c 'import sys; print(sys.executable)')"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
started=$SECONDS
say() { printf '[%3ds] %s\n' $((SECONDS - started)) "$*" >&2; }
quiet() {
  local log="$1"; shift
  "$@" >"$log" 2>&1 || { tail -n 60 "$log" >&2; echo "test_systems.sh: failed (log: $log)" >&2; exit 1; }
}

# The upstream tarball of a Debian source package (CPython, zlib).
source_tarball() {
  local package="$1" debian_version="$2"
  local dir="$cache/downloads/$package-${debian_version#*:}"
  if [ ! -e "$dir/${package}_${debian_version#*:}.dsc" ]; then
    say "downloading Debian's $package $debian_version source package"
    rm -rf "$dir.tmp"
    debian_source_fetch "$cache" "$package" "$debian_version" "$dir.tmp"
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
  fi
  local upstream="${debian_version#*:}"
  ls "$dir/${package}_${upstream%-*}".orig.tar.*[!c]
}

# Runs a command in the Debian 11 root, in a mount namespace of its own:
# /proc, /dev, and the checkout's parent (read-only, so that the tests find
# what lies beside the checkout) at $debian11_share, mounted there only. The
# parent goes to a place of its own, whatever its path outside: /tmp or /
# mounted over the root's own would hide or shadow the system.
debian11_share=/mnt/checkout-parent
in_debian11() {
  unshare --mount --propagation private sh -ec '
    system="$1" share="$2" inside="$3"; shift 3
    mount -t proc proc "$system/proc"
    mount --bind /dev "$system/dev"
    mkdir -p "$system$inside"
    mount --bind "$share" "$system$inside"
    mount -o remount,bind,ro "$system$inside"
    exec chroot "$system" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@"' \
    sh "$debian11" "$(dirname "$root")" "$debian11_share" "$@"
}

# --- Debian 11 ---------------------------------------------------------------
debian11="$cache/debian11-python$PYTHON_UPSTREAM_VERSION"
if [ ! -e "$debian11/.complete" ]; then
  tarball="$(source_tarball python3.11 "$PYTHON_DEBIAN_VERSION")"
  if [ ! -e "$debian11/.debootstrapped" ]; then
    rm -rf "$debian11"
    say "debootstrap bullseye (Debian 11)"
    quiet "$cache/debootstrap.log" debootstrap --variant=minbase --include="$DEBIAN11_PACKAGES" bullseye "$debian11" \
      "$(debian_source_mirror)"
    rm -f "$debian11"/var/cache/apt/archives/*.deb
    touch "$debian11/.debootstrapped"
  fi
  say "CPython $PYTHON_UPSTREAM_VERSION inside Debian 11"
  rm -rf "$debian11/build" "$debian11/opt/python"
  mkdir -p "$debian11/build"
  tar -xf "$tarball" -C "$debian11/build" --strip-components=1
  quiet "$cache/debian11-python.log" in_debian11 sh -ec "cd /build && ./configure --prefix=/opt/python --with-ensurepip=install
    make -j$jobs && make install"
  rm -rf "$debian11/build"
  touch "$debian11/.complete"
fi

# --- musl --------------------------------------------------------------------
musl="$cache/musl-python$PYTHON_UPSTREAM_VERSION"
if [ ! -e "$musl/.complete" ]; then
  tarball="$(source_tarball python3.11 "$PYTHON_DEBIAN_VERSION")"
  zlib_tarball="$(source_tarball zlib "$ZLIB_DEBIAN_VERSION")"
  rm -rf "$musl" "$cache/musl-build"
  mkdir -p "$cache/musl-build/zlib" "$cache/musl-build/python" "$musl/bin" "$musl/kernel-headers"
  # musl's headers come without the kernel's; Debian's (linux-libc-dev) go
  # after them, those directories alone.
  headers="$musl/kernel-headers"
  ln -s /usr/include/linux "$headers/linux"
  ln -s /usr/include/asm-generic "$headers/asm-generic"
  ln -s "/usr/include/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/asm" "$headers/asm"
  # The compiler (kept with the CPython, whose sysconfig names it): musl-gcc
  # with those headers, telling the target's own multiarch name rather than
  # the host compiler's.
  printf '#!/bin/sh\ncase "$*" in -print-multiarch | --print-multiarch) echo x86_64-linux-musl; exit 0 ;; esac\nexec musl-gcc -idirafter "%s" "$@"\n' \
    "$headers" >"$musl/bin/musl-cc"
  chmod +x "$musl/bin/musl-cc"
  say "static zlib for musl"
  tar -xf "$zlib_tarball" -C "$cache/musl-build/zlib" --strip-components=1
  (cd "$cache/musl-build/zlib" && quiet "$cache/musl-zlib.log" env CC="$musl/bin/musl-cc" CFLAGS="-O2 -fPIC" \
    sh -ec "./configure --static --prefix=$musl/zlib && make -j$jobs libz.a && make install")
  say "CPython $PYTHON_UPSTREAM_VERSION with musl-gcc"
  tar -xf "$tarball" -C "$cache/musl-build/python" --strip-components=1
  (cd "$cache/musl-build/python" && quiet "$cache/musl-python.log" env -u PYTHONPATH \
    CC="$musl/bin/musl-cc" CPPFLAGS="-I$musl/zlib/include" LDFLAGS="-L$musl/zlib/lib" \
    sh -ec "./configure --prefix=$musl --with-ensurepip=install && make -j$jobs && make install")
  rm -rf "$cache/musl-build"
  "$musl/bin/python3" -c 'import zlib' || { echo "test_systems.sh: the musl CPython has no zlib" >&2; exit 1; }
  touch "$musl/.complete"
fi
musl_loader="$(readelf -l "$musl/bin/python3" | sed -n 's/.*interpreter: \(.*\)\]/\1/p')"
case "$musl_loader" in *ld-musl-*) ;; *) echo "test_systems.sh: $musl/bin/python3 does not run on musl ($musl_loader)" >&2; exit 1 ;; esac

[ "$#" -gt 0 ] || { echo "test systems ready: $debian11 (Debian 11), $musl (musl)"; exit 0; }

# --- the wheels --------------------------------------------------------------
# The test dependencies from PyPI for one system's tags (pip download takes
# each platform tag literally: every one the system accepts is named), into
# DIR: pytest, and numpy when asked (the one test using it skips without it).
fetch_test_deps() {
  local dir="$1" packages="$2"; shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  local tags=(--only-binary :all: --python-version "${PYTHON_UPSTREAM_VERSION%.*}" --implementation cp
    --abi "cp$(echo "${PYTHON_UPSTREAM_VERSION%.*}" | tr -d .)" "$@")
  # shellcheck disable=SC2086
  "$python" -m pip download --quiet --dest "$dir" "${tags[@]}" $packages 2>&1 | grep -v '^WARNING: Location' >&2 || true
  ls "$dir"/pytest-*.whl >/dev/null
}

results=()
failures=0
for wheel in "$@"; do
  wheel="$(readlink -f "$wheel")"
  case "$(basename "$wheel")" in
    *manylinux*) system=debian11 ;;
    *musllinux*) system=musl ;;
    *) echo "test_systems.sh: no test system for $(basename "$wheel")" >&2; exit 1 ;;
  esac
  say "$(basename "$wheel") on $system"
  run="$cache/run-$system"
  rm -rf "$run" && mkdir -p "$run"
  case "$system" in
    debian11)
      glibc_tags=(--platform manylinux2014_x86_64)
      for minor in $(seq 17 31); do glibc_tags+=(--platform "manylinux_2_${minor}_x86_64"); done
      fetch_test_deps "$run/deps" "pytest numpy" "${glibc_tags[@]}"
      rm -rf "$debian11/tmp/rz-run" && mkdir -p "$debian11/tmp/rz-run"
      cp -r "$run/deps" "$debian11/tmp/rz-run/deps" && cp "$wheel" "$debian11/tmp/rz-run/"
      runner=(in_debian11)
      python_in=/opt/python/bin/python3
      place=/tmp/rz-run
      tree="$debian11_share/$(basename "$root")"
      libc="glibc $(in_debian11 /usr/bin/ldd --version | sed -n '1s/.* //p')"
      ;;
    musl)
      # Not numpy: its musllinux wheel dies of a segmentation fault in its own
      # import on this CPython, with this module never loaded.
      fetch_test_deps "$run/deps" pytest --platform musllinux_1_2_x86_64 --platform musllinux_1_1_x86_64
      cp "$wheel" "$run/"
      runner=(env -i PATH=/usr/bin:/bin HOME="$HOME" LANG=C.UTF-8)
      python_in="$musl/bin/python3"
      place="$run"
      tree="$root"
      libc="musl $("$musl_loader" 2>&1 | sed -n 's/^Version //p' || true)"
      ;;
  esac
  log="$run/test.log"
  # In the system: a fresh environment, the wheel as users get it (no
  # build), the example, then the suite from the checkout (the fault probe
  # is built for this machine only, so it is left out).
  if "${runner[@]}" sh -ec '
      python="$1" place="$2" wheel="$3" tree="$4"
      "$python" -m venv "$place/venv"
      "$place/venv/bin/python" -m pip install --quiet --no-index --find-links "$place/deps" "$place"/deps/*.whl
      "$place/venv/bin/python" -m pip install --quiet --only-binary :all: --no-index "$place/$wheel"
      cd "$tree"
      PYTHONDONTWRITEBYTECODE=1 "$place/venv/bin/python" examples/quickstart.py
      PYTHONDONTWRITEBYTECODE=1 RZ_FAULT_PROBE_DIR=/nonexistent "$place/venv/bin/python" -m pytest -q -p no:cacheprovider \
        --basetemp "$place/pytest-tmp" tests
    ' sh "$python_in" "$place" "$(basename "$wheel")" "$tree" >"$log" 2>&1; then
    outcome="$(tail -n1 "$log")"
  else
    cat "$log"
    outcome="FAILED: $(tail -n1 "$log")"
    failures=$((failures + 1))
  fi
  # What the suite wrote (over a gigabyte) goes; the log stays.
  rm -rf "$run/pytest-tmp" "$debian11/tmp/rz-run"
  results+=("$system ($libc, CPython $PYTHON_UPSTREAM_VERSION): $(basename "$wheel"): $outcome")
done
printf '  %s\n' "${results[@]}"
[ "$failures" = 0 ] || { echo "$failures failure(s) in the test systems" >&2; exit 1; }
