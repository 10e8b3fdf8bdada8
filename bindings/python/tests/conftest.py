# SPDX-License-Identifier: Apache-2.0
"""A folder laid out as a user's: the library, the shared host kit and the
software key in vorndll beside it, with a key state the test chooses.

The build under test is named by VORN_TEST_LIBRARY, VORN_TEST_HOST_KIT,
VORN_TEST_SOFT_KEY and VORN_TEST_IMPOSTOR (ctest sets them).
"""

import os
import shutil
from pathlib import Path
from typing import Callable, List

import pytest

import vornmanage

BUILT = {name: os.environ.get(f"VORN_TEST_{name}", "")
         for name in ("LIBRARY", "HOST_KIT", "SOFT_KEY", "IMPOSTOR")}


def pytest_collection_modifyitems(items):
    if not all(BUILT.values()):
        skip = pytest.mark.skip(reason="run by ctest, which names the build under test")
        for item in items:
            item.add_marker(skip)


def state_text(id_words: List[int], check: int = 0) -> str:
    lines = ["VornSoftKey state 1",
             "id " + " ".join(f"{word:x}" for word in id_words),
             f"check {check}"]
    for file_id in range(7):
        lines.append(f"file {file_id} " + f"VornSoftKey file {file_id}".encode().hex())
    lines.append("end")
    return "\n".join(lines) + "\n"


@pytest.fixture
def make_key(tmp_path: Path, monkeypatch) -> Callable[..., vornmanage.Library]:
    """Lays out a fresh folder (its own shared cache) and loads its library."""
    monkeypatch.delenv("KEY_SOFT_STATE_DIR", raising=False)

    def make(id_words=(0x564F524E, 0x4B455931), check=0) -> vornmanage.Library:
        folder = tmp_path / "app"
        (folder / "vorndll").mkdir(parents=True)
        library = folder / os.path.basename(BUILT["LIBRARY"])
        shutil.copy(BUILT["LIBRARY"], library)
        shutil.copy(BUILT["HOST_KIT"], folder / os.path.basename(BUILT["HOST_KIT"]))
        shutil.copy(BUILT["SOFT_KEY"], folder / "vorndll" / os.path.basename(BUILT["SOFT_KEY"]))
        (folder / "vorndll" / "key_soft.state").write_text(state_text(list(id_words), check))
        return vornmanage.Library(str(library))

    return make
