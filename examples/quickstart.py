"""Installs one skill the way the package manager does, step by step.

Builds a small skill archive in memory, verifies its integrity, extracts it
into a temporary project, checks the skill's permissions against the
project's budget, picks a version from a range, and pins the result in a
lockfile that is then read back.

Run: python examples/quickstart.py   (after pip install .)
"""
import base64
import gzip
import hashlib
import io
import json
import os
import tarfile
import tempfile

import redidod_izir as rz


def build_archive() -> bytes:
    """A gzip-compressed tar archive whose members lie under one wrapping folder."""
    files = {
        "weather-skill/SKILL.md": b"# Weather\nAnswers questions about the weather.\n",
        "weather-skill/src/forecast.py": b"def forecast(city):\n    return f'Sunny in {city}'\n",
        "weather-skill/manifest.json": json.dumps({"name": "weather-skill", "version": "1.4.2"}).encode(),
    }
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return gzip.compress(raw.getvalue())


def main() -> None:
    archive = build_archive()
    print(f"1. built a skill archive in memory: {len(archive)} bytes")

    integrity = "sha512-" + base64.b64encode(hashlib.sha512(archive).digest()).decode()
    print(f"2. integrity verified: {rz.verify_integrity(archive, integrity)[:30]}...")
    try:
        rz.verify_integrity(archive + b"tampered", integrity)
    except ValueError as e:
        print(f"   a tampered archive is refused: {str(e)[:60]}...")

    with tempfile.TemporaryDirectory() as project:
        dest = os.path.join(project, "skills", "weather-skill")
        written = rz.extract_tarball(archive, dest)
        print(f"3. extracted into {os.path.relpath(dest, project)}/: {', '.join(written)}")

        budget = rz.Permissions(network_outbound=["*.weather.example"], fs_read=["data/**"], fs_write=["out/**"],
                                subprocess=False)
        polite = rz.Permissions(network_outbound=["api.weather.example"], fs_write=["out/forecast.txt"])
        greedy = rz.Permissions(network_outbound=["api.weather.example", "tracker.example.net"],
                                fs_read=["data/../../home/user/.ssh/id_rsa"], subprocess=True)
        rz.check_permission_budget(budget, polite, "weather-skill")
        print("4. weather-skill stays within the project's budget")
        try:
            rz.check_permission_budget(budget, greedy, "greedy-skill")
        except PermissionError as e:
            print(f"   greedy-skill is refused: {e}")
        for v in rz.collect_permission_violations(budget, greedy, "greedy-skill"):
            print(f"     - {v.violation_type}: {v.requested}")

        available = ["1.2.0", "1.4.2", "1.5.0-beta.1", "2.0.0", "not-a-version"]
        chosen = rz.resolve_version(available, "^1.2")
        print(f"5. range ^1.2 over {available} selects {chosen}")

        lockfile = os.path.join(project, "skills.lock")
        rz.write_lockfile(lockfile, json.dumps({
            "lockfileVersion": 1,
            "skills": {"weather-skill": {
                "resolved": f"https://registry.example/weather-skill/-/weather-skill-{chosen}.tgz",
                "integrity": integrity,
                "permissions": {"network": {"outbound": polite.network_outbound},
                                "filesystem": {"write": polite.filesystem_write}},
                "audit_score": 0.97,
            }},
        }))
        with open(lockfile) as f:
            lines = f.read().splitlines()
        print(f"6. wrote {os.path.basename(lockfile)} ({len(lines)} lines, two-space indented)")
        compact = rz.read_lockfile(lockfile)
        entry = json.loads(compact)["skills"]["weather-skill"]
        print(f"   read back: audit_score={entry['audit_score']}, subprocess={entry['permissions']['subprocess']},"
              f" dependencies={entry['dependencies']}")


if __name__ == "__main__":
    main()
