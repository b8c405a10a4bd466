#!/usr/bin/env bash
# Runs release wheels inside the kind of system each one claims to serve.
#
#   bash scripts/test_systems.sh [--system NAME]... [WHEEL...]
#
# The systems, each built once and cached under $RZ_CACHE/test-systems
# (RZ_CACHE defaulting to ${XDG_CACHE_HOME:-~/.cache}/redidod_izir):
#   debian11    x86-64, glibc 2.31: a Debian 11 (bullseye) root made by
#               debootstrap (no libcrypto 3, no ISA-L), with a CPython built
#               inside it;
#   musl        x86-64, musl: a CPython built with Debian's musl-gcc (packages
#               musl, musl-tools) against a static zlib, run on this machine
#               by Debian's musl loader;
#   sid         x86-64: a Debian unstable root made by debootstrap, with
#               Debian's own CPython 3.14 and 3.15;
#   arm64       aarch64, glibc 2.36, emulated: a Debian 12 (bookworm) arm64
#               root made by debootstrap --foreign and finished by its second
#               stage under qemu-aarch64 (qemu-user-static, registered with
#               binfmt_misc), with Debian's CPython 3.11: the oldest arm64
#               Debian whose CPython is 3.10 or newer (Debian 11's is 3.9);
#   musl-arm64  aarch64, musl, emulated: a CPython cross-built by zig for
#               aarch64-linux-musl (linked as PIE) against a static zlib, run
#               in the arm64 root by Debian's musl loader there.
# The CPythons built here come from the upstream tarball of Debian's
# python3.11 source package, zlib from Debian's zlib source package
# (scripts/debian_source.sh), zig from its pin (scripts/zig.sh).
#
# Each WHEEL goes to every system its tag names: manylinux x86_64 to debian11
# and sid (each of its CPythons), musllinux x86_64 to musl, manylinux aarch64
# to arm64, musllinux aarch64 to musl-arm64; --system NAME (repeatable) keeps
# to the systems named. There: a fresh virtual environment of the system's
# CPython, the test dependencies fetched from PyPI by this machine's pip for
# the system's tags (so no CPython here needs ssl), the wheel installed with
# --only-binary :all: from no index, then the example and the pytest suite.
# One result line per run; any failure fails the script. With no WHEEL the
# systems (those named, or all) are only built.
#
# Several runs may go side by side: each system is built under a lock of its
# own, each run works in a folder of its own. From nothing the five systems
# take about twelve minutes on two cores in two runs side by side (the
# emulated second stage and the CPython builds most of it); each suite then
# takes one to two minutes, or six to nine under emulation.
# Needs root (debootstrap, chroot, mounts in a private mount namespace,
# binfmt_misc).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root="$PWD"

PYTHON_DEBIAN_VERSION=3.11.2-6+deb12u8
PYTHON_UPSTREAM_VERSION=3.11.2
ZLIB_DEBIAN_VERSION=1:1.2.13.dfsg-1
DEBIAN11_PACKAGES=build-essential,zlib1g-dev,libffi-dev,libsqlite3-dev,binutils
SID_PYTHONS=(3.14 3.15)
ALL_SYSTEMS=(debian11 musl sid arm64 musl-arm64)

systems=()
wheels=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --system)
      [[ " ${ALL_SYSTEMS[*]} " == *" ${2:-} "* ]] || { echo "test_systems.sh: no system '${2:-}' (${ALL_SYSTEMS[*]})" >&2; exit 2; }
      systems+=("$2"); shift 2 ;;
    -*) echo "test_systems.sh: unknown option $1" >&2; exit 2 ;;
    *) wheels+=("$(readlink -f "$1")"); shift ;;
  esac
done
[ "${#systems[@]}" -gt 0 ] || systems=("${ALL_SYSTEMS[@]}")
wanted() { [[ " ${systems[*]} " == *" $1 "* ]]; }

