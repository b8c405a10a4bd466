from collections.abc import Sequence
from typing import final

__all__ = [
    "Permissions",
    "PermissionViolation",
    "check_permission_budget",
    "collect_permission_violations",
    "is_domain_allowed",
    "is_path_allowed",
    "verify_integrity",
    "extract_tarball",
    "resolve_version",
    "read_lockfile",
    "write_lockfile",
]

@final
class Permissions:
    """An immutable permission set: a project's budget or a skill's request.

    Lists are domain patterns (network_outbound) and path patterns (fs_read,
    fs_write), stored verbatim and in order; subprocess is True, False or None.
    A list not given reads back as None, an empty one as []; the budget checks
    treat both as empty. fs_read and fs_write are read back as filesystem_read
    and filesystem_write. Instances compare and hash by identity and cannot be
    subclassed, pickled or copied.

    Raises:
        TypeError: a list argument that is a str, not a sequence, or holds a
            non-str item; a subprocess that is not a bool (1 is refused).
        UnicodeEncodeError: a str holding a lone surrogate.
    """

    def __new__(
        cls,
        network_outbound: Sequence[str] | None = None,
        fs_read: Sequence[str] | None = None,
        fs_write: Sequence[str] | None = None,
        subprocess: bool | None = None,
    ) -> Permissions: ...
    @property
    def network_outbound(self) -> list[str] | None:
        """Allowed or requested outbound domains (a new list on each read), or None."""
    @property
    def filesystem_read(self) -> list[str] | None:
        """Paths that may be read (given as fs_read; a new list on each read), or None."""
    @property
    def filesystem_write(self) -> list[str] | None:
        """Paths that may be written (given as fs_write; a new list on each read), or None."""
    @property
    def subprocess(self) -> bool | None:
        """Whether subprocesses are allowed (budget) or requested (skill); None when not given."""

@final
class PermissionViolation:
    """One request beyond a budget, made only by collect_permission_violations.

    Immutable; compares and hashes by identity and cannot be pickled. Calling
    the class raises TypeError.
    """

    @property
    def skill_name(self) -> str:
        """The skill name passed to collect_permission_violations."""
    @property
    def violation_type(self) -> str:
        """One of "subprocess", "network.outbound", "filesystem.read", "filesystem.write"."""
    @property
    def requested(self) -> str:
        """The uncovered entry as the skill wrote it ("true" for subprocess)."""

def check_permission_budget(budget: Permissions, skill_perms: Permissions, skill_name: str) -> None:
    """Return None if the budget covers every request of skill_perms.

    Checks subprocess first, then network.outbound, filesystem.read and
    filesystem.write, each list in the skill's order, and stops at the first
    request not covered. An absent budget list allows nothing.

    Raises:
        PermissionError: "Permission denied: {skill_name} ..." for the first
            uncovered request.
        TypeError: budget or skill_perms not a Permissions, skill_name not a str.
    """

def collect_permission_violations(
    budget: Permissions, skill_perms: Permissions, skill_name: str
) -> list[PermissionViolation]:
    """Return every request of skill_perms that the budget does not cover.

    Same order as check_permission_budget (subprocess, network.outbound,
    filesystem.read, filesystem.write); duplicates stay. An empty list means
    the skill fits the budget.

    Raises:
        TypeError: budget or skill_perms not a Permissions, skill_name not a str.
    """

def is_domain_allowed(domain: str, allowed_domains: Sequence[str]) -> bool:
    """Return whether a pattern allows domain.

    A pattern is an exact domain, or "*.suffix", which allows the suffix itself
    and every name ending in ".suffix". Byte-exact and case-sensitive; an empty
    list allows nothing.

    Raises:
        TypeError: domain not a str; allowed_domains a str, not a sequence, or
            holding a non-str item.
    """

