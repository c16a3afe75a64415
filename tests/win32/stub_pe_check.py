#!/usr/bin/python3
"""Reads the stub back with pefile, a PE reader of its own, and checks what it promises the system:
the header flags, the imports and the application manifest, and its size. With sfxpack at hand, a
package built from the stub is checked the same way, since that is what is deployed.

  stub_pe_check.py STUB [SFXPACK]

What the stub imports from msvcrt.dll must be listed in stub/msvcrt.def, the functions that
msvcrt.dll of Windows Vista and later exports, and the README must list the same.

Exit code 77 (skipped) when pefile is missing.
"""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

try:
    import pefile
except ImportError:
    print("skipped: python3-pefile is missing")
    sys.exit(77)

DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = 0x0040, 0x0100, 0x8000
RT_MANIFEST = 24
# USER32 is loaded only when a box is shown, not imported: under Wine, importing it slows the
# start of every run.
IMPORTS = {"kernel32.dll", "msvcrt.dll"}
SOURCE = Path(__file__).resolve().parent.parent.parent
MSVCRT_DEF = SOURCE / "stub" / "msvcrt.def"
README = SOURCE / "README.md"
# The stub's own limit, with every feature: packages stay small and start fast.
STUB_LIMIT = 65536
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def manifest(pe: pefile.PE) -> bytes:
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            names = kind.directory.entries
            if len(names) != 1 or names[0].id != 1:
                raise AssertionError(f"manifest resources {[n.id for n in names]}, expected the one with id 1")
            data = names[0].directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size)
    raise AssertionError("no manifest resource")


def msvcrt_list() -> set[str]:
    """The names msvcrt.def lets the stub import, as msvcrt.dll exports them."""
    names = set()
    in_exports = False
    for line in MSVCRT_DEF.read_text().splitlines():
        line = line.split(";")[0].strip()
        if line == "EXPORTS":
            in_exports = True
        elif in_exports and line:
            name = line.split()[0]
            names.add(name if name.startswith("?") else re.sub(r"@\d+$", "", name))
    return names


def readme_list() -> set[str]:
    """The msvcrt.dll functions the README names: the lines of `name`s that end its paragraph on them."""
    match = re.search(r"The stub imports these, and only these, from `msvcrt.dll`.*?\n((?:`[^\n]*\n)+)", README.read_text(),
                      re.DOTALL)
    return set(re.findall(r"`([^`]+)`", match.group(1))) if match else set()


def check_lists() -> list[str]:
    allowed, listed = msvcrt_list(), readme_list()
    if allowed != listed:
        return [f"README lists {sorted(listed - allowed)} beyond msvcrt.def and lacks {sorted(allowed - listed)}"]
    return []


def check(path: Path) -> list[str]:
    problems = []
    pe = pefile.PE(str(path))
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    for flag, name in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"),
                       (TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE")):
        if not flags & flag:
            problems.append(f"DllCharacteristics {flags:#06x} lacks {name}")
    if flags & DYNAMIC_BASE and pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size == 0:
        problems.append("DYNAMIC_BASE without relocations")
    imports = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    if imports != IMPORTS:
        problems.append(f"imports {sorted(imports)}, expected {sorted(IMPORTS)}")
    allowed = msvcrt_list()
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        if entry.dll.decode().lower() != "msvcrt.dll":
            continue
        names = {i.name.decode() if i.name else f"#{i.ordinal}" for i in entry.imports}
        if names - allowed:
            problems.append(f"imports {sorted(names - allowed)} from msvcrt.dll, which msvcrt.def does not list")

    root = ElementTree.fromstring(manifest(pe))
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        problems.append(f"requestedExecutionLevel {None if level is None else level.attrib}")
    found = {e.get("Id") for e in root.findall(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                                               f"{COMPATIBILITY}supportedOS")}
    if found != set(SUPPORTED_OS):
        missing = [SUPPORTED_OS[g] for g in SUPPORTED_OS if g not in found]
        problems.append(f"supportedOS lacks {missing}, has unknown {sorted(found - set(SUPPORTED_OS))}")
    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    dpi_aware = root.find(settings + f"{SETTINGS_2005}dpiAware")
    if dpi_aware is None or (dpi_aware.text or "").strip().lower() != "true/pm":
        problems.append(f"dpiAware {None if dpi_aware is None else dpi_aware.text!r}, expected true/pm")
    awareness = root.find(settings + f"{SETTINGS_2016}dpiAwareness")
    values = [v.strip().lower() for v in (awareness.text or "").split(",")] if awareness is not None else []
    if not values or values[0] != "permonitorv2":
        problems.append(f"dpiAwareness {values}, expected PerMonitorV2 first")
    controls = [a for a in root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    wanted = {"type": "win32", "version": "6.0.0.0", "processorArchitecture": "*",
              "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    if len(controls) != 1 or any(controls[0].get(k) != v for k, v in wanted.items()):
        problems.append(f"Common Controls dependency {[c.attrib for c in controls]}, expected {wanted}")
    return problems


def main() -> int:
    stub = Path(sys.argv[1])
    files = [stub]
    failed = 0
    problems = check_lists()
    size = stub.stat().st_size
    if size > STUB_LIMIT:
        problems.append(f"the stub is {size} bytes, more than {STUB_LIMIT}")
    print(f"{'ok  ' if not problems else 'FAIL'} stub size {size} bytes (limit {STUB_LIMIT}), msvcrt.def and README")
    for problem in problems:
        print(f"     {problem}")
    failed += bool(problems)
    with tempfile.TemporaryDirectory() as work:
        if len(sys.argv) > 2 and Path(sys.argv[2]).exists():
            folder = Path(work) / "in"
            folder.mkdir()
            (folder / "setup.exe").write_bytes(stub.read_bytes())
            package = Path(work) / "package.exe"
            subprocess.run([sys.argv[2], "build", "-o", str(package), "--setup", "setup.exe", "--stub", str(stub),
                            "-C", str(folder), "setup.exe"], check=True, timeout=120)
            files.append(package)
        for path in files:
            problems = check(path)
            label = "stub" if path == stub else "package built from it"
            print(f"{'ok  ' if not problems else 'FAIL'} {label}")
            for problem in problems:
                print(f"     {problem}")
            failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
