import glob
import importlib.machinery
import importlib.util
import os

import pytest


@pytest.fixture(scope="session")
def fault_probe():
    """The test-only module that drives the boundary's internal-fault path."""
    directory = os.environ.get("RZ_FAULT_PROBE_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "tests"))
    # Only a build this interpreter can load: the abi3 one serves every 3.10+.
    found = [path for suffix in importlib.machinery.EXTENSION_SUFFIXES
             for path in glob.glob(os.path.join(directory, "_rz_fault_probe" + suffix))]
    if not found:
        pytest.skip("the fault probe is built by scripts/test.sh (cmake -DRZ_BUILD_TESTS=ON)")
    spec = importlib.util.spec_from_file_location("_rz_fault_probe", found[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
