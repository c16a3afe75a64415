"""Test packages: a package description and the two ways of turning it into an executable.

A package is described by its three texts (bytes, or None for a missing resource) and its embedded
files. `build_with_windres` writes the resources as an .rc file with one binary file per resource,
compiles it with llvm-rc and links it with the stub's archives (lld-link and the link line of
stub-link.rsp), so it can express anything, also broken packages. `build_with_sfxpack` stages the files in a folder and
runs `sfxpack build` on the real stub; it is used for the packages that tool can express.
"""

from __future__ import annotations

import dataclasses
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path
from typing import Callable, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

import icon_maker  # noqa: E402

# 2001-02-03 04:05:06.7890123 UTC, with digits down to the 100 ns unit so that a rounded time shows.
DEFAULT_TIME = 126257619067890123
FILETIME_UNIX_EPOCH = 116444736000000000


@dataclasses.dataclass(frozen=True)
class Setup:
    """Payload marker: the probe program, written compressed unless the entry says otherwise, and
    followed by `padding` bytes that never repeat (the loader ignores what lies behind the image),
    which make a setup program that takes long to decompress."""
    padding: int = 0


SETUP = Setup()


@dataclasses.dataclass
class Entry:
    name: bytes
    data: bytes | Setup = b""
    time: int = DEFAULT_TIME
    id: Optional[int] = None
    # None: compressed exactly when the name equals the package's setup program name.
    compress: Optional[bool] = None
    # Applied to the compressed stream, to make damaged packages.
    damage: Optional[Callable[[bytes], bytes]] = None
    # The whole resource as stored, header included, for entries that break the layout.
    raw: Optional[bytes] = None
    # The resource directory made to lie about the entry after the link: "moved" points its data
    # far past the end of the image, where nothing is mapped (just past it, Wine maps zeros), "huge"
    # gives it 0x7FFFFFFF bytes.
    forge: Optional[str] = None


@dataclasses.dataclass
class Package:
    entries: list[Entry]
    prompt: Optional[bytes] = b"Install the test package?"
    caption: Optional[bytes] = b"E2E Package"
    setup: Optional[bytes] = b"probe.exe"
    # More options of `sfxpack build` (icon, version information, execution level); "{icon}" stands
    # for a generated icon file. A package built with windres has none of these.
    publisher: tuple[str, ...] = ()
    # The code page the names and texts are stored in (`sfxpack build --codepage`, and the content
    # table's); None: 1252 with printable ASCII texts and names only, as before code pages were chosen.
    codepage: Optional[int] = None
    # A package built with windres gets a content table too (one built by sfxpack always has one),
    # listing each entry's size and CRC-32 as extracted; table_damage changes its bytes.
    table: bool = False
    table_damage: Optional[Callable[[bytes], bytes]] = None


class BuildError(Exception):
    pass


UTF8 = 65001
# The bytes that code page 1252 leaves undefined: Windows reads each as the control character of
# its value.
_UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def decode(data: bytes, codepage: int) -> str:
    """Stored bytes as Windows reads them in a code page."""
    if codepage == UTF8:
        return data.decode("utf-8")
    if codepage == 1252:
        return "".join(chr(b) if b in _UNDEFINED_1252 else bytes([b]).decode("cp1252") for b in data)
    return data.decode(f"cp{codepage}")


def stored_text(package: Package, data: bytes) -> str:
    """A name or text of the package as the stub reads it: by the package's code page, which a
    package of the default code page shares with the test prefix's ANSI code page."""
    return decode(data, package.codepage or 1252)


TABLE_ID = 503


def content_table(package: Package, tools: "Tools") -> bytes:
    """The content table of a package: signature, version, record size, code page, and each entry's
    identifier, flags, CRC-32 and size once extracted, in ascending order of identifier."""
    records = sorted((rid, plain_bytes(entry, tools)) for rid, entry in zip(entry_ids(package), package.entries))
    table = b"SFXT" + struct.pack("<HHII", 1, 16, package.codepage or 1252, len(records))
    for rid, data in records:
        table += struct.pack("<HHIQ", rid, 0, zlib.crc32(data), len(data))
    return package.table_damage(table) if package.table_damage else table


