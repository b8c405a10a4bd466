"""write_lockfile writes in place, through what opening the path as any program opens a file to write it gives
(the kernel follows the links and applies its own checks): the file stays the file it was, with everything
attached to it, and every path that such an open takes can be written."""
import contextlib
import errno
import fcntl
import os
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess

import pytest

from redidod_izir import read_lockfile, write_lockfile
from child_process import fill, in_mount_namespace, lease_held, run_in_child, run_in_child_and_signal

TEXT = '{"lockfileVersion":1,"skills":{}}'
WRITTEN = '{\n  "lockfileVersion": 1,\n  "skills": {}\n}\n'
OLD = "an older and longer text than the new one\n" * 4
# About 27 kB once written: past the small limits and file systems below.
BIG = '{"lockfileVersion":1,"skills":{' + ",".join(
    '"s%d":{"resolved":"%s","integrity":"i","permissions":{}}' % (i, "r" * 100) for i in range(200)) + "}}"
OTHER = 4321  # a user that is neither root nor the one running the tests


def os_message(code):
    return f"{os.strerror(code)} (os error {code})"


def without_preload():
    """The environment for programs the tests run: no sanitizer runtime preloaded into them."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}


# --- what is attached to the file stays -----------------------------------------------------------------------

# POSIX access lists as the kernel stores them in the system.posix_acl_* attributes: a version, then entries of
# (tag, permissions, id) in tag order.
USER_OBJ, USER, GROUP_OBJ, MASK, OTHERS = 0x01, 0x02, 0x04, 0x10, 0x20
NO_ID = 0xFFFFFFFF


def access_list(*entries):
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", tag, perm, NO_ID if uid is None else uid)
                                           for tag, perm, uid in entries)


# user::rw-, user:OTHER:r--, group::---, mask::r--, other::---
NAMED_READER = access_list((USER_OBJ, 6, None), (USER, 4, OTHER), (GROUP_OBJ, 0, None), (MASK, 4, None),
                           (OTHERS, 0, None))


def attributes(path):
    return {name: os.getxattr(path, name) for name in sorted(os.listxattr(path))}


def set_attribute(path, name, value):
    if not hasattr(os, "setxattr"):
        pytest.skip("this Python was built without the extended-attribute calls")
    try:
        os.setxattr(path, name, value)
    except OSError as e:
        if e.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            pytest.skip(f"this file system keeps no {name.split('.')[0]} attributes")
        raise


def test_access_list_and_extended_attributes_are_kept(tmp_path):
    path = tmp_path / "skills.lock"
    path.write_text(OLD)
    set_attribute(path, "user.origin", b"kept")
    set_attribute(path, "system.posix_acl_access", NAMED_READER)
    before = os.stat(path)
    kept = attributes(path)
    write_lockfile(str(path), TEXT)
    after = os.stat(path)
    assert path.read_text() == WRITTEN
    assert attributes(path) == kept
    assert (after.st_ino, after.st_mode, after.st_uid, after.st_gid) == \
        (before.st_ino, before.st_mode, before.st_uid, before.st_gid)


def test_default_access_list_of_the_directory_is_not_applied_to_an_existing_file(tmp_path):
    # A new file in the directory would get the named reader; the existing 0640 file does not.
    directory = tmp_path / "shared"
    directory.mkdir()
    path = directory / "skills.lock"
    path.write_text(OLD)
    path.chmod(0o640)
    set_attribute(directory, "system.posix_acl_default", NAMED_READER)
    write_lockfile(str(path), TEXT)
    assert path.read_text() == WRITTEN
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert attributes(path) == {}


def test_a_file_bind_mounted_over_another_is_written_through_the_mount(tmp_path):
    # As containers mount a lockfile: a rename over the mount point would fail with EBUSY.
    source, target = tmp_path / "source.lock", tmp_path / "target.lock"
    source.write_text(OLD)
    target.write_text("the file under the mount\n")

    def child(libc):
        ms_bind = 0x1000
        if libc.mount(str(source).encode(), str(target).encode(), None, ms_bind, None) != 0:
            return "no bind mount"
        write_lockfile(str(target), TEXT)
        return open(target).read()
    result = in_mount_namespace(child)
    if result == ("ok", ("ran", "no bind mount")):
        pytest.skip("no bind mount can be made here")
    assert result == ("ok", ("ran", WRITTEN))
    assert source.read_text() == WRITTEN
    assert target.read_text() == "the file under the mount\n"


# --- paths that only an open can take -------------------------------------------------------------------------

def through_proc(kind, directory):
    """Opens something of `kind` in this process; returns the path to write and a function reading back what
    was written."""
    if kind in ("pipe", "stdout-pipe"):
        r, w = os.pipe()
        if kind == "stdout-pipe":
            os.dup2(w, 1)
            return "/dev/stdout", lambda: os.read(r, 1 << 16).decode()
        return f"/proc/self/fd/{w}", lambda: os.read(r, 1 << 16).decode()
    if kind == "deleted-file":
        f = open(os.path.join(directory, "gone.lock"), "w+")
        f.write(OLD)
        f.flush()
        os.unlink(f.name)
        return f"/proc/self/fd/{f.fileno()}", lambda: os.pread(f.fileno(), 1 << 16, 0).decode()
    if kind == "socket":
        a, b = socket.socketpair()
        return f"/proc/self/fd/{a.fileno()}", lambda held=a: b.recv(1 << 16).decode()
    raise ValueError(kind)


@pytest.mark.parametrize("kind, expected", [
    pytest.param("pipe", ("ok", WRITTEN), id="pipe"),
    pytest.param("stdout-pipe", ("ok", WRITTEN), id="dev-stdout-of-a-child-writing-to-a-pipe"),
    # The open file itself, cut to the new text; no file appears beside it.
    pytest.param("deleted-file", ("ok", WRITTEN), id="deleted-file"),
    # Opening a socket fails, as it does for any program.
    pytest.param("socket", ("error", "OSError", os_message(errno.ENXIO)), id="socket"),
])
def test_paths_through_proc_reach_what_is_open(tmp_path, kind, expected):
    def child():
        path, written = through_proc(kind, str(tmp_path))
        write_lockfile(path, TEXT)
        return written()
    assert run_in_child(child) == expected
    assert os.listdir(tmp_path) == []


def test_a_path_just_short_of_the_limit(tmp_path):
    # 4,090 bytes, a name of 40 of them: valid, though no longer name could stand beside it.
    room = 4090 - 41 - len(str(tmp_path))  # for the directories below tmp_path, each a "/" and a name
    count = -(-room // 201)
    directory = str(tmp_path)
    for i in range(count):
        directory = os.path.join(directory, "d" * ((room - count) // count + (i < (room - count) % count)))
        os.mkdir(directory)
    path = os.path.join(directory, "n" * 40)
    assert len(path) == 4090
    write_lockfile(path, BIG)  # created
    write_lockfile(path, TEXT)  # rewritten
    assert read_lockfile(path) == TEXT
    assert os.listdir(directory) == ["n" * 40]


FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_APPEND_FL = 0x80086601, 0x40086602, 0x20


@contextlib.contextmanager
def append_only(directory):
    """`directory` made append-only (chattr +a: entries can be added, never removed or renamed), or a skip."""
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        try:
            flags = struct.unpack("i", fcntl.ioctl(fd, FS_IOC_GETFLAGS, bytes(8))[:4])[0]
            fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", flags | FS_APPEND_FL) + bytes(4))
        except OSError as e:
            pytest.skip(f"no append-only directory can be made here: {e}")
        try:
            yield
        finally:
            fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", flags) + bytes(4))
    finally:
        os.close(fd)


def test_an_append_only_directory(tmp_path):
    # A temporary file there could never be removed nor renamed over the lockfile.
    directory = tmp_path / "logs"
    directory.mkdir()
    (directory / "old.lock").write_text(OLD)
    with append_only(directory):
        write_lockfile(str(directory / "old.lock"), TEXT)
        write_lockfile(str(directory / "new.lock"), TEXT)
        assert sorted(os.listdir(directory)) == ["new.lock", "old.lock"]
    assert (directory / "old.lock").read_text() == (directory / "new.lock").read_text() == WRITTEN


def plain_open_error(path):
    """The error number with which opening `path` to write it (O_WRONLY | O_CREAT, no truncation) fails in
    this process, or None."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o666))
    except OSError as e:
        return e.errno
    return None


