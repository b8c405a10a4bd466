"""extract_tarball against two independent tar readers: Python's tarfile and GNU tar.

Seeded archives are generated (ustar, GNU, pax and old headers and ustar headers with
a NUL version, long names in every form with long-name and pax records in every
header form, empty pax paths, every type flag, sparse members in every header form,
odd and base-256 size fields, signed and broken checksums, data that looks like a
header) and then mutated (truncated, bytes changed with or
without a fixed checksum). Each one is read by tarfile, listed and read by GNU tar
(`tar -tv` and `tar -xO`, nothing written to disk), and extracted by the module.

Where both peers read the whole archive without complaint and agree on every member
(name, kind and data), the module must either write exactly the regular files that
the members give under its documented rules (top-level component dropped, last write
wins) with exactly those bytes and return them in archive order, or refuse: with the
path refusal that the first offending member calls for, or with an I/O failure whose
text it documents, having written only files that those members hold. Wherever the
peers disagree or fail, it must still write no file that neither of them lists.
"""

import errno
import gzip
import io
import os
import posixpath
import random
import re
import shutil
import socket
import stat
import subprocess
import tarfile
from dataclasses import dataclass, field

import pytest

import redidod_izir as rz

SEED = 20261214
CASES = 1400
TAR = shutil.which("tar")


def gnu_tar_version():
    """GNU tar's version as a tuple of numbers, or None where `tar` is not GNU tar."""
    if TAR is None:
        return None
    out = subprocess.run([TAR, "--version"], capture_output=True, text=True)
    found = re.match(r"tar \(GNU tar\) (\d+(?:\.\d+)*)", out.stdout)
    if out.returncode != 0 or found is None:
        return None
    return tuple(int(part) for part in found.group(1).split("."))


GNU_VERSION = gnu_tar_version()
GNU = GNU_VERSION is not None

# --- archive generation --------------------------------------------------------

TYPES_WITH_DATA = [b"0", b"\0", b"7", b"A", b"Z", b"g"]
TYPES_WITHOUT = [b"1", b"2", b"3", b"4", b"5", b"6"]


def octal(value, width):
    """An octal field of `width` bytes in one of the spellings readers meet."""
    return b"%0*o\0" % (width - 1, value)


def size_field(rng, size):
    kind = rng.random()
    if size >= 8 ** 11 or kind < 0.08:
        return b"\x80" + size.to_bytes(11, "big")
    if kind < 0.16:
        return (b" " * 3 + b"%o" % size + b" ").ljust(12, b"\0")[:12]
    if kind < 0.22:
        return b"%012o" % size if size < 8 ** 12 else octal(size, 12)  # no NUL at all
    return octal(size, 12)


def finish(block, checksum="unsigned"):
    b = bytearray(block)
    b[148:156] = b" " * 8
    if checksum == "signed":
        total = sum(x - 256 if x > 127 else x for x in b)
    else:
        total = sum(b)
    if checksum == "broken":
        total += 1
    b[148:156] = b"%06o\0 " % (total & 0o777777)
    return bytes(b)


def header(rng, name, size, typeflag, form, linkname=b"", prefix=b"", checksum="unsigned", sfield=None):
    b = bytearray(512)
    b[0:len(name[:100])] = name[:100]
    b[100:108] = b"0000644\0"
    b[108:116] = b"0001750\0"
    b[116:124] = b"0001750\0"
    b[124:136] = sfield if sfield is not None else size_field(rng, size)
    b[136:148] = b"14000000000\0"
    b[156:157] = typeflag
    b[157:157 + len(linkname[:100])] = linkname[:100]
    if form in ("ustar", "pax"):
        b[257:265] = b"ustar\x0000"
        b[345:345 + len(prefix)] = prefix
    elif form == "ustar-nul":  # the ustar magic with version NUL NUL, and no prefix
        b[257:265] = b"ustar\0\0\0"
    elif form == "gnu":
        b[257:265] = b"ustar  \0"
    return finish(b, checksum)


def pad(data):
    return data + b"\0" * (-len(data) % 512)


def pax_record(key, value):
    body = b" " + key + b"=" + value + b"\n"
    n = len(body) + 1
    while len(str(n)) + len(body) != n:
        n += 1
    return str(n).encode() + body


NAME_PIECES = [b"a", b"b.txt", b"sub", b"x y", b"caf\xc3\xa9", b"bad\xff", b"..x", b"...", b".", b"",
               b"..", b"back\\slash", b"n" * 60, b"d" * 120, b"q\nz", b"--", b"\xe2\x82"]