def _run(command: list[str], cwd: Path) -> None:
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if result.returncode != 0:
        raise BuildError(f"{' '.join(command)} failed ({result.returncode}):\n"
                         f"{result.stdout.decode(errors='replace')}")


class Tools:
    """Where the build tools and the inputs of test packages are."""

    def __init__(self, win32_dir: Path, sfxpack: Path, probe: Path, rc: str = "llvm-rc", linker: str = "lld-link"):
        self.win32_dir = win32_dir
        self.sfxpack = sfxpack
        self.probe = probe
        self.rc = rc
        self.linker = linker
        self.link_rsp = win32_dir / "stub-link.rsp"
        self.stub = win32_dir / "sfxstub.exe"
        self._compressed: dict[bytes, bytes] = {}
        self._padded: dict[int, bytes] = {}

    def probe_bytes(self, padding: int = 0) -> bytes:
        if padding not in self._padded:
            source = random.Random(padding)
            pieces = [source.randbytes(min(1 << 24, padding - at)) for at in range(0, padding, 1 << 24)]
            self._padded[padding] = self.probe.read_bytes() + b"".join(pieces)
        return self._padded[padding]

    def compress(self, data: bytes, work: Path) -> bytes:
        if data not in self._compressed:
            source, target = work / "compress.in", work / "compress.out"
            source.write_bytes(data)
            _run([str(self.sfxpack), "compress", str(source), str(target)], work)
            self._compressed[data] = target.read_bytes()
        return self._compressed[data]

    def sfxpack_builds(self, work: Path) -> bool:
        """True when `sfxpack build` makes a package from a one-file folder."""
        if not self.sfxpack.exists() or not self.stub.exists():
            return False
        staging = work / "sfxpack-check"
        shutil.rmtree(staging, ignore_errors=True)
        (staging / "in").mkdir(parents=True)
        (staging / "in" / "setup.exe").write_bytes(b"MZ")
        result = subprocess.run([str(self.sfxpack), "build", "-o", str(staging / "out.exe"), "--setup", "setup.exe",
                                 "--stub", str(self.stub), "-C", str(staging / "in"), "setup.exe"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        ok = result.returncode == 0 and (staging / "out.exe").exists()
        shutil.rmtree(staging, ignore_errors=True)
        return ok


def payload(entry: Entry, package: Package, tools: Tools, work: Path) -> bytes:
    """The bytes stored after the entry header."""
    data = tools.probe_bytes(entry.data.padding) if isinstance(entry.data, Setup) else entry.data
    compress = entry.compress if entry.compress is not None else entry.name == package.setup
    if not compress:
        return entry.damage(data) if entry.damage else data
    stream = tools.compress(data, work)
    return entry.damage(stream) if entry.damage else stream


def plain_bytes(entry: Entry, tools: Tools) -> bytes:
    """The bytes the extracted file holds when the stub writes it correctly."""
    return tools.probe_bytes(entry.data.padding) if isinstance(entry.data, Setup) else entry.data


def entry_ids(package: Package) -> list[int]:
    """Resource identifiers: the entry's own, or the next free one from 1000 on."""
    used = {e.id for e in package.entries if e.id is not None}
    ids, next_id = [], 1000
    for entry in package.entries:
        if entry.id is None:
            while next_id in used:
                next_id += 1
            used.add(next_id)
            ids.append(next_id)
        else:
            ids.append(entry.id)
    return ids


def build_with_windres(package: Package, tools: Tools, work: Path, exe: Path) -> None:
    res = work / "res"
    shutil.rmtree(res, ignore_errors=True)
    res.mkdir(parents=True)
    lines = []
    for rid, text in ((500, package.prompt), (501, package.caption), (502, package.setup)):
        if text is not None:
            (res / f"r{rid}.bin").write_bytes(text + b"\0")
            lines.append(f'{rid} RCDATA "r{rid}.bin"')
    if package.table:
        (res / f"r{TABLE_ID}.bin").write_bytes(content_table(package, tools))
        lines.append(f'{TABLE_ID} RCDATA "r{TABLE_ID}.bin"')
    for rid, entry in zip(entry_ids(package), package.entries):
        if entry.raw is not None:
            content = entry.raw
        else:
            content = entry.name + b"\0" + struct.pack("<Q", entry.time) + payload(entry, package, tools, work)
        (res / f"f{rid}.bin").write_bytes(content)
        lines.append(f'{rid} FILES "f{rid}.bin"')
    (res / "package.rc").write_text("\n".join(lines) + "\n")
    _run([tools.rc, "-no-preprocess", "-fo", "package.res", "package.rc"], res)
    exe.unlink(missing_ok=True)
    _run([tools.linker, str(res / "package.res"), f"@{tools.link_rsp}", f"/out:{exe}"], res)
    forged = {rid: entry.forge for rid, entry in zip(entry_ids(package), package.entries) if entry.forge}
    if forged:
        forge_entries(exe, forged)


def forge_entries(exe: Path, forged: dict[int, str]) -> None:
    """Rewrites the resource directory's data entries of the FILES resources named in forged."""
    import pefile

    pe = pefile.PE(str(exe))
    found = set()
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.name is None or str(type_entry.name) != "FILES":
            continue
        for id_entry in type_entry.directory.entries:
            how = forged.get(id_entry.id)
            if how is None:
                continue
            for language in id_entry.directory.entries:
                data = language.data.struct
                if how == "moved":
                    data.OffsetToData = 0x7FF00000
                elif how == "huge":
                    data.Size = 0x7FFFFFFF
                else:
                    raise BuildError(f"unknown forgery {how!r}")
            found.add(id_entry.id)
    image = pe.write()
    pe.close()
    if found != set(forged):
        raise BuildError(f"no FILES resources {sorted(set(forged) - found)} to forge")
    exe.write_bytes(image)


def sfxpack_can_build(package: Package) -> bool:
    """Whether `sfxpack build` can express the package: valid names that differ in more than letter
    case (the tool numbers entries itself), default compression, printable ASCII texts and a setup
    program among the entries."""
    def printable(data: bytes) -> bool:
        if package.codepage is None:
            return all(0x20 <= c < 0x7F for c in data)
        try:
            return all(c.isprintable() for c in stored_text(package, data))
        except UnicodeDecodeError:
            return False

    texts = (package.prompt, package.caption, package.setup)
    if package.table or any(t is None or b"\0" in t or not printable(t) for t in texts):
        return False
    names = [e.name for e in package.entries]
    if package.setup not in names or len(set(stored_text(package, n).lower() for n in names)) != len(names):
        return False
    for entry in package.entries:
        parts = entry.name.split(b"\\")
        if (entry.id is not None or entry.raw is not None or entry.compress is not None or entry.damage is not None
                or entry.forge is not None
                or not printable(entry.name) or b"/" in entry.name or b":" in entry.name
                or any(p.strip(b". ") == b"" for p in parts)):
            return False
    return True


def build_with_sfxpack(package: Package, tools: Tools, work: Path, exe: Path, stub: Optional[Path] = None) -> None:
    staging = work / "staging"
    shutil.rmtree(staging, ignore_errors=True)
    relative = []
    # The host's names and the options are UTF-8, which sfxpack stores in the package's code page.
    def host(data: bytes) -> str:
        return stored_text(package, data) if package.codepage else os.fsdecode(data)

    for entry in package.entries:
        path = staging / host(entry.name.replace(b"\\", b"/"))
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(plain_bytes(entry, tools))
        unix_ns = (entry.time - FILETIME_UNIX_EPOCH) * 100
        os.utime(path, ns=(unix_ns, unix_ns))
        relative.append(host(entry.name.replace(b"\\", b"/")))
    icon = work / "publisher.ico"
    if any("{icon}" in option for option in package.publisher):
        icon.write_bytes(icon_maker.ico(icon_maker.sample()))
    publisher = [option.replace("{icon}", str(icon)) for option in package.publisher]
    exe.unlink(missing_ok=True)
    codepage = ["--codepage", str(package.codepage)] if package.codepage else []
    _run([str(tools.sfxpack), "build", "-o", str(exe), "--setup", host(package.setup), "--caption",
          host(package.caption), "--prompt", host(package.prompt), "--stub", str(stub or tools.stub),
          *codepage, *publisher, "-C", str(staging), *relative], work)
