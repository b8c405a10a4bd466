# Sourced by the release and test-system scripts: fetches Debian source
# packages through a private apt configuration (its own sources list with a
# deb-src line, lists and cache), so the machine's own apt setup is neither
# needed nor changed. apt checks each download against the suite's signed
# index (the Debian archive keyring); the caller checks upstream signatures.
#
#   debian_source_fetch CACHE_DIR PACKAGE VERSION DEST   downloads the .dsc,
#     the upstream tarball (and its signature) and the Debian changes of
#     PACKAGE=VERSION into DEST.
#
# The suite is fixed below, and its security updates (SUITE-security) are
# looked in too, so a version from either can be pinned. The mirrors are the
# ones the machine's apt uses for Debian and for its security archive, or
# RZ_DEBIAN_MIRROR and RZ_DEBIAN_SECURITY_MIRROR when set (the security
# archive defaults to Debian's own).

DEBIAN_SOURCE_SUITE=bookworm

debian_source_mirror() {
  if [ -n "${RZ_DEBIAN_MIRROR:-}" ]; then
    echo "$RZ_DEBIAN_MIRROR"
    return
  fi
  local mirror
  mirror="$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' 2>/dev/null | sort -u | head -n1)"
  if [ -z "$mirror" ]; then
    echo "debian_source: this machine's apt lists no Debian archive; set RZ_DEBIAN_MIRROR to one" >&2
    return 1
  fi
  echo "$mirror"
}

debian_source_security_mirror() {
  if [ -n "${RZ_DEBIAN_SECURITY_MIRROR:-}" ]; then
    echo "$RZ_DEBIAN_SECURITY_MIRROR"
    return
  fi
  local mirror
  mirror="$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian-Security' 2>/dev/null | sort -u | head -n1)"
  echo "${mirror:-http://deb.debian.org/debian-security/}"
}

debian_source_fetch() {
  local cache="$1" package="$2" version="$3" dest="$4"
  local apt="$cache/apt-$DEBIAN_SOURCE_SUITE" keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -r "$keyring" ] || { echo "debian_source: $keyring is missing (package debian-archive-keyring)" >&2; return 1; }
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$dest"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State=$apt" -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "Dir::State::status=/dev/null" -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq)
  if [ ! -s "$apt/sources.list" ] || ! apt-cache "${opts[@]}" showsrc "$package" 2>/dev/null | grep -qx "Version: $version"; then
    { echo "deb-src [signed-by=$keyring] $(debian_source_mirror) $DEBIAN_SOURCE_SUITE main"
      echo "deb-src [signed-by=$keyring] $(debian_source_security_mirror) $DEBIAN_SOURCE_SUITE-security main"
    } >"$apt/sources.list"
    apt-get "${opts[@]}" update >/dev/null
  fi
  (cd "$dest" && apt-get "${opts[@]}" source --download-only "$package=$version" >/dev/null) || {
    echo "debian_source: $package $version is not in $DEBIAN_SOURCE_SUITE or $DEBIAN_SOURCE_SUITE-security on the mirrors (any more?): pin a version that is" >&2
    return 1
  }
}

# Checks an upstream tarball against its detached signature with the signing
# key the Debian package ships (debian/upstream/signing-key.asc of the
# unpacked source tree SRC).
debian_source_verify_upstream() {
  local src="$1" tarball="$2" signature="$3" home
  [ -s "$src/debian/upstream/signing-key.asc" ] || { echo "debian_source: $src ships no upstream signing key" >&2; return 1; }
  home="$(mktemp -d)"
  gpg --batch --quiet --homedir "$home" --dearmor <"$src/debian/upstream/signing-key.asc" >"$home/upstream.gpg"
  if ! gpgv --keyring "$home/upstream.gpg" "$signature" "$tarball" 2>"$home/gpgv.log"; then
    cat "$home/gpgv.log" >&2
    rm -rf "$home"
    echo "debian_source: BAD upstream signature on $(basename "$tarball")" >&2
    return 1
  fi
  sed -n 's/^gpgv: //p' "$home/gpgv.log" | grep -i 'good signature' >&2 || true
  rm -rf "$home"
}