def random_name(rng):
    kind = rng.random()
    if kind < 0.05:
        return rng.choice([b"README", b"top", b"pkg", b"pkg/", b"./", b"."])
    if kind < 0.10:
        return b"/" + rng.choice([b"etc/x", b"pkg/a", b""])
    top = rng.choice([b"pkg", b"pkg", b"pkg", b".", b"other", b"\\pkg", b"p\xffk"])
    depth = rng.choice([1, 1, 1, 2, 2, 3])
    pieces = [rng.choice(NAME_PIECES[:4]) if rng.random() < 0.7 else rng.choice(NAME_PIECES) for _ in range(depth)]
    sep = b"\\" if rng.random() < 0.05 else b"/"
    name = top + sep + sep.join(pieces)
    if rng.random() < 0.05:
        name += b"/"
    return name


def random_data(rng):
    kind = rng.random()
    if kind < 0.1:
        return b""
    if kind < 0.2:
        return bytes(rng.randrange(256) for _ in range(512 * rng.randint(1, 2)))
    if kind < 0.3:  # data that a reader out of step would take for a header
        return header(rng, b"pkg/smuggled", 0, b"0", "ustar")
    return bytes(rng.randrange(256) for _ in range(rng.randint(1, 1500)))


# The forms of the header blocks of long-name and pax records: every reader
# knows a record by its type flag, whatever the magic.
RECORD_FORMS = ["gnu", "gnu", "ustar", "old", "ustar-nul"]


def member_blocks(rng, name, typeflag, data, declared=None):
    """The blocks of one member: its long-name records and header, then its data."""
    form = rng.choice(["ustar", "ustar", "gnu", "pax", "old", "ustar-nul"])
    size = len(data) if declared is None else declared
    linkname = rng.choice([b"a", b"../out", b"/etc/passwd", b"pkg/b.txt"]) if typeflag in (b"1", b"2") else b""
    checksum = rng.choices(["unsigned", "signed", "broken"], [0.94, 0.04, 0.02])[0]
    out = b""
    stored, prefix = name, b""
    if len(name) > 100:
        if form == "ustar" and b"/" in name[-101:] and len(name) <= 255:
            cut = name.rfind(b"/", 0, 156)
            if 0 < cut and len(name) - cut - 1 <= 100:
                prefix, stored = name[:cut], name[cut + 1:]
        elif form in ("gnu", "old", "ustar-nul") or rng.random() < 0.5:
            record = name + (b"\0" if rng.random() < 0.8 else b"")
            out += header(rng, b"././@LongLink", len(record), b"L", rng.choice(RECORD_FORMS)) + pad(record)
            stored = name[:100]
        else:
            form = "pax"
    if form == "pax" or (form == "ustar" and rng.random() < 0.1):
        records = b""
        if len(name) > 100 or rng.random() < 0.3:
            records += pax_record(b"path", name)
            stored = name[:100]
        elif rng.random() < 0.1:
            records += pax_record(b"path", b"")  # an empty name: the member is skipped
        if rng.random() < 0.1:
            records += pax_record(b"size", b"%d" % size)
            size_in_header = rng.choice([0, size])
        else:
            size_in_header = size
        if rng.random() < 0.1:
            records += pax_record(b"comment", b"hello")
        out += header(rng, b"pkg/PaxHeaders/x", len(records), b"x", rng.choice(RECORD_FORMS)) + pad(records)
        if b"path=" not in records and rng.random() < 0.15:
            # A long-name record between the pax header and its member keeps
            # its own length, whatever size the pax header gives. (Where the
            # pax header names a path too, the readers differ: see the xfail
            # test at the end.)
            record = name + b"\0"
            out += header(rng, b"././@LongLink", len(record), b"L", rng.choice(RECORD_FORMS)) + pad(record)
            stored = name[:100]
        out += header(rng, stored, size_in_header, typeflag, "ustar", linkname, prefix, checksum)
    else:
        out += header(rng, stored, size, typeflag, form, linkname, prefix, checksum)
    return out + pad(data)


