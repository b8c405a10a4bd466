"""Permission rules and budget checks against plain Python written from the same rules.

Run: python bench/bench_permissions.py   (after pip install .)
Prints per-call times and the speed-up of redidod_izir over the Python peer.
"""
import timeit

import redidod_izir as rz


# --- the peer: the same rules in plain Python --------------------------------
def py_is_path_allowed(requested_path, allowed_paths):
    request = requested_path.replace("\\", "/")
    if ".." in request:
        return False
    for pattern in allowed_paths:
        pattern = pattern.replace("\\", "/")
        if pattern == request:
            return True
        if len(pattern) >= 3 and pattern.endswith("/**"):
            base = pattern[:-3]
            if request == base or request.startswith(base + "/"):
                return True
    return False


def py_is_domain_allowed(domain, allowed_domains):
    for pattern in allowed_domains:
        if pattern == domain:
            return True
        if len(pattern) >= 2 and pattern.startswith("*."):
            suffix = pattern[2:]
            if domain.endswith("." + suffix) or domain == suffix:
                return True
    return False


class PyPermissions:
    def __init__(self, network_outbound=None, fs_read=None, fs_write=None, subprocess=None):
        self.network_outbound = network_outbound
        self.filesystem_read = fs_read
        self.filesystem_write = fs_write
        self.subprocess = subprocess


def py_check_permission_budget(budget, skill, skill_name):
    if skill.subprocess and not budget.subprocess:
        raise PermissionError(
            f"Permission denied: {skill_name} requires subprocess access, but project budget does not allow it")
    allowed = budget.network_outbound or []
    for domain in skill.network_outbound or []:
        if not py_is_domain_allowed(domain, allowed):
            raise PermissionError(f'Permission denied: {skill_name} requests network access to "{domain}", '
                                  "which is not in the project's permission budget")
    for kind, requested, allowed in (("read", skill.filesystem_read, budget.filesystem_read),
                                     ("write", skill.filesystem_write, budget.filesystem_write)):
        for path in requested or []:
            if not py_is_path_allowed(path, allowed or []):
                raise PermissionError(f'Permission denied: {skill_name} requests filesystem {kind} access to '
                                      f"\"{path}\", which is not in the project's permission budget")


# --- inputs --------------------------------------------------------------------
PATHS_2 = ["src/**", "docs/readme.md"]
PATHS_20 = [f"pkg{i}/**" for i in range(18)] + ["src/**", "docs/readme.md"]
DOMAINS_2 = ["*.example.com", "api.github.com"]
DOMAINS_20 = [f"*.svc{i}.example.net" for i in range(18)] + ["*.example.com", "api.github.com"]

budget_lists = dict(
    network_outbound=[f"*.d{i}.example.com" for i in range(20)],
    fs_read=[f"data{i}/**" for i in range(20)],
    fs_write=[f"out{i}/**" for i in range(20)],
    subprocess=True,
)
skill_lists = dict(
    network_outbound=[f"api.d{i}.example.com" for i in range(20)],
    fs_read=[f"data{i}/file{i}.txt" for i in range(20)],
    fs_write=[f"out{i}/sub/r{i}.json" for i in range(20)],
    subprocess=True,
)

# (name, call of redidod_izir, the same call of the peer); both are timed as
# statements under the same harness.
CASES = [
    ("is_path_allowed, 2 patterns", 'rz.is_path_allowed("src/lib/mod.py", PATHS_2)',
     'py_is_path_allowed("src/lib/mod.py", PATHS_2)'),
    ("is_path_allowed, 20 patterns (hit)", 'rz.is_path_allowed("src/x.py", PATHS_20)',
     'py_is_path_allowed("src/x.py", PATHS_20)'),
    ("is_path_allowed, 20 patterns (miss)", 'rz.is_path_allowed("other/x.py", PATHS_20)',
     'py_is_path_allowed("other/x.py", PATHS_20)'),
    ("is_domain_allowed, 2 patterns", 'rz.is_domain_allowed("api.example.com", DOMAINS_2)',
     'py_is_domain_allowed("api.example.com", DOMAINS_2)'),
    ("is_domain_allowed, 20 patterns (hit)", 'rz.is_domain_allowed("api.example.com", DOMAINS_20)',
     'py_is_domain_allowed("api.example.com", DOMAINS_20)'),
    ("is_domain_allowed, 20 patterns (miss)", 'rz.is_domain_allowed("evil.org", DOMAINS_20)',
     'py_is_domain_allowed("evil.org", DOMAINS_20)'),
    ("check_permission_budget, 20 per list", 'rz.check_permission_budget(rz_budget, rz_skill, "skill")',
     'py_check_permission_budget(py_budget, py_skill, "skill")'),
]


def main():
    env = dict(globals())
    env.update(rz_budget=rz.Permissions(**budget_lists), rz_skill=rz.Permissions(**skill_lists),
               py_budget=PyPermissions(**budget_lists), py_skill=PyPermissions(**skill_lists))
    print(f"{'case':42} {'redidod_izir':>14} {'python peer':>14} {'speed-up':>9}")
    for name, ours, peer in CASES:
        assert eval(ours, env) == eval(peer, env)
        n = 200_000 if "check" not in name else 20_000
        t_ours = min(timeit.repeat(ours, globals=env, number=n, repeat=5)) / n
        t_peer = min(timeit.repeat(peer, globals=env, number=n, repeat=5)) / n
        print(f"{name:42} {t_ours * 1e9:11.0f} ns {t_peer * 1e9:11.0f} ns {t_peer / t_ours:8.1f}x")


if __name__ == "__main__":
    main()