@pytest.mark.skipif(os.geteuid() != 0, reason="files of another user need root")
@pytest.mark.parametrize("kind", ["another-users-symlink", "another-users-file"])
def test_the_kernels_checks_in_sticky_directories_apply(tmp_path, kind):
    # fs.protected_symlinks refuses to follow another user's symbolic link in a sticky world-writable
    # directory, fs.protected_regular to open another user's file there with O_CREAT, root included. Where
    # they are set, the write is refused as that open is; where not, it goes through as the open does.
    sticky = tmp_path / "tmp"
    sticky.mkdir()
    sticky.chmod(0o1777)
    target = tmp_path / "target.lock"
    target.write_text(OLD)
    path = sticky / "skills.lock"
    if kind == "another-users-symlink":
        path.symlink_to(target)
        os.lchown(path, OTHER, OTHER)
        written = target
    else:
        path.write_text(OLD)
        os.chown(path, OTHER, OTHER)
        written = path
    refused = plain_open_error(path)
    if refused is None:
        write_lockfile(str(path), TEXT)
        assert written.read_text() == WRITTEN
    else:
        with pytest.raises(OSError) as info:
            write_lockfile(str(path), TEXT)
        assert info.value.args == (os_message(refused),)
        assert written.read_text() == OLD


def test_a_file_system_that_cannot_allocate_ahead(tmp_path):
    # ext2 has no fallocate: room is made by writing the new tail first, never by reading the descriptor
    # (which the C library's stand-in for fallocate does, and a descriptor open for writing refuses).
    mkfs = shutil.which("mkfs.ext2") or next((p for p in ("/sbin/mkfs.ext2", "/usr/sbin/mkfs.ext2")
                                              if os.path.exists(p)), None)
    if mkfs is None:
        pytest.skip("mkfs.ext2 (e2fsprogs) is not installed")
    ctypes = pytest.importorskip("ctypes", reason="this interpreter was built without ctypes")
    image, mount_point = tmp_path / "ext2.img", tmp_path / "mnt"
    with open(image, "wb") as f:
        f.truncate(1 << 20)
    subprocess.run([mkfs, "-q", "-F", str(image)], check=True, env=without_preload())
    mount_point.mkdir()

    def attempt(path, text):
        try:
            write_lockfile(path, text)
        except OSError as e:
            return e.args[0]
        return open(path).read()

    def scenario(libc):
        mounted = subprocess.run(["mount", "-o", "loop", str(image), str(mount_point)], capture_output=True,
                                 text=True, env=without_preload())
        if mounted.returncode != 0:
            return "not mounted: " + mounted.stderr.strip()
        try:
            d = str(mount_point)
            probe = os.open(os.path.join(d, "probe"), os.O_WRONLY | os.O_CREAT)
            allocates = libc.fallocate(probe, 0, ctypes.c_long(0), ctypes.c_long(4096)) == 0
            os.close(probe)
            os.unlink(os.path.join(d, "probe"))
            if allocates:
                return "allocates"
            a, b = os.path.join(d, "a.lock"), os.path.join(d, "b.lock")
            seen = [attempt(a, TEXT), attempt(a, BIG), attempt(a, TEXT)]  # new, grown, cut
            os.link(a, b)
            seen += [attempt(b, BIG), open(a).read() == open(b).read(), os.stat(a).st_nlink, attempt(a, TEXT)]
            fill(d)
            seen += [attempt(a, BIG), open(a).read(), sorted(os.listdir(d))]  # full: the old text stays
            return seen
        finally:
            subprocess.run(["umount", str(mount_point)], env=without_preload())
    result = in_mount_namespace(scenario)
    if result[0] == "ok" and isinstance(result[1][1], str):
        pytest.skip(f"no ext2 image could be used: {result[1][1]}")
    assert result == ("ok", ("ran", [
        WRITTEN, open_written(tmp_path, BIG), WRITTEN,
        open_written(tmp_path, BIG), True, 2, WRITTEN,
        os_message(errno.ENOSPC), WRITTEN, ["a.lock", "b.lock", "filler", "lost+found"],
    ]))