def generate(rng):
    """Raw tar bytes of one generated archive."""
    out = b""
    if rng.random() < 0.5:
        out += header(rng, b"pkg/", 0, b"5", "ustar")
    for _ in range(rng.randint(1, 6)):
        roll = rng.random()
        name = random_name(rng)
        if roll < 0.5:
            out += member_blocks(rng, name, rng.choice([b"0", b"0", b"\0"]), random_data(rng))
        elif roll < 0.62:
            # A member without data records, sometimes declaring some anyway.
            typeflag = rng.choice(TYPES_WITHOUT)
            declared = rng.choice([0, 0, 512, 100, 2 ** 40])
            out += member_blocks(rng, name.rstrip(b"/") + (b"/" if typeflag == b"5" else b""), typeflag, b"",
                                 declared=declared)
            if declared and rng.random() < 0.7:
                out += header(rng, b"pkg/smuggled", 0, b"0", "ustar")
        elif roll < 0.72:
            out += member_blocks(rng, name, rng.choice(TYPES_WITH_DATA), random_data(rng))
        elif roll < 0.76:
            # A sparse type flag in any header form; outside a GNU header it
            # has no map.
            out += member_blocks(rng, name, b"S", random_data(rng))
        elif roll < 0.8:
            # A GNU sparse member: one map, then the stored data.
            data = random_data(rng) or b"s"
            b = bytearray(header(rng, name, len(data), b"S", "gnu"))
            b[386:398] = octal(0, 12)
            b[398:410] = octal(len(data), 12)
            b[483:495] = octal(len(data) + rng.choice([0, 512]), 12)
            out += finish(b) + pad(data)
        elif roll < 0.9:
            out += member_blocks(rng, name, b"0", random_data(rng))
            out += member_blocks(rng, name, b"0", random_data(rng))  # the same name twice
        else:
            out += member_blocks(rng, name, b"0", random_data(rng), declared=rng.choice([0, 1, 511, 513]))
    return out + b"\0" * 512 * rng.choice([0, 1, 2, 2, 2, 3])


def mutate(rng, raw):
    roll = rng.random()
    if roll < 0.55 or not raw:
        return raw
    data = bytearray(raw)
    if roll < 0.7:
        cut = rng.randrange(len(data))
        return bytes(data[:cut - cut % 512 if rng.random() < 0.5 else cut])
    blocks = len(data) // 512
    for _ in range(rng.randint(1, 3)):
        block = rng.randrange(max(blocks, 1))
        offset = rng.choice([0, 99, 100, 124, 125, 135, 156, 157, 257, 263, 345, 482, rng.randrange(512)])
        pos = block * 512 + offset
        if pos < len(data):
            data[pos] = rng.choice([0, 0x20, 0x2F, 0x30, 0x35, 0x37, 0x5C, 0x80, 0xFF, rng.randrange(256)])
        if rng.random() < 0.7 and block * 512 + 512 <= len(data):
            data[block * 512:block * 512 + 512] = finish(data[block * 512:block * 512 + 512])
    return bytes(data)


# --- the peers -------------------------------------------------------------------

KIND_OF_TYPE = {b"0": "-", b"\0": "-", b"S": "-", b"7": "C", b"5": "d", b"1": "h", b"2": "l",
                b"3": "c", b"4": "b", b"6": "p"}


@dataclass
class Member:
    name: bytes   # as the peer reports it
    kind: str     # one of "-", "C", "d", "h", "l", "c", "b", "p", or "x" for any other
    data: bytes | None = None  # the file data, for members that carry a file's data
    regular: bool = False  # typeflag '0' or NUL: the only members that the module writes


@dataclass
class Reading:
    members: list = field(default_factory=list)
    complete: bool = False  # read to the end without complaint


def read_with_tarfile(raw):
    reading = Reading()
    try:
        with tarfile.open(fileobj=io.BytesIO(raw), mode="r:") as t:
            for info in t:
                name = info.name.encode("utf-8", "surrogateescape")
                member = Member(name, KIND_OF_TYPE.get(info.type, "x"))
                # (extractfile() would look up the target of a link.)
                f = None if info.islnk() or info.issym() else t.extractfile(info)
                if f is not None:
                    member.data = f.read()
                    if len(member.data) != info.size:
                        return reading
                reading.members.append(member)
        reading.complete = True
    except Exception:  # any refusal of the archive: a partial reading
        pass
    return reading


ESCAPES = {"\\": 0x5C, "a": 7, "b": 8, "f": 12, "n": 10, "r": 13, "t": 9, "v": 11, "?": 0x3F, " ": 0x20}


