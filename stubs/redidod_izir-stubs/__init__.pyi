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
    """An immutable permission set: a project's budget or a skill's request."""

    def __new__(
        cls,
        network_outbound: Sequence[str] | None = None,
        fs_read: Sequence[str] | None = None,
        fs_write: Sequence[str] | None = None,
        subprocess: bool | None = None,
    ) -> Permissions: ...
    @property
    def network_outbound(self) -> list[str] | None: ...
    @property
    def filesystem_read(self) -> list[str] | None: ...
    @property
    def filesystem_write(self) -> list[str] | None: ...
    @property
    def subprocess(self) -> bool | None: ...

@final
class PermissionViolation:
    """One request beyond the budget; made only by collect_permission_violations."""

    @property
    def skill_name(self) -> str: ...
    @property
    def violation_type(self) -> str: ...
    @property
    def requested(self) -> str: ...

def check_permission_budget(budget: Permissions, skill_perms: Permissions, skill_name: str) -> None: ...
def collect_permission_violations(
    budget: Permissions, skill_perms: Permissions, skill_name: str
) -> list[PermissionViolation]: ...
def is_domain_allowed(domain: str, allowed_domains: Sequence[str]) -> bool: ...
def is_path_allowed(requested_path: str, allowed_paths: Sequence[str]) -> bool: ...
def verify_integrity(data: bytes, expected_integrity: str) -> str: ...
def extract_tarball(data: bytes, dest: str) -> list[str]: ...
def resolve_version(available: Sequence[str], range: str) -> str | None: ...
def read_lockfile(path: str) -> str: ...
def write_lockfile(path: str, json_content: str) -> None: ...