def open_written(tmp_path, text):
    """The file that write_lockfile makes of `text`."""
    path = tmp_path / "expected.lock"
    write_lockfile(str(path), text)
    return path.read_text()


def test_a_new_file_that_cannot_be_filled_is_removed(tmp_path):
    # Created by the call, with a link to it or without: the file-size limit refuses the text, and neither
    # file is left behind. The link stays.
    (tmp_path / "dangling").symlink_to("through-link.lock")

    def child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))
        outcomes = []
        for name in ("new.lock", "dangling"):
            try:
                write_lockfile(str(tmp_path / name), BIG)
            except OSError as e:
                outcomes.append(e.args[0])
        return outcomes
    assert run_in_child(child) == ("ok", [os_message(errno.EFBIG)] * 2)
    assert os.listdir(tmp_path) == ["dangling"]
    assert os.readlink(tmp_path / "dangling") == "through-link.lock"


# --- waiting: leases and signals ------------------------------------------------------------------------------

def test_a_file_under_a_read_lease_is_waited_for(tmp_path):
    # As a file server holds one for a client: the open waits for the lease to be given up.
    path = tmp_path / "skills.lock"
    path.write_text(OLD)
    with lease_held(path) as holder:
        write_lockfile(str(path), TEXT)
        assert holder.gave_up()
    assert path.read_text() == WRITTEN


def blocked(kind, directory):
    """A call of `kind` that blocks until a signal comes; returns what the call returns."""
    fifo = os.path.join(directory, "fifo")
    if kind == "write-opening-a-fifo":  # no reader
        os.mkfifo(fifo)
        return write_lockfile(fifo, TEXT)
    if kind == "read-opening-a-fifo":  # no writer
        os.mkfifo(fifo)
        return read_lockfile(fifo)
    if kind == "read-from-a-silent-fifo":  # a writer that never writes
        os.mkfifo(fifo)
        os.open(fifo, os.O_RDWR)
        return read_lockfile(fifo)
    if kind == "write-to-a-full-pipe":
        r, w = os.pipe()
        os.set_blocking(w, False)
        with contextlib.suppress(BlockingIOError):
            while True:
                os.write(w, b"\0" * 4096)
        return write_lockfile(f"/proc/self/fd/{w}", TEXT)
    raise ValueError(kind)


@pytest.mark.parametrize("kind", ["write-opening-a-fifo", "read-opening-a-fifo", "read-from-a-silent-fifo",
                                  "write-to-a-full-pipe"])
def test_sigint_while_blocked_raises_keyboard_interrupt(tmp_path, kind):
    # As the interpreter's own open and read do: the handler runs at once, and its exception ends the call.
    assert run_in_child_and_signal(lambda: blocked(kind, str(tmp_path))) == ("error", "KeyboardInterrupt", "")