def unescape(text):
    """Bytes of a name that GNU tar printed with --quoting-style=escape in the C locale."""
    out = bytearray()
    i = 0
    raw = text.encode("latin-1")
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        nxt = chr(raw[i + 1]) if i + 1 < len(raw) else ""
        if nxt in "01234567" and nxt:
            digits = re.match(rb"[0-7]{1,3}", raw[i + 1:i + 4]).group()
            out.append(int(digits, 8) & 0xFF)
            i += 1 + len(digits)
        elif nxt in ESCAPES:
            out.append(ESCAPES[nxt])
            i += 2
        else:
            raise ValueError("unknown escape")
    return bytes(out)


LISTING = re.compile(r"^(.)\S{9} \S+\s+(\S+) \d{4}-\d\d-\d\d \d\d:\d\d (.*)$")


def run_gnu_tar(args, raw):
    env = {"LC_ALL": "C", "TZ": "UTC", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    return subprocess.run([TAR, *args], input=raw, capture_output=True, env=env, timeout=30)


def read_with_gnu_tar(raw):
    reading = Reading()
    listing = run_gnu_tar(["--quoting-style=escape", "--numeric-owner", "-tvf", "-"], raw)
    extracted = run_gnu_tar(["--absolute-names", "-xOf", "-"], raw)
    sizes = []
    for line in listing.stdout.decode("latin-1").split("\n")[:-1]:
        m = LISTING.match(line)
        if m is None:
            return reading
        kind, size, rest = m.group(1), m.group(2), m.group(3)
        try:
            text = unescape(rest)
        except (ValueError, AttributeError):
            return reading
        if kind not in "-Cdhlcbp":
            kind = "x" if kind != "?" else "?"
        reading.members.append(Member(text, kind))
        sizes.append(size)
    # Split the extracted stream among the members that GNU tar writes as files.
    stream = extracted.stdout
    pos = 0
    for member, size in zip(reading.members, sizes):
        if member.kind in "-C?":
            n = int(size)
            member.data = stream[pos:pos + n]
            pos += n
        if member.kind == "?":
            member.kind = "x"
    reading.complete = listing.returncode == 0 and extracted.returncode == 0 and pos == len(stream)
    return reading


def peers_agree(ours_view, gnu):
    """Both readings complete, with the same members in the same order. GNU tar prints
    names as stored, tarfile drops the trailing slashes of directories and adds a
    suffix to the names of links and unknown types."""
    if not (ours_view.complete and gnu.complete) or len(ours_view.members) != len(gnu.members):
        return False
    for t, g in zip(ours_view.members, gnu.members):
        if t.kind != g.kind or t.data != g.data:
            return False
        if t.kind == "d":
            if g.name.rstrip(b"/") != t.name.rstrip(b"/"):
                return False
        elif t.kind == "l" or t.kind == "h" or t.kind == "x":
            if not g.name.startswith(t.name) or (g.name != t.name and g.name[len(t.name):len(t.name) + 1] not in
                                                   (b" ", b"-")):
                return False
        elif g.name != t.name:
            return False
    return True


# --- what the module must do ---------------------------------------------------

READER_TEXTS = (
    "archive header checksum mismatch", "failed to read entire block", "unexpected EOF during skip",
    "malformed pax extension", "size overflow", "failed to read extension",
    "members found describing a future member but no future member found",
    "two long name entries describing the same member", "two pax extensions entries describing the same member",
)
IO_DOCUMENTED = re.compile(
    r"IO error: (?:.+ \(os error (?:2|17|20|21|36)\)"
    r"|file name contained an unexpected NUL byte"
    r"|file .* exceeds 50MB limit|total extracted size exceeds 500MB limit"
    r"|numeric field was not a number: .*"
    r"|long name or pax record of \d+ bytes exceeds the limit of 1048576 bytes"
    r"|" + "|".join(re.escape(t) for t in READER_TEXTS) + r")$", re.S)
PATH_REFUSAL = re.compile(r"(Symlink|Absolute path|Path traversal) in tarball: ", re.S)


def relative_of(name: bytes):
    """The relative path that a member name gives (None: skipped), or a refusal."""
    display = name.decode("utf-8", "replace")
    normalized = display.replace("\\", "/")
    slash = normalized.find("/")
    if slash < 0 or slash + 1 == len(normalized):
        return None
    return normalized[slash + 1:]


def on_disk(relative):
    """Where a relative path lands: the file system folds "//" and "/./"."""
    return posixpath.normpath(relative)


def expected_outcome(members):
    """Run the documented rules over agreed members: (written list, files so far per
    step, refusal message or None)."""
    written, files = [], {}
    for m in members:
        display = m.name.decode("utf-8", "replace")
        if m.kind in ("h", "l"):
            return written, files, "Symlink in tarball: " + display
        if display.startswith("/"):
            return written, files, "Absolute path in tarball: " + display
        if ".." in display.replace("\\", "/").split("/"):
            return written, files, "Path traversal in tarball: " + display
        relative = relative_of(m.name)
        if relative is None:
            continue
        if relative.startswith("/"):
            return written, files, "Absolute path in tarball: " + display
        if m.kind == "-" and m.regular:
            written.append(relative)
            files[on_disk(relative)] = m.data
    return written, files, None


def files_on_disk(root):
    found = {}
    for dirpath, dirnames, names in os.walk(root):
        for n in names + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, root)
            if os.path.islink(p) or not os.path.isfile(p):
                found[rel] = None  # never made by the module
            else:
                with open(p, "rb") as f:
                    found[rel] = f.read()
    return found


