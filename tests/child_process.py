"""Runs a piece of a test in a forked child: for what changes the process
itself (its user, its resource limits, its mounts), which pytest's own
process must keep as it is."""
import os
import pickle


def run_in_child(fn):
    """Runs fn() in a forked child and returns ("ok", value) or ("error", type name, message)."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child: never returns into pytest
        try:
            os.close(r)
            try:
                result = ("ok", fn())
            except BaseException as e:  # noqa: BLE001 - reported to the parent
                result = ("error", type(e).__name__, str(e))
            os.write(w, pickle.dumps(result))
        finally:
            os._exit(0)
    os.close(w)
    with os.fdopen(r, "rb") as f:
        data = f.read()
    os.waitpid(pid, 0)
    return pickle.loads(data)


def as_user(uid, fn):
    """fn run with `uid` as its user and group and no supplementary groups, for run_in_child."""
    def child():
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
        return fn()
    return child
