"""write_lockfile through symbolic links that can only name a directory: the call fails
exactly as opening the path to create a file fails, and nothing is created or changed."""
import errno
import os

import pytest

from redidod_izir import write_lockfile

TEXT = ('{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":'
        '{"network":null,"filesystem":null,"subprocess":null}}}}')

# (link name, link text) pairs made in a directory that also holds a file
# "f.lock" and a directory "d".
CASES = [
    pytest.param([("l", "new.lock/")], id="missing-target-with-slash"),
    pytest.param([("l", "f.lock/")], id="file-target-with-slash"),
    pytest.param([("l", "d/")], id="directory-target-with-slash"),
    pytest.param([("l", "new.lock//")], id="two-slashes"),
    pytest.param([("l", "m"), ("m", "f.lock/")], id="second-link-with-slash"),
    pytest.param([("l", "m/"), ("m", "f.lock")], id="slash-then-link-to-file"),
    pytest.param([("l", "missing/new.lock/")], id="missing-parent-with-slash"),
    pytest.param([("l", "f.lock/new.lock/")], id="file-parent-with-slash"),
    pytest.param([("l", "f.lock/x")], id="file-parent"),
    pytest.param([("l", "d/.")], id="directory-dot"),
    pytest.param([("l", "f.lock/.")], id="file-dot"),
    pytest.param([("l", "m/"), ("m", "l")], id="loop-with-slash"),
    pytest.param([("l", "{abs}/new.lock/")], id="absolute-with-slash"),
]


def setup_dir(tmp_path, links):
    (tmp_path / "f.lock").write_text("keep")
    (tmp_path / "d").mkdir()
    for name, text in links:
        os.symlink(text.format(abs=tmp_path), tmp_path / name)


def snapshot(root):
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            out[os.path.relpath(p, root)] = (os.readlink(p) if os.path.islink(p)
                                             else None if os.path.isdir(p) else open(p, "rb").read())
    return out


@pytest.mark.parametrize("links", CASES)
def test_write_fails_as_opening_the_path_would(tmp_path, links):
    setup_dir(tmp_path, links)
    before = snapshot(tmp_path)
    with pytest.raises(OSError) as opened:
        os.close(os.open(tmp_path / "l", os.O_WRONLY | os.O_CREAT, 0o666))
    code = opened.value.errno
    assert snapshot(tmp_path) == before  # open() created nothing either
    with pytest.raises(OSError) as written:
        write_lockfile(str(tmp_path / "l"), TEXT)
    assert written.value.args == (f"{os.strerror(code)} (os error {code})",)
    assert snapshot(tmp_path) == before


def test_named_cases_give_is_a_directory(tmp_path):
    # The two reported cases, spelled out: both are EISDIR (21).
    setup_dir(tmp_path, [("l1", "new.lock/"), ("l2", "f.lock/")])
    for name in ("l1", "l2"):
        with pytest.raises(OSError) as info:
            write_lockfile(str(tmp_path / name), TEXT)
        assert info.value.args == (f"{os.strerror(errno.EISDIR)} (os error {errno.EISDIR})",)
    assert not (tmp_path / "new.lock").exists()
    assert (tmp_path / "f.lock").read_text() == "keep"