def extract(raw, work):
    dest = os.path.join(work, "dest")
    try:
        result = rz.extract_tarball(gzip.compress(raw, mtime=0), dest)
        error = None
    except OSError as e:
        assert type(e) is OSError and len(e.args) == 1 and isinstance(e.args[0], str)
        result, error = None, e.args[0]
    assert sorted(os.listdir(work)) == ["dest"], "a write outside the destination"
    return result, error, files_on_disk(dest)


def names_listed(*readings):
    out = set()
    for r in readings:
        for m in r.members:
            rel = relative_of(m.name)
            if rel is not None:
                out.add(on_disk(rel))
    return out


def known_difference(raw):
    """Why the module may name a member otherwise than both peers in this archive
    (see the xfail tests at the end), or None. Every block is looked at, data included,
    so a few archives without the difference are counted too."""
    blocks = [raw[i:i + 512] for i in range(0, len(raw) - 511, 512)]
    for b in blocks:
        if b[257:263] == b"ustar\0" and b[263:265] != b"00" and b[345] != 0 and b[156:157] not in b"LKS":
            return "prefix field in a ustar header whose version is not 00"
    for i, b in enumerate(blocks):
        if b[156:157] != b"x":
            continue
        try:
            size = int(b[124:136].split(b"\0")[0].strip() or b"0", 8)
        except ValueError:
            continue
        after = i + 1 + (size + 511) // 512
        if after < len(blocks) and blocks[after][156:157] == b"g":
            return "pax global header right after a pax extended header"
    return None


def check_case(raw, work, stats):
    tf = read_with_tarfile(raw)
    gnu = read_with_gnu_tar(raw) if GNU else Reading()
    result, error, disk = extract(raw, work)
    assert all(data is not None for data in disk.values()), "something other than a regular file was made"
    why = known_difference(raw)
    if why is not None:
        stats["known difference: " + why] += 1
        return "known difference"

    # Never a file that neither peer lists.
    listed = names_listed(tf, gnu)
    for rel in disk:
        assert rel in listed, f"wrote {rel!r}, which no other reader lists"

    if not (GNU and peers_agree(tf, gnu)):
        stats["disagree"] += 1
        return "disagree"
    stats["agree"] += 1
    # The raw names come from GNU tar, which keeps trailing slashes; the member
    # types from tarfile (its kinds are the same by agreement).
    members = []
    with tarfile.open(fileobj=io.BytesIO(raw), mode="r:") as t:
        for info, g in zip(t.getmembers(), gnu.members):
            name = g.name if g.kind not in "hlx" else info.name.encode("utf-8", "surrogateescape")
            members.append(Member(name, g.kind, g.data, regular=info.type in (b"0", b"\0")))
    written, files, refusal = expected_outcome(members)
    if error is None:
        assert refusal is None, f"accepted; the peers' members call for: {refusal}"
        assert result == written
        assert disk == files
        stats["same files"] += 1
        return "same files"
    if PATH_REFUSAL.match(error):
        assert error == refusal, f"refused with {error!r}; the peers' members call for {refusal!r}"
        assert disk == files
        stats["same refusal"] += 1
        return "same refusal"
    assert IO_DOCUMENTED.match(error), f"undocumented failure {error!r}"
    stats["io refusal: " + re.sub(r"(os error \d+).*|: .*", r"\1", error[10:])[:60]] += 1
    datas = {}
    for m in members:
        if m.regular and m.data is not None:
            datas.setdefault(on_disk(relative_of(m.name) or "."), []).append(m.data)
    for rel, data in disk.items():
        assert any(d.startswith(data) for d in datas.get(rel, [])), f"{rel!r} holds bytes no member holds"
    return "io refusal"


