"""Runs a piece of a test in a forked child: for what changes the process
itself (its user, its resource limits, its mounts, its signals), which
pytest's own process must keep as it is; and a child that holds a lease on a
file, as file servers hold them."""
import contextlib
import errno
import fcntl
import os
import pickle
import select
import signal
import time

import pytest

F_SETLEASE = getattr(fcntl, "F_SETLEASE", 1024)  # Linux's number, where the module does not name it


def _start(fn, started=None):
    """Forks a child that runs fn() and sends back ("ok", value) or ("error", type name, message); `started`,
    a pipe's writing end, gets one byte just before fn() runs. Returns the child's pid and the reading end."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child: never returns into pytest
        try:
            os.close(r)
            try:
                if started is not None:
                    os.write(started, b"s")
                result = ("ok", fn())
            except BaseException as e:  # noqa: BLE001 - reported to the parent
                result = ("error", type(e).__name__, str(e))
            os.write(w, pickle.dumps(result))
        finally:
            os._exit(0)
    os.close(w)
    return pid, r


def _collect(pid, r):
    with os.fdopen(r, "rb") as f:
        data = f.read()
    os.waitpid(pid, 0)
    return pickle.loads(data)


def run_in_child(fn):
    """Runs fn() in a forked child and returns ("ok", value) or ("error", type name, message)."""
    return _collect(*_start(fn))


def run_in_child_and_signal(fn, signum=signal.SIGINT, delay=0.3, timeout=10.0):
    """Runs fn() in a forked child, with Python's own SIGINT handler, and sends the child `signum` once fn() has
    run for `delay` seconds: what run_in_child gives, or ("hung",) when the child has not ended `timeout`
    seconds after the signal (it is then killed)."""
    started_r, started_w = os.pipe()

    def child():
        os.close(started_r)
        signal.signal(signal.SIGINT, signal.default_int_handler)
        return fn()
    pid, r = _start(child, started_w)
    os.close(started_w)
    os.read(started_r, 1)
    os.close(started_r)
    time.sleep(delay)
    os.kill(pid, signum)
    deadline = time.monotonic() + timeout
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(r)
            return ("hung",)
        time.sleep(0.01)
    with os.fdopen(r, "rb") as f:
        return pickle.loads(f.read())


def as_user(uid, fn):
    """fn run with `uid` as its user and group and no supplementary groups, for run_in_child."""
    def child():
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
        return fn()
    return child


def in_mount_namespace(fn):
    """fn() run in a child with a mount namespace of its own, whose mounts are private (the machine's mounts
    are untouched): what run_in_child gives, or a skip where no namespace can be made."""
    ctypes = pytest.importorskip("ctypes", reason="this interpreter was built without ctypes")

    def child():
        libc = ctypes.CDLL(None, use_errno=True)
        clone_newns, ms_rec, ms_private = 0x00020000, 0x4000, 0x40000
        if libc.unshare(clone_newns) != 0 or libc.mount(None, b"/", None, ms_rec | ms_private, None) != 0:
            return "no mount namespace of our own"
        return ("ran", fn(libc))
    result = run_in_child(child)
    if result == ("ok", "no mount namespace of our own"):
        pytest.skip("a private mount namespace needs CAP_SYS_ADMIN")
    return result


def fill(directory):
    """Takes the free space of the file system holding `directory` up with one file, "filler" (for the small
    file systems mounted in a private namespace)."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError as e:
            assert e.errno == errno.ENOSPC


class LeaseHolder:
    """What the test sees of the child holding the lease."""

    def __init__(self, reader):
        self._reader = reader

    def gave_up(self, timeout=5.0):
        """True once the child has given its lease up, which it does when another open broke it."""
        ready, _, _ = select.select([self._reader], [], [], timeout)
        return bool(ready) and os.read(self._reader, 1) == b"b"


@contextlib.contextmanager
def lease_held(path, give_up=True):
    """A read lease on the file `path`, held by a forked child (as a file server holds one for its client).
    An open of the file for writing breaks it: the child is told, and gives the lease up when `give_up` is
    true; otherwise it keeps it until the kernel takes it (after fs.lease-break-time, 45 s by default) or
    the context ends. Skips where this file system or process cannot take leases."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child
        try:
            os.close(r)
            fd = os.open(path, os.O_RDONLY)

            def broken(*_):
                if give_up:
                    fcntl.fcntl(fd, F_SETLEASE, fcntl.F_UNLCK)
                    os.write(w, b"b")
            signal.signal(signal.SIGIO, broken)  # the signal that tells of a lease being broken
            try:
                fcntl.fcntl(fd, F_SETLEASE, fcntl.F_RDLCK)
            except OSError as e:
                os.write(w, b"n" + str(e).encode())
                os._exit(0)
            os.write(w, b"l")
            while True:
                signal.pause()
        finally:
            os._exit(0)
    os.close(w)
    try:
        answer = os.read(r, 1)
        if answer != b"l":
            pytest.skip("no lease can be taken here: " + os.read(r, 500).decode(errors="replace"))
        yield LeaseHolder(r)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(r)
