# SPDX-License-Identifier: Apache-2.0
"""package_bindings.py PACKAGES OUT: the bindings as their users install them,
from the release packages in PACKAGES (the Windows zips, the Linux .deb):

  vornmanage-V-py3-none-any.whl            the Python binding alone
  vornmanage-V-py3-none-<platform>.whl     with that package's library, host
                                           kit and vorndll/key_soft
  VornManage.V.nupkg                       the C# binding as source, and each
                                           package's native files under
                                           runtimes/<rid>/native/

Written by the wheel and NuGet layouts with the standard library alone (no
network, no build backend), reproducibly: entries sorted, times from
SOURCE_DATE_EPOCH (else the last commit's), fixed permissions.
"""

import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

SOURCE = Path(__file__).resolve().parent.parent
BINDINGS = SOURCE / "bindings"
LICENCE = SOURCE / "LICENSE"

# (package file's pattern, wheel platform tag, NuGet runtime id, the files
# in the unpacked package and their names beside the library)
PLATFORMS = [
    ("vornmanage-*-win32.zip", "win32", "win-x86",
     {"VornManage.dll": "VornManage.dll", "VornHostKit.dll": "VornHostKit.dll",
      "vorndll/key_soft.dll": "vorndll/key_soft.dll"}),
    ("vornmanage-*-win64.zip", "win_amd64", "win-x64",
     {"VornManage.dll": "VornManage.dll", "VornHostKit.dll": "VornHostKit.dll",
      "vorndll/key_soft.dll": "vorndll/key_soft.dll"}),
    ("libvornmanage1_*_amd64.deb", "linux_x86_64", "linux-x64",
     {"usr/lib/x86_64-linux-gnu/libVornManage.so.1": "libVornManage.so.1",
      "usr/lib/x86_64-linux-gnu/libVornHostKit.so.1": "libVornHostKit.so.1",
      "usr/lib/x86_64-linux-gnu/vorndll/key_soft.so": "vorndll/key_soft.so"}),
]


def version() -> str:
    text = (BINDINGS / "python" / "pyproject.toml").read_text()
    return re.search(r'^version = "([^"]+)"', text, re.M).group(1)


def timestamp() -> Tuple[int, ...]:
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        epoch = subprocess.run(["git", "-C", str(SOURCE), "log", "-1", "--format=%ct"],
                               capture_output=True, text=True).stdout.strip() or "315532800"
    # A zip holds no time before 1980.
    return time.gmtime(max(int(epoch), 315532800))[:6]


class Archive:
    """A zip whose bytes depend only on what goes in."""

    def __init__(self, path: Path) -> None:
        self.path = path
        self.entries: Dict[str, Tuple[bytes, bool]] = {}

    def add(self, name: str, data: bytes, executable: bool = False) -> None:
        self.entries[name] = (data, executable)

    def write(self, last: Optional[List[str]] = None) -> None:
        last = last or []
        order = sorted(n for n in self.entries if n not in last) + [n for n in last if n in self.entries]
        when = timestamp()
        with zipfile.ZipFile(self.path, "w") as archive:
            for name in order:
                data, executable = self.entries[name]
                info = zipfile.ZipInfo(name, when)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = 3
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                archive.writestr(info, data, compresslevel=9)


def unpack(package: Path, into: Path) -> Path:
    if package.suffix == ".deb":
        subprocess.run(["dpkg-deb", "-x", str(package), str(into)], check=True)
        return into
    with zipfile.ZipFile(package) as archive:
        archive.extractall(into)
    tops = [p for p in into.iterdir() if p.is_dir()]
    return tops[0] if len(tops) == 1 else into


def natives(packages: Path, work: Path) -> List[Tuple[str, str, Dict[str, bytes]]]:
    found = []
    for pattern, tag, rid, files in PLATFORMS:
        matches = sorted(packages.glob(pattern))
        if not matches:
            continue
        root = unpack(matches[-1], work / tag)
        found.append((tag, rid, {name: (root / inside).read_bytes()
                                 for inside, name in files.items()}))
    return found


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def wheel(out: Path, tag: str, files: Dict[str, bytes]) -> Path:
    v = version()
    path = out / f"vornmanage-{v}-py3-none-{tag}.whl"
    info = f"vornmanage-{v}.dist-info"
    archive = Archive(path)
    for source in ("__init__.py", "py.typed"):
        archive.add(f"vornmanage/{source}", (BINDINGS / "python" / "vornmanage" / source).read_bytes())
    for name, data in files.items():
        archive.add(f"vornmanage/lib/{name}", data)
    archive.add(f"{info}/METADATA", (
        "Metadata-Version: 2.1\n"
        "Name: vornmanage\n"
        f"Version: {v}\n"
        "Summary: The VornManage key library from Python, through ctypes\n"
        "License: Apache-2.0\n"
        "Requires-Python: >=3.8\n"
        "Classifier: Programming Language :: Python :: 3\n").encode())
    archive.add(f"{info}/WHEEL", (
        "Wheel-Version: 1.0\n"
        "Generator: vornmanage package_bindings.py\n"
        f"Root-Is-Purelib: {'true' if tag == 'any' else 'false'}\n"
        f"Tag: py3-none-{tag}\n").encode())
    archive.add(f"{info}/top_level.txt", b"vornmanage\n")
    archive.add(f"{info}/LICENSE", LICENCE.read_bytes())
    lines = [record_line(n, d) for n, (d, _) in sorted(archive.entries.items())]
    archive.add(f"{info}/RECORD", ("\n".join(lines + [f"{info}/RECORD,,"]) + "\n").encode())
    archive.write(last=[f"{info}/RECORD"])
    return path


def nupkg(out: Path, platforms: List[Tuple[str, str, Dict[str, bytes]]]) -> Path:
    v = version()
    path = out / f"VornManage.{v}.nupkg"
    archive = Archive(path)
    archive.add("VornManage.nuspec", f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>VornManage</id>
    <version>{v}</version>
    <authors>VornManage developers</authors>
    <license type="file">LICENSE</license>
    <description>The VornManage key library from C#: its binding as source (namespace Vorn) and the native library, host kit and software key for win-x86, win-x64 and linux-x64.</description>
    <contentFiles>
      <files include="cs/any/VornManage.cs" buildAction="Compile" />
    </contentFiles>
  </metadata>
</package>
""".encode())
    archive.add("LICENSE", LICENCE.read_bytes())
    archive.add("contentFiles/cs/any/VornManage.cs", (BINDINGS / "dotnet" / "VornManage.cs").read_bytes())
    for _, rid, files in platforms:
        for name, data in files.items():
            archive.add(f"runtimes/{rid}/native/{name}", data)
    extensions = sorted({Path(n).suffix.lstrip(".") for n in archive.entries} | {"rels"})
    types = "".join(f'<Default Extension="{e}" ContentType="{"application/vnd.openxmlformats-package.relationships+xml" if e == "rels" else "application/octet"}" />'
                    for e in extensions if e)
    archive.add("[Content_Types].xml", ('<?xml version="1.0" encoding="utf-8"?>'
                                        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                                        f"{types}</Types>").encode())
    archive.add("_rels/.rels", ('<?xml version="1.0" encoding="utf-8"?>'
                                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                '<Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" '
                                'Target="/VornManage.nuspec" Id="R0" /></Relationships>').encode())
    archive.write()
    return path


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    packages, out = Path(sys.argv[1]), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        platforms = natives(packages, Path(work))
    made = [wheel(out, "any", {})]
    made += [wheel(out, tag, files) for tag, _, files in platforms]
    made.append(nupkg(out, platforms))
    for path in made:
        print(path.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