# --- entries already in the destination ---------------------------------------

ROOT = os.geteuid() == 0
# Entries that an extraction writes over: an ordinary file is rewritten in place,
# anything else is replaced. (Only root may write to a read-only file or make a
# device.)
WRITTEN_OVER = ["file", "file", "hard-link", "fifo"] + (["read-only-file", "char-device"] if ROOT else [])
# Entries that stop an extraction at the first file it writes to their name, as
# opening them for writing fails.
IN_THE_WAY = {"symlink": f"IO error: {os.strerror(errno.ELOOP)} (os error {errno.ELOOP})",
              "directory": f"IO error: {os.strerror(errno.EISDIR)} (os error {errno.EISDIR})",
              "socket": f"IO error: {os.strerror(errno.ENXIO)} (os error {errno.ENXIO})"}
UNTOUCHED = "zz untouched entry"  # a name that no generated archive writes to
OLD_TEXT = b"an older and longer text than any that replaces it, " * 40


def plant(kind, path, outside_file, held):
    """Puts an entry of `kind` at `path`; what must be closed afterwards goes to `held`."""
    if kind in ("file", "read-only-file"):
        with open(path, "wb") as f:
            f.write(OLD_TEXT)
        os.chmod(path, 0o444 if kind == "read-only-file" else 0o640)
    elif kind == "hard-link":
        os.link(outside_file, path)
    elif kind == "fifo":
        os.mkfifo(path)
        # The reader keeps opening it for writing from blocking, and would see
        # whatever is written through it.
        held.append(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
    elif kind == "socket":
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(path)
        held.append(sock)
    elif kind == "char-device":
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    elif kind == "symlink":
        os.symlink(outside_file, path)
    elif kind == "directory":
        os.mkdir(path)


def check_existing_entries(raw, base, rng, stats):
    """Extracts `raw` into a fresh destination, then again into one where entries of
    every kind already stand at some of the names that the first extraction wrote
    files to, and at one name that it never writes. Entries written over change
    nothing else: the second extraction returns and fails as the first, and leaves the
    same files, ordinary files keeping their inode and mode, with nothing written
    through to a file elsewhere or into a FIFO. A symbolic link, a directory or a
    socket at a file's name stops the extraction there and stays as it is."""
    result, error, disk = extract(raw, os.path.join(base, "fresh"))
    names = sorted(rel for rel, data in disk.items() if os.sep not in rel and data is not None)
    if not names:
        return
    outside_file = os.path.join(base, "outside", "f")
    os.mkdir(os.path.dirname(outside_file))
    with open(outside_file, "wb") as f:
        f.write(b"outside")
    dest = os.path.join(base, "planted", "dest")
    os.makedirs(dest)
    kinds = {name: rng.choice(list(IN_THE_WAY)) if rng.random() < 0.15 else rng.choice(WRITTEN_OVER)
             for name in rng.sample(names, rng.randint(1, min(3, len(names))))}
    kinds[UNTOUCHED] = rng.choice(WRITTEN_OVER + list(IN_THE_WAY))
    for name, kind in kinds.items():
        if kind == "socket" and len(os.fsencode(os.path.join(dest, name))) > 100:  # beyond a socket address
            kinds[name] = "fifo"
    held = []
    try:
        for name, kind in kinds.items():
            plant(kind, os.path.join(dest, name), outside_file, held)
        before = {name: os.lstat(os.path.join(dest, name)) for name in kinds}
        got_result, got_error, got_disk = extract(raw, os.path.join(base, "planted"))

        with open(outside_file, "rb") as f:
            assert f.read() == b"outside", "written through a hard link or symbolic link in the destination"
        for h in held:
            if isinstance(h, int):
                assert os.read(h, 1) == b"", "written into a FIFO in the destination"
        after = {name: os.lstat(os.path.join(dest, name)) for name in kinds}
        untouched = after.pop(UNTOUCHED)
        assert (untouched.st_ino, untouched.st_mode) == (before[UNTOUCHED].st_ino, before[UNTOUCHED].st_mode)
        got_disk = {rel: data for rel, data in got_disk.items() if rel != UNTOUCHED}

        stopping = {IN_THE_WAY[kinds[n]] for n in after if kinds[n] in IN_THE_WAY}
        if stopping:
            assert got_error in stopping, f"with {kinds}: {got_error!r} instead of one of {stopping}"
            for name, st in after.items():
                if kinds[name] in IN_THE_WAY:
                    assert (st.st_ino, st.st_mode) == (before[name].st_ino, before[name].st_mode)
            for rel in got_disk:
                assert rel in kinds or rel in disk, f"with {kinds}: wrote {rel!r}, which a fresh extraction does not"
            stats["existing entries: stopped at a link, directory or socket"] += 1
            return
        assert (got_result, got_error) == (result, error), f"with {kinds}: {got_error!r} instead of {error!r}"
        assert got_disk == disk, f"with {kinds}: files differ from a fresh extraction"
        for name, st in after.items():
            assert stat.S_ISREG(st.st_mode) and st.st_nlink == 1, f"{kinds[name]} {name!r} not written over"
            if kinds[name] in ("file", "read-only-file"):
                assert (st.st_ino, st.st_mode) == (before[name].st_ino, before[name].st_mode), \
                    f"ordinary file {name!r} not rewritten in place"
        stats["existing entries: written over"] += 1
    finally:
        for h in held:
            if isinstance(h, int):
                os.close(h)
            else:
                h.close()


@pytest.fixture(scope="module")
def stats():
    from collections import Counter
    counter = Counter()
    yield counter
    print("\narchive differential:", dict(sorted(counter.items())))


@pytest.mark.parametrize("chunk", range(7))
def test_against_tarfile_and_gnu_tar(tmp_path, chunk, stats):
    if not GNU:
        stats["no GNU tar"] += 1
    per_chunk = CASES // 7
    for i in range(chunk * per_chunk, (chunk + 1) * per_chunk):
        rng = random.Random(SEED * 1000 + i)
        raw = mutate(rng, generate(rng))
        work = tmp_path / f"c{i}"
        work.mkdir()
        try:
            if check_case(raw, str(work), stats) != "known difference":
                check_existing_entries(raw, str(work / "existing"), random.Random(f"{SEED} existing {i}"), stats)
        except AssertionError as e:
            (tmp_path / f"case{i}.tar").write_bytes(raw)
            raise AssertionError(f"case {i} (archive kept in {tmp_path}/case{i}.tar): {e}") from None
        shutil.rmtree(work)


# --- fixed cases: the differences this comparison found ---------------------------


def ustar(name, data=b"", typeflag=b"0", size=None, sfield=None, form="ustar"):
    rng = random.Random(1)
    return header(rng, name, len(data) if size is None else size, typeflag, form, sfield=sfield) + pad(data)


# Each case: the archive, what the comparison with the peers gives, and the
# module's own result (the files it lists, or its refusal), pinned whatever
# version of a peer reads the archive. Where a peer's reading of a case changed
# between its versions, the outcome names the versions.
FIXED = [
    # A directory's size field is no data: the next header follows at once.
    pytest.param(ustar(b"pkg/d/", typeflag=b"5", size=512) + ustar(b"pkg/README", size=512)
                 + ustar(b"pkg/smuggled.sh") + b"\0" * 1024, "same files", ["README"], id="directory-size"),
    # A base-256 size with bits above the low 64: both peers refuse the header;
    # taking the low bits wrote a file that neither lists.
    pytest.param(ustar(b"pkg/", typeflag=b"5")
                 + ustar(b"pkg/x/b.txt", sfield=b"\x8b" + b"\0" * 9 + b"\x01\xff", form="gnu") + b"y" * 512
                 + b"\0" * 1024, "disagree",
                 "IO error: numeric field was not a number: \ufffd when getting size for pkg/x/b.txt",
                 id="base-256-beyond-64-bits"),
    pytest.param(ustar(b"pkg/a", b"A", form="old") + ustar(b"pkg/b", b"B", form="gnu") + ustar(b"top", b"T")
                 + ustar(b"pkg/a", b"second") + b"\0" * 1024, "same files", ["a", "b", "a"],
                 id="old-gnu-top-level-duplicate"),
    pytest.param(ustar(b"pkg/a", b"A") + ustar(b"pkg/l", typeflag=b"2") + ustar(b"pkg/b", b"B") + b"\0" * 1024,
                 "same refusal", "Symlink in tarball: pkg/l", id="symlink"),
    # Long-name, long-link and pax records are known by their type flag in every
    # header form: taken for members, they left the next member its own name.
    *[pytest.param(ustar(record_name, body, typeflag=typeflag, form=form) + ustar(b"pkg/decoy", b"x", form=form)
                   + b"\0" * 1024, "same files", [written], id=f"{typeflag.decode()}-record-in-{form}-header")
      for typeflag, record_name, body, written in [
          (b"L", b"../@LongLink", b"pkg/renamed.txt\0", "renamed.txt"),
          (b"K", b"././@LongLink", b"target\0", "decoy"),
          (b"x", b"pkg/PaxHeaders/decoy", pax_record(b"path", b"pkg/renamed.txt"), "renamed.txt")]
      for form in ("old", "ustar-nul")],
    # An empty pax path is the member's name: a top-level member, skipped, as
    # tarfile and GNU tar up to 1.34 read it. GNU tar 1.35 passes over an empty
    # pax path and names the member by its header (pkg/decoy), so the peers
    # disagree there.
    pytest.param(ustar(b"pkg/PaxHeaders/decoy", pax_record(b"path", b""), typeflag=b"x") + ustar(b"pkg/decoy", b"x")
                 + ustar(b"pkg/after", b"a") + b"\0" * 1024,
                 "same files" if GNU and GNU_VERSION < (1, 35) else "disagree", ["after"], id="empty-pax-path"),
    # A sparse type flag outside a GNU header is a member like any other type.
    *[pytest.param(ustar(b"pkg/s", typeflag=b"S", form=form) + ustar(b"pkg/after", b"a") + b"\0" * 1024,
                   "same files", ["after"], id=f"sparse-type-in-{form}-header")
      for form in ("ustar", "old", "ustar-nul")],
]


@pytest.mark.parametrize("raw, outcome, result", FIXED)
def test_fixed_cases(tmp_path, raw, outcome, result, stats):
    os.mkdir(tmp_path / "pinned")
    written, error, _ = extract(raw, str(tmp_path / "pinned"))
    assert (written if error is None else error) == result
    if not GNU:
        pytest.skip("GNU tar is not installed: the module's result holds; no comparison with the peers")
    os.mkdir(tmp_path / "peers")
    assert check_case(raw, str(tmp_path / "peers"), stats) == outcome


# --- known differences: both peers name the member otherwise ------------------------


def peer_names(raw):
    readings = [read_with_tarfile(raw)] + ([read_with_gnu_tar(raw)] if GNU else [])
    return [[m.name for m in r.members] for r in readings]


@pytest.mark.xfail(strict=True, reason="the prefix field is read only where the magic is ustar with version 00; "
                   "tarfile and GNU tar read it after the ustar magic whatever the version")
def test_prefix_in_a_ustar_header_of_another_version(tmp_path):
    block = bytearray(ustar(b"a.txt", b"x"))
    block[263:265] = b"\0\0"
    block[345:352] = b"pkg/sub"
    raw = finish(block[:512]) + block[512:] + b"\0" * 1024
    assert all(names == [b"pkg/sub/a.txt"] for names in peer_names(raw))
    assert rz.extract_tarball(gzip.compress(raw), str(tmp_path)) == ["sub/a.txt"]


@pytest.mark.xfail(strict=True, reason="a pax global header is a member that takes the pax extended header before "
                   "it; tarfile and GNU tar pass over it and give that header to the member after it")
def test_pax_global_header_after_a_pax_extended_header(tmp_path):
    raw = (ustar(b"pkg/PaxHeaders/decoy", pax_record(b"path", b"pkg/renamed.txt"), typeflag=b"x")
           + ustar(b"pax_global_header", pax_record(b"comment", b"c"), typeflag=b"g") + ustar(b"pkg/decoy", b"x")
           + b"\0" * 1024)
    assert all(names == [b"pkg/renamed.txt"] for names in peer_names(raw))
    assert rz.extract_tarball(gzip.compress(raw), str(tmp_path)) == ["renamed.txt"]


@pytest.mark.xfail(strict=True, reason="a long-name record names the member before a pax path does; tarfile and "
                   "GNU tar take the pax path where the pax header comes first")
def test_pax_path_before_a_long_name_record(tmp_path):
    raw = (ustar(b"pkg/PaxHeaders/decoy", pax_record(b"path", b"pkg/from-pax"), typeflag=b"x")
           + ustar(b"././@LongLink", b"pkg/from-long-name\0", typeflag=b"L", form="gnu") + ustar(b"pkg/decoy", b"x")
           + b"\0" * 1024)
    assert all(names == [b"pkg/from-pax"] for names in peer_names(raw))
    assert rz.extract_tarball(gzip.compress(raw), str(tmp_path)) == ["from-pax"]
