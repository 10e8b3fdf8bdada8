# SPDX-License-Identifier: Apache-2.0
"""check_binding_packages.py BUILD SOURCE VERSION: packs this build's .deb, makes the
wheels and the NuGet package from it with scripts/package_bindings.py, twice
(the bytes must not change), and uses each as its users would: each wheel
installed by pip, with no index, into a fresh venv; the NuGet package's
binding, taken out of it, compiled by mono's mcs and run on its native files.
"""

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

build, source, version = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
faults = []


def fault(text: str) -> None:
    print("FAIL", text)
    faults.append(text)


def run(*command, **options) -> subprocess.CompletedProcess:
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, **options)


def clean_env(**extra) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "VORNMANAGE_LIBRARY", "PYTHONPATH", "KEY_SOFT_STATE_DIR",
                        "PYTHONDONTWRITEBYTECODE")}
    env.update(extra)
    return env


def check_zip(path: Path) -> None:
    """Entries sorted (RECORD last in a wheel), one time, fixed modes."""
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [i.filename for i in infos]
        record = [n for n in names if n.endswith(".dist-info/RECORD")]
        body = [n for n in names if n not in record]
        if body != sorted(body) or names != body + record:
            fault(f"{path.name}: entries not in order")
        if len({i.date_time for i in infos}) != 1:
            fault(f"{path.name}: entries of several times")
        if {i.external_attr >> 16 for i in infos} - {0o100644, 0o100755}:
            fault(f"{path.name}: entries of other modes")


def check_record(path: Path) -> None:
    with zipfile.ZipFile(path) as archive:
        record = next(n for n in archive.namelist() if n.endswith(".dist-info/RECORD"))
        listed = {}
        for line in archive.read(record).decode().splitlines():
            name, digest, size = line.rsplit(",", 2)
            listed[name] = (digest, size)
        for name in archive.namelist():
            data = archive.read(name)
            want = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            if name != record and listed.get(name) != (want, str(len(data))):
                fault(f"{path.name}: RECORD is wrong for {name}")
        if set(listed) != set(archive.namelist()):
            fault(f"{path.name}: RECORD does not list exactly the entries")


USE = """
import hashlib, os, sys, vornmanage
key = vornmanage.Library(*sys.argv[2:])
library = os.path.realpath(key.path)
print("from", "wheel" if library.startswith(os.path.realpath(sys.prefix)) else "elsewhere")
print("id", key.key_id() == [0x564F524E, 0x4B455931], key.read(0, 11))
print("genuine", key.is_genuine(4711), key.matches_digest(sys.argv[1]))
"""


def use_wheel(wheel: Path, work: Path, library_digest: str, *library) -> str:
    venv = work / ("venv-" + wheel.stem)
    made = run(sys.executable, "-m", "venv", venv)
    if made.returncode:
        return "venv: " + made.stderr
    pip = run(venv / "bin" / "python", "-m", "pip", "install", "--no-index", "--no-cache-dir",
              "--disable-pip-version-check", "--quiet", wheel, env=clean_env())
    if pip.returncode:
        return "pip: " + pip.stdout + pip.stderr
    used = run(venv / "bin" / "python", "-c", USE, library_digest, *library,
               cwd=str(work), env=clean_env(KEY_SOFT_STATE_DIR=str(work / "state")))
    return used.stdout + used.stderr


HOST = """
using System;
using Vorn;
static class Host {
  static int Main(string[] args) {
    var key = new VornKey();
    uint[] id = key.GetKeyId(2);
    Console.WriteLine("id {0:x8} {1:x8}", id[0], id[1]);
    Console.WriteLine("genuine " + key.IsGenuine(4711) + " " + key.MatchesDigest(args[0]));
    return 0;
  }
}
"""