[ "$(id -u)" = 0 ] || { echo "test_systems.sh: run as root (debootstrap, chroot)" >&2; exit 1; }
missing=()
for need in debootstrap:debootstrap musl-gcc:musl-tools dpkg-source:dpkg-dev bzip2:bzip2 xz:xz-utils \
    unshare:util-linux flock:util-linux qemu-aarch64-static:qemu-user-static \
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
# shellcheck source=scripts/zig.sh
. scripts/zig.sh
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
# Runs a command holding the lock NAME, which other runs of this script share.
locked() {
  local name="$1"; shift
  (flock 9 && "$@") 9>"$cache/$name.lock"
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

# Runs a command in the system root SYSTEM, in a mount namespace of its own:
# the root bound onto itself (so that its / is a mount point, which the suite
# can make private in a namespace of its own), /proc, /dev, the checkout's
# parent (read-only, so that the tests find what lies beside the checkout) at
# $share, mounted there only, and each --bind SOURCE:TARGET given before the
# command. The parent goes to a place of its own, whatever its path outside:
# /tmp or / mounted over the root's own would hide or shadow the system.
share=/mnt/checkout-parent
in_root() {
  local system="$1"; shift
  local binds=()
  while [ "${1:-}" = --bind ]; do binds+=("$2"); shift 2; done
  unshare --mount --propagation private sh -ec '
    system="$1" outside="$2" inside="$3" count="$4"; shift 4
    mount --bind "$system" "$system"
    mount -t proc proc "$system/proc"
    mount --bind /dev "$system/dev"
    mkdir -p "$system$inside"
    mount --bind "$outside" "$system$inside"
    mount -o remount,bind,ro "$system$inside"
    while [ "$count" -gt 0 ]; do
      mkdir -p "$system${1#*:}"
      mount --bind "${1%%:*}" "$system${1#*:}"
      count=$((count - 1)); shift
    done
    exec chroot "$system" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@"' \
    sh "$system" "$(dirname "$root")" "$share" "${#binds[@]}" "${binds[@]}" "$@"
}

# A root made by debootstrap into DIR (SUITE, then debootstrap's options).
debootstrap_root() {
  local dir="$1" suite="$2"; shift 2
  rm -rf "$dir"
  say "debootstrap $suite into $(basename "$dir")"
  quiet "$dir.debootstrap.log" debootstrap --variant=minbase "$@" "$suite" "$dir" "$(debian_source_mirror)"
}

# qemu-aarch64 registered with binfmt_misc as Debian's qemu-user-static
# describes it (its binfmt.d file), with the flag that opens the emulator at
# registration (F), so that it runs aarch64 programs inside any root.
register_qemu() {
  local conf=/usr/lib/binfmt.d/qemu-aarch64.conf
  [ -e /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    [ -r "$conf" ] || { echo "test_systems.sh: $conf is missing (package qemu-user-static)" >&2; exit 1; }
    local line
    line="$(grep -v '^#' "$conf" | head -n1)"
    case "${line##*:}" in *F*) ;; *) line="${line}F" ;; esac
    printf '%s' "$line" >/proc/sys/fs/binfmt_misc/register
  fi
  grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 ||
    { echo "test_systems.sh: the qemu-aarch64 binfmt_misc entry is disabled" >&2; exit 1; }
}

# --- debian11 ----------------------------------------------------------------
debian11="$cache/debian11-python$PYTHON_UPSTREAM_VERSION"
# The root's markers hold its package list, so a root cached by a run with
# another list (one CPython's modules depend on) is made anew.
build_debian11() {
  [ "$(cat "$debian11/.complete" 2>/dev/null)" != "$DEBIAN11_PACKAGES" ] || return 0
  local tarball
  tarball="$(locked downloads source_tarball python3.11 "$PYTHON_DEBIAN_VERSION")"
  if [ "$(cat "$debian11/.debootstrapped" 2>/dev/null)" != "$DEBIAN11_PACKAGES" ]; then
    debootstrap_root "$debian11" bullseye --include="$DEBIAN11_PACKAGES"
    rm -f "$debian11"/var/cache/apt/archives/*.deb
    echo "$DEBIAN11_PACKAGES" >"$debian11/.debootstrapped"
  fi
  say "CPython $PYTHON_UPSTREAM_VERSION inside Debian 11"
  rm -rf "$debian11/build" "$debian11/opt/python"
  mkdir -p "$debian11/build"
  tar -xf "$tarball" -C "$debian11/build" --strip-components=1
  quiet "$cache/debian11-python.log" in_root "$debian11" sh -ec "cd /build && ./configure --prefix=/opt/python --with-ensurepip=install
    make -j$jobs && make install"
  rm -rf "$debian11/build"
  echo "$DEBIAN11_PACKAGES" >"$debian11/.complete"
}

# --- musl --------------------------------------------------------------------
musl="$cache/musl-python$PYTHON_UPSTREAM_VERSION"
build_musl() {
  if [ ! -e "$musl/.complete" ]; then
    local tarball zlib_tarball headers
    tarball="$(locked downloads source_tarball python3.11 "$PYTHON_DEBIAN_VERSION")"
    zlib_tarball="$(locked downloads source_tarball zlib "$ZLIB_DEBIAN_VERSION")"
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
  local loader
  loader="$(musl_loader)"
  case "$loader" in *ld-musl-*) ;; *) echo "test_systems.sh: $musl/bin/python3 does not run on musl ($loader)" >&2; exit 1 ;; esac
}
musl_loader() { readelf -l "$musl/bin/python3" | sed -n 's/.*interpreter: \(.*\)\]/\1/p'; }

# --- sid ---------------------------------------------------------------------
# Debian unstable moves: the root is made once and kept; remove it to take
# newer CPythons.
sid="$cache/sid"
build_sid() {
  [ ! -e "$sid/.complete" ] || return 0
  local includes=binutils version
  for version in "${SID_PYTHONS[@]}"; do includes+=",python$version-venv,libpython$version-testsuite"; done
  debootstrap_root "$sid" sid --include="$includes"
  rm -f "$sid"/var/cache/apt/archives/*.deb
  touch "$sid/.complete"
}

# --- arm64 -------------------------------------------------------------------
arm64="$cache/arm64-bookworm"
build_arm64() {
  register_qemu
  [ ! -e "$arm64/.complete" ] || return 0
  debootstrap_root "$arm64" bookworm --arch=arm64 --foreign --include=python3-venv,libpython3.11-testsuite,musl,binutils
  say "the arm64 root's second stage, under qemu-aarch64"
  quiet "$arm64.second-stage.log" unshare --mount --propagation private chroot "$arm64" /debootstrap/debootstrap --second-stage
  rm -f "$arm64"/var/cache/apt/archives/*.deb
  touch "$arm64/.complete"
}

# --- musl-arm64 --------------------------------------------------------------
# Installed under /opt/python-musl, where it is mounted in the arm64 root.
musl_arm64="$cache/musl-arm64-python$PYTHON_UPSTREAM_VERSION"
musl_arm64_prefix=/opt/python-musl
build_musl_arm64() {
  [ ! -e "$musl_arm64/.complete" ] || return 0
  # The cross build runs this version's own setup steps with a CPython of the
  # same version on this machine: the musl one above.
  locked system-musl build_musl
  local tarball zlib_tarball build="$cache/musl-arm64-build"
  tarball="$(locked downloads source_tarball python3.11 "$PYTHON_DEBIAN_VERSION")"
  zlib_tarball="$(locked downloads source_tarball zlib "$ZLIB_DEBIAN_VERSION")"
  rm -rf "$musl_arm64" "$build"
  mkdir -p "$build/zlib" "$build/python" "$build/tools"
  "$python" -m venv "$build/tools/venv"
  zig_install "$build/tools/venv/bin/python" "$(dirname "$cache")"
  # Linked against musl's shared C library (zig links it statically unless
  # told), so that the interpreter can load extension modules.
  zig_toolchain "$build/tools" aarch64-linux-musl -dynamic
  local cc="$build/tools/cc"
  say "static zlib for aarch64 musl"
  tar -xf "$zlib_tarball" -C "$build/zlib" --strip-components=1
  (cd "$build/zlib" && quiet "$cache/musl-arm64-zlib.log" env CC="$cc" AR="$build/tools/ar" RANLIB="$build/tools/ranlib" \
    CFLAGS="-O2 -fPIC" sh -ec "./configure --static --prefix=$build/zlib-out && make -j$jobs libz.a && make install")
  say "CPython $PYTHON_UPSTREAM_VERSION cross-built for aarch64 musl"
  tar -xf "$tarball" -C "$build/python" --strip-components=1
  # What configure cannot find out by running programs for another machine,
  # and what zig's newer musl declares that the root's musl 1.2.3 lacks:
  # preadv2, pwritev2, and crypt (Debian's musl leaves it out; so goes the
  # crypt module).
  printf '%s\n' ac_cv_file__dev_ptmx=yes ac_cv_file__dev_ptc=no ac_cv_func_preadv2=no ac_cv_func_pwritev2=no \
    py_cv_module__crypt=n/a >"$build/config.site"
  # The interpreter is linked as PIE: zig's stub C library gives its data
  # objects one address, so the copy relocations of a fixed-address program
  # would merge stdin, stdout and the rest into one object. The flags go to
  # configure alone (the _NODIST ones to the interpreter alone), not to the
  # environment, where the extension builds would add them to their links.
  local configure=(./configure --build=x86_64-linux-gnu --host=aarch64-linux-musl --with-build-python="$musl/bin/python3"
    --prefix="$musl_arm64_prefix" --with-ensurepip=no --enable-ipv6
    CC="$cc" AR="$build/tools/ar" RANLIB="$build/tools/ranlib" READELF="$(command -v readelf)"
    CPPFLAGS="-I$build/zlib-out/include" LDFLAGS="-L$build/zlib-out/lib"
    CFLAGS_NODIST="-fPIE -Wno-error=date-time" LINKFORSHARED="-Xlinker -export-dynamic -pie")
  (cd "$build/python" && export CONFIG_SITE="$build/config.site" && unset PYTHONPATH &&
    quiet "$cache/musl-arm64-configure.log" "${configure[@]}" &&
    quiet "$cache/musl-arm64-make.log" make -j"$jobs" &&
    quiet "$cache/musl-arm64-install.log" make install DESTDIR="$musl_arm64/root")
  # Every C library symbol the interpreter and its modules need must be in
  # the root's musl: zig's declares more, and a missing one fails only when
  # the program is loaded.
  local installed="$musl_arm64/root$musl_arm64_prefix" missing
  missing="$(
    dynamic_symbols() { readelf --dyn-syms -W "$@" 2>/dev/null | awk -v want="$want" \
      '$5 != "LOCAL" && ($7 == "UND") == (want == "undefined") && !(want == "undefined" && $5 == "WEAK") {
        sub(/@.*/, "", $8); if ($8 != "") print $8 }'; }
    want=undefined dynamic_symbols "$installed/bin/python3" "$installed"/lib/python3*/lib-dynload/*.so | sort -u >"$build/needed"
    want=defined dynamic_symbols "$installed/bin/python3" "$arm64/usr/lib/aarch64-linux-musl/libc.so" | sort -u >"$build/offered"
    comm -23 "$build/needed" "$build/offered")"
  [ -z "$missing" ] || { echo "test_systems.sh: the root's musl lacks: $missing" >&2; exit 1; }
  # The modules pip and the suite need (ctypes, lzma and the rest that need
  # libraries not built here are left out, as on the x86-64 musl CPython).
  in_root "$arm64" --bind "$installed:$musl_arm64_prefix" "$musl_arm64_prefix/bin/python3" -c \
    'import zlib, _socket, select, _posixsubprocess, math, _struct, binascii, fcntl, mmap, resource, _json, _pickle' ||
    { echo "test_systems.sh: the aarch64 musl CPython lacks modules (log: $cache/musl-arm64-make.log)" >&2; exit 1; }
  rm -rf "$build"
  touch "$musl_arm64/.complete"
}

build_system() {
  case "$1" in
    debian11) locked system-debian11 build_debian11 ;;
    musl) locked system-musl build_musl ;;
    sid) locked system-sid build_sid ;;
    arm64) locked system-arm64 build_arm64 ;;
    musl-arm64) locked system-arm64 build_arm64 && locked system-musl-arm64 build_musl_arm64 ;;
  esac
}

# The systems a wheel serves, by its tag.
systems_of() {
  case "$(basename "$1")" in
    *manylinux*_x86_64*) echo debian11 sid ;;
    *musllinux*_x86_64*) echo musl ;;
    *manylinux*_aarch64*) echo arm64 ;;
    *musllinux*_aarch64*) echo musl-arm64 ;;
  esac
}

if [ "${#wheels[@]}" = 0 ]; then
  for system in "${systems[@]}"; do build_system "$system"; done
  echo "test systems ready: ${systems[*]} (under $cache)"
  exit 0
fi

# --- the wheels --------------------------------------------------------------
# The test dependencies from PyPI for one interpreter's tags (pip download
# takes each platform tag literally: every one the system accepts is named)
# into DIR: PACKAGES, of which pytest must be there (numpy and mypy only let
# their tests run).
fetch_test_deps() {
  local dir="$1" version="$2" packages="$3"; shift 3
  rm -rf "$dir" && mkdir -p "$dir"
  local tags=(--only-binary :all: --python-version "$version" --implementation cp --abi "cp${version/./}" "$@")
  # shellcheck disable=SC2086
  "$python" -m pip download --quiet --dest "$dir" "${tags[@]}" $packages 2>&1 | grep -v '^WARNING: Location' >&2 || true
  ls "$dir"/pytest-*.whl >/dev/null
}
# The manylinux tags of a glibc (ARCH, minor version).
glibc_platforms() {
  local arch="$1" minor="$2" tags=(--platform "manylinux2014_$1")
  for m in $(seq 17 "$minor"); do tags+=(--platform "manylinux_2_${m}_$arch"); done
  echo "${tags[@]}"
}
glibc_minor() { in_root "$1" /usr/bin/ldd --version | sed -n '1s/.* 2\.\([0-9]*\)$/\1/p'; }

# One run: WHEEL on one CPython of SYSTEM. Prints its result line.
run_suite() {
  local system="$1" version="$2" wheel="$3"
  local run="$cache/run-$system-$version" runner python_in place tree libc deps
  rm -rf "$run" && mkdir -p "$run"
  deps="$run/deps"
  case "$system" in
    debian11)
      # shellcheck disable=SC2046
      fetch_test_deps "$deps" 3.11 "pytest numpy mypy" $(glibc_platforms x86_64 "$(glibc_minor "$debian11")")
      runner=(in_root "$debian11") python_in=/opt/python/bin/python3 place=/tmp/rz-run
      ;;
    sid)
      # shellcheck disable=SC2046
      fetch_test_deps "$deps" "$version" "pytest numpy mypy" $(glibc_platforms x86_64 "$(glibc_minor "$sid")")
      runner=(in_root "$sid") python_in="/usr/bin/python$version" place="/tmp/rz-run-$version"
      ;;
    musl)
      # Not numpy: its musllinux wheel dies of a segmentation fault in its own
      # import on this CPython, with this module never loaded. Not mypy: it
      # keeps its cache in SQLite, which the musl CPythons are built without.
      fetch_test_deps "$deps" 3.11 pytest --platform musllinux_1_2_x86_64 --platform musllinux_1_1_x86_64
      runner=(env -i PATH=/usr/bin:/bin HOME="$HOME" LANG=C.UTF-8) python_in="$musl/bin/python3" place="$run"
      ;;
    arm64)
      # shellcheck disable=SC2046
      fetch_test_deps "$deps" 3.11 "pytest numpy mypy" $(glibc_platforms aarch64 "$(glibc_minor "$arm64")")
      runner=(in_root "$arm64") python_in=/usr/bin/python3.11 place=/tmp/rz-run
      ;;
    musl-arm64)
      # Neither numpy nor mypy, as on the x86-64 musl CPython.
      fetch_test_deps "$deps" 3.11 pytest --platform musllinux_1_2_aarch64 --platform musllinux_1_1_aarch64
      runner=(in_root "$arm64" --bind "$musl_arm64/root$musl_arm64_prefix:$musl_arm64_prefix")
      python_in="$musl_arm64_prefix/bin/python3" place=/tmp/rz-run-musl
      ;;
  esac
  # Inside a root, the run's folder is its /tmp/rz-run...; on this machine
  # the run folder itself.
  local outside="$run"
  if [ "${runner[0]}" = in_root ]; then
    outside="${runner[1]}$place"
    rm -rf "$outside" && mkdir -p "$outside"
    tree="$share/$(basename "$root")"
  else
    tree="$root"
  fi
  cp -r "$deps" "$outside/deps" 2>/dev/null || true
  cp "$wheel" "$outside/"
  case "$system" in
    musl) libc="musl $("$(musl_loader)" 2>&1 | sed -n 's/^Version //p' || true)" ;;
    musl-arm64) libc="musl $("${runner[@]}" /lib/ld-musl-aarch64.so.1 2>&1 | sed -n 's/^Version //p' || true)" ;;
    *) libc="glibc 2.$(glibc_minor "${runner[1]}")" ;;
  esac
  local log="$run/test.log" outcome
  # In the system: a fresh environment, the wheel as users get it (no
  # build), the example, then the suite from the checkout (the fault probe
  # is built for this machine only, so it is left out).
  if "${runner[@]}" sh -ec '
      python="$1" place="$2" wheel="$3" tree="$4"
      "$python" -m venv "$place/venv"
      "$place/venv/bin/python" -m pip install --quiet --no-index --find-links "$place/deps" "$place"/deps/*.whl
      "$place/venv/bin/python" -m pip install --quiet --only-binary :all: --no-index "$place/$wheel"
      cd "$tree"
      echo "CPython $("$place/venv/bin/python" -c "import platform; print(platform.python_version(), platform.machine())")"
      PYTHONDONTWRITEBYTECODE=1 "$place/venv/bin/python" examples/quickstart.py
      PYTHONDONTWRITEBYTECODE=1 RZ_FAULT_PROBE_DIR=/nonexistent "$place/venv/bin/python" -m pytest -q -rs -p no:cacheprovider \
        --basetemp "$place/pytest-tmp" tests
    ' sh "$python_in" "$place" "$(basename "$wheel")" "$tree" >"$log" 2>&1; then
    outcome="$(tail -n1 "$log")"
  else
    cat "$log" >&2
    outcome="FAILED: $(tail -n1 "$log")"
  fi
  # What the suite wrote (over a gigabyte) goes; the log stays.
  [ "$outside" = "$run" ] && rm -rf "$run/pytest-tmp" || rm -rf "$outside"
  echo "$system ($libc, $(sed -n 's/^CPython //p' "$log" | head -n1)): $(basename "$wheel"): $outcome"
}

results=()
failures=0
for wheel in "${wheels[@]}"; do
  served="$(systems_of "$wheel")"
  [ -n "$served" ] || { echo "test_systems.sh: no test system for $(basename "$wheel")" >&2; exit 1; }
  for system in $served; do
    wanted "$system" || continue
    build_system "$system"
    versions=(3.11)
    [ "$system" != sid ] || versions=("${SID_PYTHONS[@]}")
    for version in "${versions[@]}"; do
      say "$(basename "$wheel") on $system, CPython $version"
      result="$(run_suite "$system" "$version" "$wheel")"
      results+=("$result")
      [[ "$result" != *": FAILED: "* ]] || failures=$((failures + 1))
    done
  done
done
printf '  %s\n' "${results[@]}"
[ "$failures" = 0 ] || { echo "$failures failure(s) in the test systems" >&2; exit 1; }
