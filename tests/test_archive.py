"""extract_tarball: layout, refusals, limits, reader messages and file system effects."""

import errno
import gzip
import io
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sysconfig
import tarfile
import time
import zlib

import pytest

import redidod_izir as rz
from child_process import as_user, in_mount_namespace, lease_held, run_in_child, run_in_child_and_signal

MB = 1024 * 1024


# --- archive builders ---------------------------------------------------------


def io_error(code: int) -> str:
    """The extraction's message for an OS error: the C library's own text for the code."""
    return f"IO error: {os.strerror(code)} (os error {code})"


def gz(raw: bytes, level: int = 6) -> bytes:
    return gzip.compress(raw, compresslevel=level, mtime=0)


def header(name, size=0, typeflag=b"0", *, form="ustar", prefix=b"", size_field=None,
           checksum=None, linkname=b"") -> bytes:
    """One hand-made 512-byte tar header block."""
    if isinstance(name, str):
        name = name.encode()
    b = bytearray(512)
    b[0:len(name[:100])] = name[:100]
    b[100:108] = b"0000644\0"
    b[108:116] = b"0000000\0"
    b[116:124] = b"0000000\0"
    if size_field is None:
        if size < 8 ** 11:
            size_field = b"%011o\0" % size
        else:  # base-256
            size_field = b"\x80" + size.to_bytes(11, "big")
    b[124:136] = size_field
    b[136:148] = b"00000000000\0"
    b[156:157] = typeflag
    b[157:157 + len(linkname)] = linkname
    if form == "ustar":
        b[257:265] = b"ustar\x0000"
        b[345:345 + len(prefix)] = prefix
    elif form == "ustar-nul":  # the ustar magic with version NUL NUL
        b[257:265] = b"ustar\0\0\0"
    elif form == "gnu":
        b[257:265] = b"ustar  \0"
    b[148:156] = b" " * 8
    if checksum is None:
        checksum = b"%06o\0 " % sum(b)
    b[148:156] = checksum
    return bytes(b)


def entry(name, data=b"", typeflag=b"0", **kw) -> bytes:
    """A header with its data and padding; `size` may be declared apart from the data."""
    kw.setdefault("size", len(data))
    pad = (-len(data)) % 512
    return header(name, typeflag=typeflag, **kw) + data + b"\0" * pad


def pax_records(**keys) -> bytes:
    out = b""
    for key, value in keys.items():
        if isinstance(value, str):
            value = value.encode()
        body = b" %s=%s\n" % (key.encode(), value)
        n = len(body) + 1
        while len(str(n)) + len(body) != n:
            n += 1
        out += str(n).encode() + body
    return out


END = b"\0" * 1024