def use_nupkg(nupkg: Path, work: Path, deb_files: dict, library_digest: str) -> None:
    with zipfile.ZipFile(nupkg) as archive:
        names = set(archive.namelist())
        manifest = ElementTree.fromstring(archive.read("VornManage.nuspec"))
        ns = {"n": "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd"}
        if manifest.findtext("n:metadata/n:id", namespaces=ns) != "VornManage":
            fault("nupkg: the nuspec's id")
        compiled = manifest.find("n:metadata/n:contentFiles/n:files", ns)
        if compiled is None or compiled.get("include") != "cs/any/VornManage.cs" \
                or compiled.get("buildAction") != "Compile":
            fault("nupkg: the binding is not a compiled content file")
        if archive.read("contentFiles/cs/any/VornManage.cs") != (source / "bindings/dotnet/VornManage.cs").read_bytes():
            fault("nupkg: the binding is not the source's")
        for name, data in deb_files.items():
            inside = f"runtimes/linux-x64/native/{name}"
            if inside not in names or archive.read(inside) != data:
                fault(f"nupkg: {inside} is not the .deb's")
        for rid in ("win-x86", "win-x64"):
            present = {n for n in names if n.startswith(f"runtimes/{rid}/native/")}
            if present and present != {f"runtimes/{rid}/native/{n}" for n in
                                       ("VornManage.dll", "VornHostKit.dll", "vorndll/key_soft.dll")}:
                fault(f"nupkg: {rid} holds {sorted(present)}")
        unpacked = work / "nupkg"
        archive.extractall(unpacked)
    if not shutil.which("mcs") or not shutil.which("mono"):
        print("no mono: the NuGet package's binding is not compiled")
        return
    (work / "Host.cs").write_text(HOST)
    exe = work / "Host.exe"
    built = run("mcs", "-nologo", "-warnaserror", f"-out:{exe}", work / "Host.cs",
                unpacked / "contentFiles/cs/any/VornManage.cs")
    if built.returncode:
        fault("nupkg: mcs: " + built.stdout + built.stderr)
        return
    native = unpacked / "runtimes/linux-x64/native"
    ran = run("mono", exe, library_digest, cwd=str(work),
              env=clean_env(VORNMANAGE_LIBRARY=str(native / "libVornManage.so.1"),
                            KEY_SOFT_STATE_DIR=str(work / "state")))
    if ran.stdout != "id 564f524e 4b455931\ngenuine True True\n":
        fault("nupkg: the host on its native files printed: " + ran.stdout + ran.stderr)


def main() -> int:
    with tempfile.TemporaryDirectory() as temp:
        work = Path(temp)
        (work / "state").mkdir()
        # The .debs as the release splits them, from this build installed.
        installed = run("cmake", "--install", build, "--prefix", "/usr",
                        env=dict(os.environ, DESTDIR=str(work / "tree")))
        packed = installed if installed.returncode else run(
            "bash", source / "scripts/debian-packages.sh", work / "tree", work / "packages")
        if packed.returncode:
            print(packed.stdout, packed.stderr)
            return 1
        debs = sorted((work / "packages").glob("libvornmanage1_*_amd64.deb"))
        made = {}
        for turn in ("first", "second"):
            out = work / turn
            done = run(sys.executable, source / "scripts/package_bindings.py", work / "packages", out,
                       env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
            if done.returncode:
                print(done.stdout, done.stderr)
                return 1
            made[turn] = {p.name: p.read_bytes() for p in out.iterdir()}
        if made["first"] != made["second"]:
            fault("two runs made different bytes")
        out = work / "first"
        expected = {f"vornmanage-{version}-py3-none-any.whl", f"VornManage.{version}.nupkg"}
        if debs:
            expected.add(f"vornmanage-{version}-py3-none-linux_x86_64.whl")
        if set(made["first"]) != expected:
            fault(f"made {sorted(made['first'])}")
        subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(work / "deb")], check=True)
        deb_files = {name: (work / "deb/usr/lib/x86_64-linux-gnu" / inside).read_bytes() for inside, name in (
            ("libVornManage.so.1", "libVornManage.so.1"), ("libVornHostKit.so.1", "libVornHostKit.so.1"),
            ("vorndll/key_soft.so", "vorndll/key_soft.so"))}
        digest = hashlib.sha256(deb_files["libVornManage.so.1"]).hexdigest()
        for path in sorted(out.iterdir()):
            check_zip(path)
        for wheel in sorted(out.glob("*.whl")):
            check_record(wheel)
        with zipfile.ZipFile(out / f"vornmanage-{version}-py3-none-linux_x86_64.whl") as archive:
            for name, data in deb_files.items():
                if archive.read(f"vornmanage/lib/{name}") != data:
                    fault(f"the Linux wheel's {name} is not the .deb's")
        want = "from wheel\nid True b'VornSoftKey'\ngenuine True True\n"
        used = use_wheel(out / f"vornmanage-{version}-py3-none-linux_x86_64.whl", work, digest)
        if used != want:
            fault("the Linux wheel in a fresh venv: " + used)
        # The pure wheel, on a library installed otherwise.
        other = work / "installed"
        other.mkdir()
        for name, data in deb_files.items():
            (other / name).parent.mkdir(parents=True, exist_ok=True)
            (other / name).write_bytes(data)
        used = use_wheel(out / f"vornmanage-{version}-py3-none-any.whl", work, digest,
                         str(other / "libVornManage.so.1"))
        if used != want.replace("from wheel", "from elsewhere"):
            fault("the pure wheel in a fresh venv: " + used)
        use_nupkg(out / f"VornManage.{version}.nupkg", work, deb_files, digest)
    print(f"binding packages: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