def is_path_allowed(requested_path: str, allowed_paths: Sequence[str]) -> bool:
    """Return whether a pattern allows requested_path.

    A pattern is an exact path, or "base/**", which allows base and everything
    beneath it; backslashes are read as "/" on both sides. A request holding
    ".." anywhere (even "notes..txt") is refused. Byte-exact and
    case-sensitive; an empty list allows nothing.

    Raises:
        TypeError: requested_path not a str; allowed_paths a str, not a
            sequence, or holding a non-str item.
    """

def verify_integrity(data: bytes, expected_integrity: str) -> str:
    """Return the integrity string of data when it equals expected_integrity.

    The integrity string is "sha512-" and the padded Base64 text of the SHA-512
    digest of data (95 characters). The two strings are compared whole and byte
    for byte: another algorithm, unpadded Base64 or surrounding white space is
    a mismatch. Holds the GIL for the whole hash.

    Raises:
        ValueError: "SHA-512 mismatch: expected {expected}, got {computed}".
        TypeError: data not bytes (bytearray and memoryview are refused),
            expected_integrity not a str.
    """

def extract_tarball(data: bytes, dest: str) -> list[str]:
    """Unpack a gzip-compressed tar archive under dest; return the files written.

    Creates dest, drops each member's first path component and returns the
    relative paths of the regular files written, in archive order. Top-level
    members (no "/" in the name), devices and FIFOs are skipped without error,
    so an archive without a wrapping folder returns []. New files get 0666 less
    the umask; the archive's modes are never applied. An ordinary file already
    at a target is rewritten in place; a hard link, FIFO or device there is
    replaced; a socket, symbolic link or directory there fails the call.
    Limits, on declared sizes: input 104,857,600 bytes, 10,000 members,
    52,428,800 bytes per file, 524,288,000 bytes in all. Files written before
    a failure stay.

    Raises:
        OSError: errno None; the message is "Symlink in tarball: {path}" (a
            symbolic or hard link), "Absolute path in tarball: {path}",
            "Path traversal in tarball: {path}" or "IO error: {reason}"
            (a limit, a corrupt archive, an operating-system error).
        TypeError: data not bytes, dest not a str.
    """

def resolve_version(available: Sequence[str], range: str) -> str | None:
    """Return the highest entry of available that satisfies range, or None.

    Entries that are not Semantic Versioning 2.0.0 versions are skipped. A
    range is "*" or up to 32 comma-separated comparators (=, >, >=, <, <=, ~,
    ^); a bare version such as "1.2.0" means "^1.2.0", unlike the exact pin
    "=1.2.0". Pre-releases match only a comparator naming a pre-release of the
    same major.minor.patch. A range that cannot be read also gives None.

    Raises:
        TypeError: available a str, not a sequence, or holding a non-str item;
            range not a str.
    """

def read_lockfile(path: str) -> str:
    """Read and check the lockfile at path; return it as compact canonical JSON.

    Fields come in a fixed order, absent optional ones as null (a left-out
    dependencies as {}), skills sorted by name, unknown members dropped.

    Raises:
        OSError: errno None, for every failure; the message ends in
            "(os error {n})" when the file cannot be opened or read (2: missing),
            in "at line {line} column {column}" for a JSON or schema problem,
            or is "stream did not contain valid UTF-8".
        TypeError: path not a str (a pathlib.Path is refused).
    """

def write_lockfile(path: str, json_content: str) -> None:
    """Check lockfile JSON text and store it at path, two-space indented and canonical.

    The text is checked before any file is touched. The path is opened as any
    program opens a file to write it (links followed by the kernel; a new file
    gets 0666 less the umask) and the file rewritten in place: it keeps its
    links, owner, mode, access list and extended attributes. Room is reserved
    before the first byte changes, so a full disk, a quota or the file-size
    limit leaves the old text whole. No directory is created.

    Raises:
        ValueError: "{problem} at line {line} column {column}" for a JSON or
            schema problem; the file is left as it was.
        OSError: errno None; "{description} (os error {n})" when the file
            cannot be written.
        TypeError: path or json_content not a str.
    """