def tar_of(members, fmt=tarfile.PAX_FORMAT) -> bytes:
    """A tar archive built by tarfile; members are (name, bytes) files, (name, None)
    directories or TarInfo objects."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as t:
        for m in members:
            if isinstance(m, tarfile.TarInfo):
                t.addfile(m)
                continue
            name, data = m
            info = tarfile.TarInfo(name)
            if data is None:
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            else:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def special(name, kind, linkname=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = linkname
    return info


def zero_archive(members, tail=b"") -> bytes:
    """gzip stream of (name, size, typeflag) members full of zeros, built
    without holding their data; `tail` is raw tar data put before the end blocks."""
    comp = zlib.compressobj(1, zlib.DEFLATED, 31)
    out = [comp.compress(header("pkg/", typeflag=b"5"))]
    chunk = b"\0" * MB
    for name, size, typeflag in members:
        out.append(comp.compress(header(name, size, typeflag=typeflag)))
        left = size + (-size) % 512
        while left:
            n = min(left, MB)
            out.append(comp.compress(chunk[:n]))
            left -= n
    out.append(comp.compress(tail + END))
    out.append(comp.flush())
    return b"".join(out)


def files_under(root):
    found = []
    for dirpath, _, names in os.walk(root):
        for n in names:
            found.append(os.path.relpath(os.path.join(dirpath, n), root).replace(os.sep, "/"))
    return sorted(found)


def extract_error(data, dest) -> str:
    with pytest.raises(OSError) as info:
        rz.extract_tarball(data, str(dest))
    exc = info.value
    assert type(exc) is OSError and len(exc.args) == 1 and exc.errno is None
    return exc.args[0]


# --- layout -------------------------------------------------------------------

LAYOUTS = [
    pytest.param([("pkg/", None), ("pkg/a.txt", b"A"), ("pkg/sub/b.txt", b"B")],
                 ["a.txt", "sub/b.txt"], id="wrapping-folder"),
    pytest.param([("./pkg/a.txt", b"A")], ["pkg/a.txt"], id="dot-top-level"),
    pytest.param([("one/x.txt", b"first"), ("two/x.txt", b"second")], ["x.txt", "x.txt"], id="duplicate"),
    pytest.param([("README", b"top"), ("pkg/a", b"A")], ["a"], id="top-level-file-skipped"),
    pytest.param([("pkg/..x", b"1"), ("pkg/.../y", b"2")], ["..x", ".../y"], id="dots-are-names"),
    pytest.param([("\\x\\y", b"1")], ["x/y"], id="leading-backslash"),
    pytest.param([("pkg\\sub\\c.txt", b"1")], ["sub/c.txt"], id="backslashes"),
    pytest.param([("pkg/" + "d" * 120 + "/" + "n" * 150, b"1")],
                 ["d" * 120 + "/" + "n" * 150], id="pax-long-path"),
    pytest.param([("pkg/a", b"A"), special("pkg/fifo", tarfile.FIFOTYPE), special("pkg/chr", tarfile.CHRTYPE),
                  special("pkg/blk", tarfile.BLKTYPE), special("pkg/cont", tarfile.CONTTYPE), ("pkg/b", b"B")],
                 ["a", "b"], id="special-members-skipped"),
    pytest.param([("pkg/", None), ("pkg/empty/", None)], [], id="no-files"),
]


@pytest.mark.parametrize("members, expected", LAYOUTS)
def test_layout(tmp_path, members, expected):
    data = gz(tar_of(members))
    assert rz.extract_tarball(data, str(tmp_path / "out")) == expected
    assert files_under(tmp_path / "out") == sorted(set(expected))


def test_contents_dirs_and_overwrite(tmp_path):
    dest = tmp_path / "out"
    (dest / "sub").mkdir(parents=True)
    (dest / "a.txt").write_bytes(b"an older and longer text")
    data = gz(tar_of([("pkg/", None), ("pkg/a.txt", b"new"), ("pkg/empty/", None),
                      ("pkg/sub/big", bytes(range(256)) * 1000), ("one/x", b"1"), ("two/x", b"2")]))
    assert rz.extract_tarball(data, str(dest)) == ["a.txt", "sub/big", "x", "x"]
    assert (dest / "a.txt").read_bytes() == b"new"
    assert (dest / "sub/big").read_bytes() == bytes(range(256)) * 1000
    assert (dest / "x").read_bytes() == b"2"
    assert (dest / "empty").is_dir()


@pytest.mark.parametrize("fmt", [tarfile.USTAR_FORMAT, tarfile.GNU_FORMAT, tarfile.PAX_FORMAT])
def test_header_forms(tmp_path, fmt):
    # ustar stores a long path as prefix + name, GNU as an 'L' record, pax as a path key.
    name = "pkg/" + "p" * 90 + "/" + "f" * 90
    data = gz(tar_of([(name, b"long")], fmt=fmt))
    assert rz.extract_tarball(data, str(tmp_path)) == [name[4:]]
    assert (tmp_path / name[4:]).read_bytes() == b"long"


def test_non_utf8_name(tmp_path):
    raw = entry(b"pkg/caf\xe9-\xf0\x9f\x98", b"x") + entry("pkg/ok-\u00e9", b"y") + END
    expected = [b"caf\xe9-\xf0\x9f\x98".decode("utf-8", "replace"), "ok-\u00e9"]
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == expected
    assert files_under(tmp_path) == sorted(expected)


def with_bytes_at(block, offset, data):
    """A header block with `data` stored at `offset` and its checksum redone."""
    b = bytearray(block)
    b[offset:offset + len(data)] = data
    b[148:156] = b" " * 8
    b[148:156] = b"%06o\0 " % sum(b)
    return bytes(b)


def test_old_gnu_and_base256_headers(tmp_path):
    # Only a ustar header has a prefix field; GNU and old headers keep other
    # data at its offset.
    raw = (entry("pkg/old", b"o", form="old")
           + with_bytes_at(header("pkg/gnu", 1, form="gnu"), 345, b"times") + b"g" + b"\0" * 511
           + with_bytes_at(header("ustar", 1), 345, b"pkg/pre") + b"u" + b"\0" * 511
           + entry("pkg/b256", b"256", size_field=b"\x80" + (3).to_bytes(11, "big"))
           + entry("pkg/plus", b"+", size_field=b" +1        \0")
           + END)
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == ["old", "gnu", "pre/ustar", "b256", "plus"]
    assert (tmp_path / "b256").read_bytes() == b"256"


def test_sparse_and_global_headers_skipped(tmp_path):
    # A GNU sparse member: one extension block of maps follows its header
    # (flag at 482), the real size at 483.
    sparse = with_bytes_at(header("pkg/sparse", 512, typeflag=b"S", form="gnu"), 482, b"\1%011o\0" % 4096)
    raw = (entry("pkg/a", b"a") + sparse + b"\0" * 512 + b"s" * 512
           + entry("pax_global_header", pax_records(comment="x"), typeflag=b"g")
           + entry("pkg/b", b"b") + END)
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == ["a", "b"]


def test_empty_dest_is_current_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert rz.extract_tarball(gz(tar_of([("pkg/a", b"A")])), "") == ["a"]
    assert (tmp_path / "a").read_bytes() == b"A"


def test_nested_dest_is_created(tmp_path):
    dest = tmp_path / "x" / "y" / "z"
    assert rz.extract_tarball(gz(tar_of([("pkg/a", b"A")])), str(dest) + "/") == ["a"]
    assert (dest / "a").read_bytes() == b"A"


# --- refusals -----------------------------------------------------------------

REFUSALS = [
    pytest.param([special("pkg/link", tarfile.SYMTYPE, "a")], "Symlink in tarball: pkg/link", id="symlink"),
    pytest.param([special("hard", tarfile.LNKTYPE, "x")], "Symlink in tarball: hard", id="top-level-hardlink"),
    pytest.param([special("/abs/../x", tarfile.SYMTYPE, "y")], "Symlink in tarball: /abs/../x",
                 id="link-before-path-checks"),
    pytest.param([("/etc/x", b"")], "Absolute path in tarball: /etc/x", id="absolute"),
    pytest.param([("pkg//x", b"")], "Absolute path in tarball: pkg//x", id="relative-starts-with-slash"),
    pytest.param([("pkg/a/../b", b"")], "Path traversal in tarball: pkg/a/../b", id="dotdot"),
    pytest.param([("pkg\\a\\..\\b", b"")], "Path traversal in tarball: pkg\\a\\..\\b", id="dotdot-backslash"),
    pytest.param([("../x", b"")], "Path traversal in tarball: ../x", id="dotdot-top"),
    pytest.param([("pkg/" + "a" * 120 + "/../x", b"")], "Path traversal in tarball: pkg/" + "a" * 120 + "/../x",
                 id="dotdot-in-pax-path"),
    pytest.param([("pkg/..", None)], "Path traversal in tarball: pkg/../", id="dotdot-directory"),
    pytest.param([("pkg/sub/", b"data")], io_error(errno.EISDIR), id="file-with-trailing-slash"),
    pytest.param([("pkg/f", b"x"), ("pkg/f/g", b"y")], io_error(errno.EEXIST),
                 id="file-as-parent"),
]


@pytest.mark.parametrize("members, message", REFUSALS)
def test_refusals(tmp_path, members, message):
    data = gz(tar_of([("pkg/before", b"kept")] + members + [("pkg/after", b"never")]))
    assert extract_error(data, tmp_path) == message
    assert (tmp_path / "before").read_bytes() == b"kept"  # nothing rolled back
    assert not (tmp_path / "after").exists()


def test_nul_in_pax_path(tmp_path):
    raw = entry("pkg/PaxHeaders/x", pax_records(path=b"pkg/a\0b"), typeflag=b"x") + entry("pkg/x", b"1") + END
    assert extract_error(gz(raw), tmp_path) == "IO error: file name contained an unexpected NUL byte"


@pytest.mark.parametrize("setup, member, message", [
    ("file", "pkg/x", io_error(errno.ELOOP)),
    ("dir", "pkg/x/f", io_error(errno.ELOOP)),
    ("dir", "pkg/x/", io_error(errno.ELOOP)),
])
def test_existing_symlinks_in_dest_are_not_followed(tmp_path, setup, member, message):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "f").write_bytes(b"outside")
    dest = tmp_path / "dest"
    dest.mkdir()
    os.symlink(outside / "f" if setup == "file" else outside, dest / "x")
    data = gz(tar_of([(member, None) if member.endswith("/") else (member, b"evil")]))
    assert extract_error(data, dest) == message
    assert (outside / "f").read_bytes() == b"outside"
    assert sorted(os.listdir(outside)) == ["f"]


def plant(kind, path, outside_file):
    """Puts an entry of `kind` at `path`; returns what must be closed afterwards."""
    if kind == "hard-link":
        os.link(outside_file, path)
    elif kind == "fifo":
        os.mkfifo(path)
        # A reader is kept open, so that opening the FIFO for writing would
        # not block the test; whatever is written through shows up here.
        return os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    elif kind == "fifo-without-reader":
        os.mkfifo(path)  # opening it for writing would block
    elif kind == "socket":
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(str(path))
        return sock
    elif kind == "char-device":
        if os.geteuid() != 0:
            pytest.skip("making a device needs root")
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    return None


@pytest.fixture
def watchdog():
    """Turns a call that blocks for a minute into a failure instead of a hang."""
    def expire(signum, frame):
        raise TimeoutError("the call blocked")
    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(60)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("kind", ["hard-link", "fifo", "fifo-without-reader", "char-device"])
@pytest.mark.parametrize("member", ["pkg/x", "pkg/sub/x"])
def test_entries_planted_in_dest_are_replaced_not_written_through(tmp_path, kind, member, watchdog):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "f").write_bytes(b"outside")
    dest = tmp_path / "dest"
    target = dest / member[4:]
    target.parent.mkdir(parents=True)
    held = plant(kind, target, outside / "f")
    try:
        data = gz(tar_of([(member, b"new"), ("pkg/after", b"a")]))
        assert rz.extract_tarball(data, str(dest)) == [member[4:], "after"]
        st = os.lstat(target)
        assert stat.S_ISREG(st.st_mode) and st.st_nlink == 1
        assert target.read_bytes() == b"new"
        assert stat.S_IMODE(st.st_mode) == 0o666 & ~current_umask()
        assert (outside / "f").read_bytes() == b"outside"
        assert os.stat(outside / "f").st_nlink == 1
        if kind == "fifo":
            assert os.read(held, 100) == b""  # nothing was written into the FIFO
    finally:
        if isinstance(held, int):
            os.close(held)
        elif held is not None:
            held.close()


@pytest.mark.parametrize("member", ["pkg/x", "pkg/sub/x"])
def test_socket_at_a_target_fails_as_opening_it_does_and_stays(tmp_path, member):
    # Opening a socket fails with ENXIO; the socket, which may be live, is not removed.
    dest = tmp_path / "dest"
    target = dest / member[4:]
    target.parent.mkdir(parents=True)
    sock = plant("socket", target, None)
    try:
        sock.listen()
        before = os.lstat(target)
        data = gz(tar_of([("pkg/before", b"b"), (member, b"new"), ("pkg/after", b"a")]))
        assert extract_error(data, dest) == io_error(errno.ENXIO)
        after = os.lstat(target)
        assert stat.S_ISSOCK(after.st_mode) and after.st_ino == before.st_ino
        assert (dest / "before").read_bytes() == b"b" and not (dest / "after").exists()
        with socket.socket(socket.AF_UNIX) as client:
            client.connect(str(target))  # still listening
    finally:
        sock.close()


# Cycles the name x in its working directory through a new plain file, a second link to the file named by
# its argument, and nothing, as fast as it can.
RACER = r"""
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (;;) {
    int fd = open("x.new", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
    rename("x.new", "x");
    link(argv[1], "h");
    rename("h", "x");
    unlink("x");
  }
}
"""


def test_a_racing_process_cannot_lead_a_write_outside_dest(tmp_path):
    # The racer swaps a hard link to an outside file in under the name while the extraction opens it as an
    # ordinary file, and unlinks it again at once: the handle then shows one link, and so can a lookup of the
    # name made while the unlink runs, though the file is the outside one. Thousands of members of one
    # name, for a few seconds; the outside file must never change.
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        pytest.skip("no C compiler to build the racer with")
    # Neither the compiler nor the racer runs under the sanitizer runtime that a sanitizer run preloads.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    (tmp_path / "racer.c").write_text(RACER)
    subprocess.run([compiler, "-O2", "-o", str(tmp_path / "racer"), str(tmp_path / "racer.c")], check=True, env=env)
    outside = tmp_path / "outside"
    outside.mkdir()
    victim = outside / "victim"
    victim.write_bytes(b"outside")
    dest = tmp_path / "dest"
    dest.mkdir()
    data = gz(tar_of([("pkg/x", b"archive bytes")] * 5000))
    outcomes = set()
    racer = subprocess.Popen([str(tmp_path / "racer"), str(victim)], cwd=dest, env=env)
    try:
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            try:
                rz.extract_tarball(data, str(dest))
                outcomes.add("extracted")
            except OSError as e:
                outcomes.add(e.args[0])
            assert victim.read_bytes() == b"outside"
    finally:
        racer.kill()
        racer.wait()
    assert victim.read_bytes() == b"outside"
    # A name that keeps changing under every look ends the call with EEXIST.
    assert outcomes <= {"extracted", io_error(errno.EEXIST)}, outcomes


def test_without_proc_an_ordinary_file_is_replaced(tmp_path):
    # Where /proc is not mounted, that the file's one link is its name cannot be confirmed: the file is
    # replaced instead, as a second link would be.
    x = tmp_path / "x"
    x.write_bytes(b"an older and longer text")
    old = os.open(x, os.O_RDONLY)  # keeps the old file, and its inode number, while the new one is made

    def child(libc):
        if libc.mount(b"tmpfs", b"/proc", b"tmpfs", 0, None) != 0:
            return "no tmpfs over /proc"
        return rz.extract_tarball(gz(tar_of([("pkg/x", b"new")])), str(tmp_path))
    try:
        result = in_mount_namespace(child)
        if result == ("ok", ("ran", "no tmpfs over /proc")):
            pytest.skip("no tmpfs can be mounted over /proc here")
        assert result == ("ok", ("ran", ["x"]))
        assert x.read_bytes() == b"new"
        assert os.fstat(old).st_nlink == 0 and os.pread(old, 100, 0) == b"an older and longer text"
    finally:
        os.close(old)


def test_ordinary_file_under_a_read_lease_is_waited_for(tmp_path):
    # The non-blocking open is refused while the lease stands; the plain open waits for it to break.
    x = tmp_path / "x"
    x.write_bytes(b"an older and longer text")
    inode = os.lstat(x).st_ino
    with lease_held(x) as holder:
        assert rz.extract_tarball(gz(tar_of([("pkg/x", b"new")])), str(tmp_path)) == ["x"]
        assert holder.gave_up()
    assert x.read_bytes() == b"new"
    assert os.lstat(x).st_ino == inode


def test_signal_while_waiting_for_a_lease_ends_the_call_with_its_handler_exception(tmp_path):
    x = tmp_path / "x"
    x.write_bytes(b"an older and longer text")
    inode = os.lstat(x).st_ino
    data = gz(tar_of([("pkg/before", b"b"), ("pkg/x", b"new")]))
    with lease_held(x, give_up=False):
        result = run_in_child_and_signal(lambda: rz.extract_tarball(data, str(tmp_path)))
    assert result == ("error", "KeyboardInterrupt", "")
    assert x.read_bytes() == b"an older and longer text"
    assert os.lstat(x).st_ino == inode
    assert (tmp_path / "before").read_bytes() == b"b"


NOBODY = 65534  # the unprivileged user and group that root switches to


@pytest.mark.parametrize("mode", [0o644, 0o600, 0o755, 0o640], ids=oct)
@pytest.mark.parametrize("member", ["pkg/x", "pkg/sub/x"])
def test_ordinary_file_in_dest_is_rewritten_in_place(tmp_path, mode, member):
    # A regular file with one link is truncated and written through: same
    # inode, same mode, same owner.
    dest = tmp_path / "dest"
    target = dest / member[4:]
    target.parent.mkdir(parents=True)
    target.write_bytes(b"an older and longer text")
    target.chmod(mode)
    if os.geteuid() == 0:
        os.chown(target, NOBODY, NOBODY)
    before = os.lstat(target)
    data = gz(tar_of([(member, b"new"), ("pkg/after", b"a")]))
    assert rz.extract_tarball(data, str(dest)) == [member[4:], "after"]
    after = os.lstat(target)
    assert target.read_bytes() == b"new"
    assert (after.st_ino, after.st_mode, after.st_uid, after.st_gid, after.st_nlink) == \
        (before.st_ino, before.st_mode, before.st_uid, before.st_gid, 1)


@pytest.mark.parametrize("old, new", [
    pytest.param(b"o" * 20000, b"n" * 700, id="longer-file-cut"),
    pytest.param(b"o" * 10, b"n" * 20000, id="shorter-file-grown"),
    pytest.param(b"", b"n" * 100, id="empty-file"),
    pytest.param(b"o" * 100, b"", id="emptied"),
])
def test_file_rewritten_in_place_holds_only_the_new_bytes(tmp_path, old, new):
    (tmp_path / "x").write_bytes(old)
    inode = os.lstat(tmp_path / "x").st_ino
    assert rz.extract_tarball(gz(tar_of([("pkg/x", new)])), str(tmp_path)) == ["x"]
    assert (tmp_path / "x").read_bytes() == new
    assert os.lstat(tmp_path / "x").st_ino == inode


def test_file_rewritten_in_place_and_cut_short_holds_what_was_copied(tmp_path):
    (tmp_path / "x").write_bytes(b"o" * 20000)
    data = gz(header("pkg/x", 5000) + b"y" * 3000)
    assert extract_error(data, tmp_path) == "IO error: unexpected EOF during skip"
    assert (tmp_path / "x").read_bytes() == b"y" * 3000


def extract_unprivileged(work, data):
    """extract_tarball(data, "dest") in a child process with `work` as its
    current directory, run as NOBODY when this process is root: its list of
    paths, or {"error": message}."""
    if os.geteuid() != 0:
        probe = work / "probe"
        probe.write_bytes(b"")
        probe.chmod(0o444)
        try:
            os.close(os.open(probe, os.O_WRONLY))
            pytest.skip("this user may write to read-only files")
        except PermissionError:
            pass
        finally:
            probe.unlink()
    def child():
        os.chdir(work)
        if os.geteuid() == 0:
            try:
                as_user(NOBODY, lambda: None)()
            except OSError as e:
                return {"skip": f"cannot switch to an unprivileged user: {e}"}
        try:
            return rz.extract_tarball(data, "dest")
        except OSError as e:
            return {"error": e.args[0]}
    status, out = run_in_child(child)
    assert status == "ok", out
    if isinstance(out, dict) and "skip" in out:
        pytest.skip(out["skip"])
    return out


def owned_by_nobody(*paths):
    if os.geteuid() == 0:
        for p in paths:
            os.lchown(p, NOBODY, NOBODY)


@pytest.mark.parametrize("kind, dir_mode, expected", [
    # Opening a read-only file for writing is refused, as the process may
    # not write to it; nothing is replaced.
    pytest.param("file-0444", 0o755, {"error": io_error(errno.EACCES)}, id="read-only-file"),
    # A writable file needs no write permission on its directory.
    pytest.param("file-0644", 0o555, ["ro/x", "after"], id="writable-file-in-read-only-directory"),
    # Replacing anything else does.
    pytest.param("fifo", 0o555, {"error": io_error(errno.EACCES)},
                 id="fifo-in-read-only-directory"),
])
def test_existing_files_and_permissions(tmp_path, kind, dir_mode, expected):
    work = tmp_path / "work"
    ro = work / "dest" / "ro"
    ro.mkdir(parents=True)
    x = ro / "x"
    if kind == "fifo":
        os.mkfifo(x)
    else:
        x.write_bytes(b"an older and longer text")
        x.chmod(int(kind[-4:], 8))
    owned_by_nobody(work, work / "dest", ro, x)
    before = os.lstat(x)
    ro.chmod(dir_mode)
    try:
        out = extract_unprivileged(work, gz(tar_of([("pkg/ro/x", b"new"), ("pkg/after", b"a")])))
    finally:
        ro.chmod(0o755)
    assert out == expected
    after = os.lstat(x)
    assert (after.st_ino, after.st_mode, after.st_uid) == (before.st_ino, before.st_mode, before.st_uid)
    if kind != "fifo":
        assert x.read_bytes() == (b"new" if isinstance(expected, list) else b"an older and longer text")
    assert (work / "dest" / "after").exists() == isinstance(expected, list)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_directory_in_the_way_of_a_file_stays_an_error(tmp_path):
    (tmp_path / "x").mkdir()
    (tmp_path / "x" / "inner").write_bytes(b"kept")
    data = gz(tar_of([("pkg/x", b"new"), ("pkg/after", b"never")]))
    assert extract_error(data, tmp_path) == io_error(errno.EISDIR)
    assert (tmp_path / "x" / "inner").read_bytes() == b"kept"
    assert not (tmp_path / "after").exists()


@pytest.mark.parametrize("dest, message", [
    ("file", io_error(errno.EEXIST)),
    ("file/sub", io_error(errno.ENOTDIR)),
    ("a\0b", "IO error: file name contained an unexpected NUL byte"),
])
def test_dest_creation_errors(tmp_path, dest, message):
    (tmp_path / "file").write_bytes(b"")
    assert extract_error(gz(tar_of([("pkg/a", b"A")])), str(tmp_path) + "/" + dest) == message


def test_argument_types(tmp_path):
    data = gz(tar_of([("pkg/a", b"A")]))
    assert rz.extract_tarball(dest=str(tmp_path), data=data) == ["a"]
    with pytest.raises(TypeError, match=r"^argument 'data': 'bytearray' object is not an instance of 'bytes'$"):
        rz.extract_tarball(bytearray(data), str(tmp_path))
    with pytest.raises(TypeError, match=r"^argument 'dest': 'PosixPath' object is not an instance of 'str'$"):
        rz.extract_tarball(data, tmp_path)


# --- members without data records ------------------------------------------


@pytest.mark.parametrize("directory", [
    pytest.param(header("pkg/d/", 512, b"5"), id="size-field"),
    pytest.param(header("pkg/d/", size_field=b"\x80\0\0\0" + b"\xff" * 8, typeflag=b"5"), id="huge-base-256-size"),
    pytest.param(entry("pkg/PaxHeaders/d", pax_records(size="512"), typeflag=b"x") + header("pkg/d/", 0, b"5"),
                 id="pax-size"),
])
def test_directory_size_is_not_data(tmp_path, directory):
    # Every other reader takes the block after a directory header as the next
    # header, whatever size the directory declares: the README is the member
    # that follows, and its data is a header that no reader lists.
    hidden = header("pkg/smuggled.sh")
    raw = directory + header("pkg/README", 512) + hidden + END
    assert [m.name for m in tarfile.open(fileobj=io.BytesIO(raw))] == ["pkg/d", "pkg/README"]
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == ["README"]
    assert (tmp_path / "README").read_bytes() == hidden
    assert (tmp_path / "d").is_dir() and not (tmp_path / "smuggled.sh").exists()


@pytest.mark.parametrize("typeflag, form", [
    (b"3", "ustar"), (b"4", "ustar"), (b"6", "ustar"), (b"7", "ustar"),
    # A sparse type flag has a map only in a GNU header; elsewhere it is
    # skipped like any other type.
    (b"S", "ustar"), (b"S", "ustar-nul"), (b"S", "old"),
])
def test_skipped_members_pass_over_their_size(tmp_path, typeflag, form):
    raw = header("pkg/special", 512, typeflag, form=form) + header("pkg/hidden") + entry("pkg/a", b"A") + END
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == ["a"]
    assert files_under(tmp_path) == ["a"]


def cpython_test_archive():
    stdlib = sysconfig.get_paths()["stdlib"]
    for relative in ("test/archivetestdata/testtar.tar", "test/testtar.tar"):
        path = os.path.join(stdlib, relative)
        if os.path.isfile(path):
            return path
    pytest.skip("CPython's test archive testtar.tar is not installed")


def test_cpython_test_archive(tmp_path):
    # ustar/dirtype-with-size declares 255 bytes; the hard link after it is
    # the first link member, as tarfile and GNU tar read it.
    path = cpython_test_archive()
    with open(path, "rb") as f:
        raw = f.read()
    assert extract_error(gz(raw), tmp_path) == "Symlink in tarball: ustar/lnktype"
    with tarfile.open(path) as t:
        regtype = t.extractfile("ustar/regtype").read()
    assert files_under(tmp_path) == ["regtype"]  # ustar/conttype is skipped
    assert (tmp_path / "regtype").read_bytes() == regtype
    assert (tmp_path / "dirtype").is_dir() and (tmp_path / "dirtype-with-size").is_dir()


# --- pax records and long names -----------------------------------------------


def test_pax_size_is_the_data_length(tmp_path):
    raw = (entry("pkg/PaxHeaders/a", pax_records(size="5"), typeflag=b"x")
           + header("pkg/a", 0) + b"hello" + b"\0" * 507 + entry("pkg/b", b"b") + END)
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == ["a", "b"]
    assert (tmp_path / "a").read_bytes() == b"hello"


def sized(name, header_size, pax_size, with_data=True):
    """A regular-file member whose header declares `header_size` bytes and
    whose pax record says `pax_size`, with that many bytes of data (or none,
    for a member refused before its data is read)."""
    out = entry("pkg/PaxHeaders/f", pax_records(size=str(pax_size)), typeflag=b"x") + header(name, header_size)
    if with_data:
        out += b"d" * pax_size + b"\0" * (-pax_size % 512)
    return out


LIMIT = 50 * MB


@pytest.mark.parametrize("header_size, pax_size, accepted", [
    pytest.param(3, 5, True, id="both-below"),
    pytest.param(LIMIT, 5, True, id="header-at-the-limit"),
    pytest.param(LIMIT + 1, 3, False, id="header-above"),
    pytest.param(3, LIMIT + 1, False, id="pax-above"),
    pytest.param(LIMIT + 1, LIMIT + 1, False, id="both-above"),
])
def test_file_limit_takes_header_and_pax_size(tmp_path, header_size, pax_size, accepted):
    # The header's size field declares the size; the pax size, which says
    # how much data follows, may only add to the limit, never lift it.
    raw = entry("pkg/first", b"1") + sized("pkg/sub/f", header_size, pax_size, with_data=accepted)
    if accepted:
        assert rz.extract_tarball(gz(raw + END), str(tmp_path)) == ["first", "sub/f"]
        assert (tmp_path / "sub/f").read_bytes() == b"d" * pax_size
    else:
        assert extract_error(gz(raw), tmp_path) == "IO error: file sub/f exceeds 50MB limit"
        assert files_under(tmp_path) == ["first"]
        assert not (tmp_path / "sub").exists()


def test_file_limit_with_both_sizes_at_it(tmp_path):
    comp = zlib.compressobj(1, zlib.DEFLATED, 31)
    out = [comp.compress(sized("pkg/f", LIMIT, LIMIT, with_data=False))]
    chunk = b"\0" * MB
    out += [comp.compress(chunk) for _ in range(LIMIT // MB)]
    out.append(comp.compress(END) + comp.flush())
    assert rz.extract_tarball(b"".join(out), str(tmp_path)) == ["f"]
    assert (tmp_path / "f").stat().st_size == LIMIT


@pytest.mark.parametrize("sizes, written", [
    # Headers declaring 50 MB with one byte of data each: the total adds
    # the headers' sizes.
    pytest.param([(LIMIT, 1)] * 10, 10, id="headers-at-the-total"),
    pytest.param([(LIMIT, 1)] * 10 + [(1, 1)], 10, id="headers-past-the-total"),
    # The pax size is added where it is the larger.
    pytest.param([(LIMIT, 1)] * 9 + [(2, 1), (1, LIMIT)], 10, id="pax-size-past-the-total"),
])
def test_total_limit_adds_the_larger_size(tmp_path, sizes, written):
    # The member past the total is refused before its data is read, so the
    # archive need not hold that data.
    raw = b"".join(sized(f"pkg/f{i}", h, p, with_data=i < written) for i, (h, p) in enumerate(sizes))
    names = [f"f{i}" for i in range(written)]
    if written == len(sizes):
        assert rz.extract_tarball(gz(raw + END), str(tmp_path)) == names
    else:
        assert extract_error(gz(raw), tmp_path) == "IO error: total extracted size exceeds 500MB limit"
    assert files_under(tmp_path) == sorted(names)


def test_pax_size_cannot_pass_the_file_limit(tmp_path):
    # The header claims 0 bytes; the pax size says 60 MB of data follow.
    raw = (entry("pkg/PaxHeaders/big", pax_records(size=str(60 * MB)), typeflag=b"x")
           + header("pkg/big", 0) + b"\0" * 4096)
    assert extract_error(gz(raw), tmp_path) == "IO error: file big exceeds 50MB limit"
    assert not (tmp_path / "big").exists()


@pytest.mark.parametrize("typeflag", [b"L", b"K", b"x"])
def test_oversized_records_are_refused_before_reading(tmp_path, typeflag):
    raw = header("././@LongLink", 2 * MB, typeflag=typeflag, form="gnu")  # no data follows
    message = extract_error(gz(raw), tmp_path)
    assert message.startswith("IO error: ") and "exceeds the limit of 1048576 bytes" in message


def with_form(blocks, form):
    """`blocks` with the magic of its first header block set for `form`."""
    magic = {"old": b"\0" * 8, "ustar-nul": b"ustar\0\0\0", "gnu": b"ustar  \0", "ustar": b"ustar\x0000"}[form]
    return with_bytes_at(blocks[:512], 257, magic) + blocks[512:]


RECORD_FORMS = ["old", "ustar-nul", "gnu", "ustar"]


@pytest.mark.parametrize("form", RECORD_FORMS)
@pytest.mark.parametrize("record, expected", [
    pytest.param(entry("././@LongLink", b"pkg/renamed.txt\0", typeflag=b"L"), ["renamed.txt"], id="long-name"),
    pytest.param(entry("pkg/PaxHeaders/decoy", pax_records(path="pkg/renamed.txt"), typeflag=b"x"),
                 ["renamed.txt"], id="pax-path"),
    pytest.param(entry("././@LongLink", b"target\0", typeflag=b"K"), ["decoy"], id="long-link"),
    # A record is no member: its own name is not a path to check.
    pytest.param(entry("../@LongLink", b"pkg/renamed.txt\0", typeflag=b"L"), ["renamed.txt"],
                 id="record-named-with-dotdot"),
])
def test_name_records_apply_in_every_header_form(tmp_path, form, record, expected):
    # Long-name, long-link and pax records are known by their type flag,
    # whatever magic their header block holds.
    raw = with_form(record, form) + entry("pkg/decoy", b"x", form=form) + END
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == expected
    assert files_under(tmp_path) == expected


@pytest.mark.parametrize("form", ["old", "ustar-nul"])
@pytest.mark.parametrize("typeflag", [b"L", b"x"])
def test_name_records_in_any_header_form_are_not_counted(tmp_path, form, typeflag):
    # 9,999 members, one record and one file: exactly 10,000 members.
    name = b"pkg/long\0" if typeflag == b"L" else pax_records(path="pkg/long")
    body = header("pkg/", typeflag=b"5") + fifo_members(9998) + with_form(entry("rec", name, typeflag=typeflag), form)
    data = gz(body + entry("pkg/x", b"1") + END, level=1)
    assert rz.extract_tarball(data, str(tmp_path)) == ["long"]


@pytest.mark.parametrize("records, expected", [
    pytest.param(entry("pkg/PaxHeaders/d", pax_records(path=""), typeflag=b"x"), [], id="empty-pax-path"),
    pytest.param(entry("pkg/PaxHeaders/d", pax_records(path="pkg/a") + pax_records(path=""), typeflag=b"x"), [],
                 id="empty-pax-path-last"),
    pytest.param(entry("pkg/PaxHeaders/d", pax_records(comment="no path"), typeflag=b"x"), ["decoy"],
                 id="no-pax-path"),
    pytest.param(entry("././@LongLink", b"\0", typeflag=b"L", form="gnu"), [], id="empty-long-name"),
    pytest.param(entry("pkg/PaxHeaders/d", pax_records(path=""), typeflag=b"x")
                 + entry("././@LongLink", b"pkg/long\0", typeflag=b"L", form="gnu"), ["long"],
                 id="long-name-over-empty-pax-path"),
])
def test_empty_names_from_records(tmp_path, records, expected):
    # An empty name has no "/": the member is top-level and skipped.
    raw = records + entry("pkg/decoy", b"x") + END
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == expected
    assert files_under(tmp_path) == expected


# The third column: whether tarfile from 3.14 on (and the releases of older
# branches that took the same change) lists the decoy a second time. It goes
# on at the record's header plus the pax size, so where that size fits in one
# block it lands on the decoy's header again. GNU tar (1.34, 1.35) and older
# tarfile list each member once.
@pytest.mark.parametrize("pax_size, data, tarfile_again", [("3", b"abc", True), ("1", b"a", True),
                                                           ("600", b"z" * 600, False)])
@pytest.mark.parametrize("typeflag, expected", [(b"L", ["long-name"]), (b"K", ["decoy"])])
def test_pax_size_skips_the_records_after_it(tmp_path, pax_size, data, tarfile_again, typeflag, expected):
    # A pax size before a long-name or long-link record sizes the member, not
    # the record: the record keeps the length its own header states.
    raw = (entry("pkg/PaxHeaders/d", pax_records(size=pax_size), typeflag=b"x")
           + entry("././@LongLink", b"pkg/long-name\0", typeflag=typeflag, form="gnu")
           + entry("pkg/decoy", data) + END)
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == expected
    assert (tmp_path / expected[0]).read_bytes() == data
    # tarfile as a second opinion on the archive: a reading it is known to give.
    listed = [m.name.rpartition("/")[2] for m in tarfile.open(fileobj=io.BytesIO(raw))]
    assert listed in [expected] + ([expected + ["decoy"]] if tarfile_again else [])


def test_gnu_long_name_and_link_records(tmp_path):
    long_name = b"pkg/" + b"n" * 200 + b"\0"
    raw = (entry("././@LongLink", long_name, typeflag=b"L", form="gnu") + entry("pkg/short", b"1", form="gnu")
           + entry("././@LongLink", b"target" * 50, typeflag=b"K", form="gnu") + entry("pkg/l2", b"2", form="gnu")
           + END)
    assert rz.extract_tarball(gz(raw), str(tmp_path)) == ["n" * 200, "l2"]


# --- reader messages -----------------------------------------------------------

GOOD_TAR = tar_of([("pkg/a", b"A" * 700)])
NO_END_TAR = entry("pkg/a", b"A" * 700)  # ends on a block boundary, no end blocks


def gzip_member(raw, flags=0, extra=b"", name=b"", comment=b"", hcrc=None, method=8, trailer=None):
    head = struct.pack("<BBBBIBB", 0x1F, 0x8B, method, flags, 0, 0, 255)
    if flags & 4:
        head += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        head += name + b"\0"
    if flags & 16:
        head += comment + b"\0"
    if flags & 2:
        head += struct.pack("<H", (zlib.crc32(head) & 0xFFFF) if hcrc is None else hcrc)
    comp = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = comp.compress(raw) + comp.flush()
    if trailer is None:
        trailer = struct.pack("<II", zlib.crc32(raw), len(raw) & 0xFFFFFFFF)
    return head + body + trailer


def bad_crc(raw):
    return struct.pack("<II", zlib.crc32(raw) ^ 1, len(raw))


def bad_len(raw):
    return struct.pack("<II", zlib.crc32(raw), len(raw) + 1)


GZIP_CASES = [
    pytest.param(b"", "unexpected end of file", id="empty"),
    pytest.param(b"\x1f\x8b\x08", "unexpected end of file", id="short-header"),
    # Short data is judged byte by byte: only a true beginning of a gzip
    # header has ended too soon; anything else is already not gzip.
    pytest.param(b"\x1f", "unexpected end of file", id="magic-byte"),
    pytest.param(b"\x1f\x8b\x08\x1f", "unexpected end of file", id="every-flag-allowed"),
    pytest.param(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00", "unexpected end of file", id="nine-bytes"),
    pytest.param(b"P", "invalid gzip header", id="short-not-gzip"),
    pytest.param(b"PK", "invalid gzip header", id="zip-magic"),
    pytest.param(b"\x1f\x8c", "invalid gzip header", id="short-second-magic-byte"),
    pytest.param(b"\x1f\x8b\x07", "invalid gzip header", id="short-method"),
    pytest.param(b"\x1f\x8b\x08\x20", "invalid gzip header", id="short-reserved-flag"),
    pytest.param(b"\x1f\x8b\x08\x80\x00\x00", "invalid gzip header", id="short-high-flag"),
    pytest.param(GOOD_TAR, "invalid gzip header", id="plain-tar"),
    pytest.param(gzip_member(GOOD_TAR, method=7), "invalid gzip header", id="method"),
    pytest.param(gzip_member(GOOD_TAR, flags=0x20), "invalid gzip header", id="reserved-flag"),
    pytest.param(gzip_member(GOOD_TAR, flags=8, name=b"n" * 65536), "gzip header field too long", id="long-name"),
    pytest.param(gzip_member(GOOD_TAR, flags=16, comment=b"c" * 70000), "gzip header field too long",
                 id="long-comment"),
    pytest.param(gzip_member(GOOD_TAR, flags=8, name=b"n" * 100)[:60], "unexpected end of file", id="cut-name"),
    pytest.param(gzip_member(GOOD_TAR, flags=2, hcrc=0x1234),
                 "corrupt gzip stream does not have a matching checksum", id="header-crc"),
    pytest.param(gz(GOOD_TAR)[:40], "unexpected end of file", id="cut-body"),
    pytest.param(gzip_member(NO_END_TAR)[:-4], "unexpected end of file", id="cut-trailer"),
    pytest.param(b"\x1f\x8b\x08\0\0\0\0\0\0\xff" + b"\x07" + b"\0" * 20, "corrupt deflate stream", id="bad-block"),
    pytest.param(gzip_member(NO_END_TAR, trailer=bad_crc(NO_END_TAR)),
                 "corrupt gzip stream does not have a matching checksum", id="trailer-crc"),
    pytest.param(gzip_member(NO_END_TAR, trailer=bad_len(NO_END_TAR)),
                 "corrupt gzip stream does not have a matching checksum", id="trailer-length"),
]


@pytest.mark.parametrize("data, message", GZIP_CASES)
def test_gzip_failures(tmp_path, data, message):
    dest = tmp_path / "dest"
    assert extract_error(data, dest) == "IO error: " + message
    assert dest.is_dir()  # created before the first read


@pytest.mark.parametrize("data", [
    pytest.param(gzip_member(GOOD_TAR, flags=2 | 4 | 8 | 16, extra=b"ex", name=b"a.tar", comment=b"hi"),
                 id="all-header-fields"),
    pytest.param(gzip_member(GOOD_TAR, flags=8, name=b"n" * 65535), id="longest-name"),
    pytest.param(gz(GOOD_TAR) + b"trailing garbage", id="bytes-after-member"),
    pytest.param(gz(GOOD_TAR) + gz(tar_of([("pkg/b", b"B")])), id="second-member-ignored"),
    pytest.param(gzip_member(GOOD_TAR, trailer=bad_crc(GOOD_TAR)), id="trailer-after-end-block-not-read"),
    pytest.param(gzip_member(GOOD_TAR)[:-8], id="missing-trailer-after-end-block"),
    pytest.param(gzip_member(NO_END_TAR), id="end-on-block-boundary"),
    pytest.param(gzip_member(GOOD_TAR + b"\x07garbage after the end"), id="tar-data-after-end-block"),
])
def test_gzip_accepted(tmp_path, data):
    assert rz.extract_tarball(data, str(tmp_path)) == ["a"]
    assert (tmp_path / "a").read_bytes() == b"A" * 700


def checksum_broken(block):
    return block[:148] + b"0000000\0" + block[156:]


TAR_CASES = [
    pytest.param(checksum_broken(header("pkg/x", 1)), "archive header checksum mismatch", id="checksum"),
    pytest.param(header("pkg/x", 3)[:300], "failed to read entire block", id="cut-header"),
    pytest.param(header("pkg/x", 1000) + b"x" * 600, "unexpected EOF during skip", id="cut-data"),
    pytest.param(header("pkg/x", 10) + b"x" * 10, "unexpected EOF during skip", id="cut-padding"),
    pytest.param(header("pkg/x", size_field=b"12x45\0      "),
                 "numeric field was not a number: 12x45 when getting size for pkg/x", id="size-not-number"),
    pytest.param(header("pkg/x", size_field=b"\0" * 12),
                 "numeric field was not a number:  when getting size for pkg/x", id="size-empty"),
    pytest.param(header("pkg/x", checksum=b"zz\0     "),
                 "numeric field was not a number: zz when getting cksum for pkg/x", id="checksum-not-number"),
    pytest.param(entry("pkg/PaxHeaders/x", b"12 path=a\n", typeflag=b"x") + entry("pkg/x", b"1"),
                 "malformed pax extension", id="pax-length"),
    pytest.param(entry("pkg/PaxHeaders/x", b"8 patha\n", typeflag=b"x") + entry("pkg/x", b"1"),
                 "malformed pax extension", id="pax-no-equals"),
    pytest.param(entry("pkg/PaxHeaders/x", pax_records(size="12a"), typeflag=b"x") + entry("pkg/x", b"1"),
                 "malformed pax extension", id="pax-size"),
    pytest.param(entry("x", b"pkg/y\0", typeflag=b"L", form="gnu") + END,
                 "members found describing a future member but no future member found", id="orphan-long-name"),
    pytest.param(entry("x", b"pkg/a", typeflag=b"L", form="gnu") * 2 + entry("pkg/b", b"1"),
                 "two long name entries describing the same member", id="two-long-names"),
    pytest.param(header("pkg/x", size_field=b"\x80\0\0\0" + b"\xff" * 8), "size overflow", id="size-overflow"),
    pytest.param(header("pkg/x", size_field=b"\x8b" + b"\0" * 9 + b"\x01\xff"),
                 "numeric field was not a number: \ufffd when getting size for pkg/x", id="size-beyond-64-bits"),
]


@pytest.mark.parametrize("raw, message", TAR_CASES)
def test_tar_failures(tmp_path, raw, message):
    data = gz(entry("pkg/first", b"kept") + raw)
    assert extract_error(data, tmp_path) == "IO error: " + message
    assert (tmp_path / "first").read_bytes() == b"kept"


def test_member_cut_short_is_written_before_the_failure(tmp_path):
    data = gz(header("pkg/x", 5000) + b"y" * 3000)
    assert extract_error(data, tmp_path) == "IO error: unexpected EOF during skip"
    assert (tmp_path / "x").read_bytes() == b"y" * 3000


# --- limits -------------------------------------------------------------------


def test_compressed_size_limit(tmp_path):
    dest = tmp_path / "dest"
    at_limit = bytes(100 * MB)
    assert extract_error(at_limit, dest) == "IO error: invalid gzip header"  # passed the size test
    assert dest.is_dir()
    other = tmp_path / "other"
    assert extract_error(at_limit + b"\0", other) == "IO error: compressed tarball exceeds 100MB limit"
    assert not other.exists()


def fifo_members(n, first=0):
    return b"".join(header(f"pkg/n{i}", typeflag=b"6") for i in range(first, first + n))


@pytest.mark.parametrize("tail, message", [
    pytest.param(b"", None, id="exactly-10000"),
    pytest.param(header("pkg/last", typeflag=b"6"), "IO error: tarball exceeds 10000 entry limit", id="10001"),
    pytest.param(checksum_broken(header("pkg/last", 1)), "IO error: tarball exceeds 10000 entry limit",
                 id="limit-wins-over-reader-failure"),
])
def test_entry_limit(tmp_path, tail, message):
    # Directories, skipped and top-level members count; pax and long-name records do not.
    body = (header("pkg/", typeflag=b"5") + header("top", typeflag=b"6")
            + entry("pkg/PaxHeaders/a", pax_records(path="pkg/a"), typeflag=b"x")
            + entry("././@LongLink", b"pkg/long\0", typeflag=b"L", form="gnu") + entry("pkg/x", b"1")
            + entry("pkg/b", b"2") + fifo_members(9996))
    data = gz(body + tail + END, level=1)
    if message is None:
        assert rz.extract_tarball(data, str(tmp_path)) == ["long", "b"]
    else:
        assert extract_error(data, tmp_path) == message
        assert files_under(tmp_path) == ["b", "long"]


def test_file_size_limit(tmp_path):
    data = zero_archive([("pkg/f0.bin", 50 * MB, b"0")])
    assert rz.extract_tarball(data, str(tmp_path / "ok")) == ["f0.bin"]
    assert (tmp_path / "ok" / "f0.bin").stat().st_size == 50 * MB
    (tmp_path / "ok" / "f0.bin").unlink()
    # Declared one byte over: refused from the header alone, nothing created.
    data = gz(entry("pkg/small", b"s") + header("pkg/sub/huge", 50 * MB + 1) + b"\0" * 512)
    assert extract_error(data, tmp_path / "no") == "IO error: file sub/huge exceeds 50MB limit"
    assert files_under(tmp_path / "no") == ["small"]
    assert not (tmp_path / "no" / "sub").exists()


def test_total_size_limit(tmp_path):
    # Ten files of 50 MB sum to exactly 500 MB and are written; the next one
    # fails. Skipped members (a top-level file, a FIFO) do not count.
    skipped = [("README", 50 * MB, b"0"), ("pkg/fifo", 50 * MB, b"6")]
    files = [(f"pkg/f{i}.bin", 50 * MB, b"0") for i in range(10)]
    data = zero_archive(skipped + files, tail=header("pkg/g", 1) + b"g" + b"\0" * 511)
    assert extract_error(data, tmp_path) == "IO error: total extracted size exceeds 500MB limit"
    names = files_under(tmp_path)
    assert names == sorted(f"f{i}.bin" for i in range(10))
    assert all((tmp_path / n).stat().st_size == 50 * MB for n in names)
