"""Checks the publisher's resources of packages written by `sfxpack build` with readers that know
PE files independently of it: wrestool gives back the icon images, pefile reads the version
information and the manifest, llvm-readobj and pefile list the same resources in one .rsrc,
osslsigncode signs and verifies, and two builds with the same SOURCE_DATE_EPOCH are identical.

  identity_check.py SFXPACK [STUB]

Without STUB the stub is sfxstub.exe of the win32 tree beside sfxpack's.

Prints one line per check and "N passed, M failed"; exit 77 (skipped) when a tool is missing.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
import traceback
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import icon_maker  # noqa: E402
import pe_readers  # noqa: E402

try:
    import pefile
except ImportError:
    print("skipped: python3-pefile is missing")
    sys.exit(77)

EPOCH = "1700000000"
LEVEL_TAG = "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel"
# The options of the publishing example; texts with characters beyond ASCII and beyond the BMP.
VERSION_OPTIONS = ["--file-version", "2.1.0.7", "--product-version", "2.1", "--company", "Exämple Ltd",
                   "--product", "MyApp", "--description", "MyApp installer", "--copyright", "© 2024 Exämple",
                   "--version-string", "Comments=G clef 𝄞", "--version-string", "InternalName=myapp"]
EXPECTED_STRINGS = {"CompanyName": "Exämple Ltd", "FileDescription": "MyApp installer",
                    "LegalCopyright": "© 2024 Exämple", "ProductName": "MyApp", "Comments": "G clef 𝄞",
                    "InternalName": "myapp", "FileVersion": "2.1.0.7", "ProductVersion": "2.1",
                    "OriginalFilename": "MyApp.exe"}


class Checks:
    def __init__(self, sfxpack: str, stub: str, work: Path):
        self.sfxpack, self.stub, self.work = sfxpack, stub, work
        self.passed = self.failed = 0
        (work / "in").mkdir()
        (work / "in" / "setup.exe").write_bytes(b"MZ" + bytes(range(256)) * 40)
        (work / "in" / "readme.txt").write_bytes(b"hello\r\n")
        self.images = icon_maker.sample()
        self.icon = work / "app.ico"
        self.icon.write_bytes(icon_maker.ico(self.images))

    def build(self, out: str, *options: str, check: bool = True) -> subprocess.CompletedProcess:
        command = [self.sfxpack, "build", "-o", str(self.work / out), "--setup", "setup.exe", "--stub", self.stub,
                   *options, "-C", str(self.work / "in"), "."]
        result = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(command)}: {result.returncode}\n{result.stderr}")
        return result

    def run(self, name: str, check) -> None:
        try:
            check()
        except Exception:  # noqa: BLE001 - every failure is reported and counted
            self.failed += 1
            print(f"FAILED: {name}")
            print("    " + traceback.format_exc().replace("\n", "\n    "))
        else:
            self.passed += 1
            print(f"ok: {name}")

    # ----- the checks -----

    def published(self) -> Path:
        path = self.work / "MyApp.exe"
        if not path.exists():
            self.build("MyApp.exe", "--icon", str(self.icon), *VERSION_OPTIONS, "--execution-level",
                       "requireAdministrator")
        return path

    def wrestool_gives_back_the_icon(self) -> None:
        pkg = self.published()
        listing = subprocess.run(["wrestool", "-l", "--type=3", str(pkg)], check=True, capture_output=True,
                                 text=True).stdout
        ids = sorted(int(line.split("--name=")[1].split()[0]) for line in listing.splitlines() if line.strip())
        assert ids == [1, 2, 3, 4], ids
        for number, image in zip(ids, self.images):
            raw = subprocess.run(["wrestool", "-x", "--raw", "--type=3", f"--name={number}", str(pkg)], check=True,
                                 capture_output=True).stdout
            assert raw == image[3], f"icon image {number} differs"
        # The group read back as an icon file begins with the file given (wrestool pads its end).
        group = subprocess.run(["wrestool", "-x", "--type=14", str(pkg)], check=True, capture_output=True).stdout
        given = self.icon.read_bytes()
        assert group[:len(given)] == given and not group[len(given):].strip(b"\0"), "the icon group differs"

    def pefile_reads_the_version(self) -> None:
        pe = pefile.PE(str(self.published()))
        fixed = pe.VS_FIXEDFILEINFO[0]
        assert fixed.Signature == 0xFEEF04BD
        assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x00020001, 0x00000007), fixed
        assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00020001, 0), fixed
        tables, translations = {}, []
        for info in pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    tables[table.LangID] = {k.decode(): v.decode() for k, v in table.entries.items()}
            elif info.Key == b"VarFileInfo":
                translations = [var.entry for var in info.Var]
        assert list(tables) == [b"040904B0"], list(tables)
        # pefile shows a character beyond the BMP as the escapes of its two UTF-16 halves.
        def as_pefile_shows(text: str) -> str:
            def one(c: str) -> str:
                if ord(c) < 0x10000:
                    return c
                high, low = 0xD800 + ((ord(c) - 0x10000) >> 10), 0xDC00 + ((ord(c) - 0x10000) & 0x3FF)
                return f"\\u{high:04x}\\u{low:04x}"
            return "".join(one(c) for c in text)

        expected = {k: as_pefile_shows(v) for k, v in EXPECTED_STRINGS.items()}
        assert tables[b"040904B0"] == expected, tables
        assert translations == [{b"Translation": "0x0409 0x04b0"}], translations
        # The texts are stored as UTF-16, the one above the BMP as a surrogate pair.
        data = self.published().read_bytes()
        assert "G clef 𝄞".encode("utf-16-le") in data and "Exämple Ltd".encode("utf-16-le") in data

    def readers_agree_on_one_rsrc(self) -> None:
        for pkg in (self.published(), self.plain()):
            problems = pe_readers.check(str(pkg))
            assert not problems, problems

    def manifest_has_the_level_and_nothing_else_changed(self) -> None:
        def manifest(path: Path) -> bytes:
            found = pe_readers.pefile_resources(pefile.PE(str(path)))
            return next(v for k, v in found.items() if k[0] == 24 and k[1] == 1)

        for level in ("requireAdministrator", "highestAvailable", "asInvoker"):
            pkg = self.work / f"level-{level}.exe"
            self.build(pkg.name, "--execution-level", level)
            old, new = manifest(Path(self.stub)), manifest(pkg)
            old_level = ElementTree.fromstring(old).find(f".//{LEVEL_TAG}").get("level")
            assert new == old.replace(f'level="{old_level}"'.encode(), f'level="{level}"'.encode()), new
            old_tree, new_tree = ElementTree.fromstring(old), ElementTree.fromstring(new)
            assert new_tree.find(f".//{LEVEL_TAG}").get("level") == level
            new_tree.find(f".//{LEVEL_TAG}").set("level", old_level)
            assert ElementTree.tostring(new_tree) == ElementTree.tostring(old_tree), "another element changed"
        # Without the option the stub's manifest is kept byte for byte.
        assert manifest(self.plain()) == manifest(Path(self.stub))

    def plain(self) -> Path:
        path = self.work / "plain.exe"
        if not path.exists():
            self.build(path.name)
        return path

    def without_options_the_stubs_own_stay(self) -> None:
        stub = pe_readers.pefile_resources(pefile.PE(self.stub))
        pkg = pe_readers.pefile_resources(pefile.PE(str(self.plain())))
        for key, value in stub.items():
            if key[0] in (3, 14, 16, 24):
                assert pkg.get(key) == value, f"stub resource {key} changed"
        assert any(k[0] == 14 for k in pkg), "the stub's own icon is gone"
        assert not any(k[0] == 16 for k in pkg) or any(k[0] == 16 for k in stub), "a version resource appeared"

    def reproducible(self) -> None:
        first = self.published().read_bytes()
        self.published().unlink()
        assert self.published().read_bytes() == first, "a second build differs"

    def signable(self) -> None:
        key, cert, signed = self.work / "key.pem", self.work / "cert.pem", self.work / "signed.exe"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                        str(cert), "-days", "2", "-subj", "/CN=sfxpack test"], check=True, capture_output=True)
        pe = pefile.PE(str(self.published()), fast_load=True)  # see pe_readers.check
        assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "checksum"
        subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "MyApp", "-in",
                        str(self.published()), "-out", str(signed)], check=True, capture_output=True)
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                                capture_output=True, text=True)
        assert "Signature verification: ok" in verify.stdout, verify.stdout + verify.stderr
        # list tells a signed package from one that is not.
        shown = self.listed(signed)
        assert shown["signature"] == pefile.PE(str(signed), fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4].Size > 0
        table = subprocess.run([self.sfxpack, "list", str(signed)], capture_output=True, text=True).stdout
        assert "\nsigned:  yes, a certificate table of " in table, table
        assert self.listed(self.published())["signature"] == 0

    def listed(self, pkg: Path) -> dict:
        result = subprocess.run([self.sfxpack, "list", "--json", str(pkg)], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    def list_shows_the_publisher(self) -> None:
        shown = self.listed(self.published())
        assert shown["version"]["file"] == "2.1.0.7" and shown["version"]["product"] == "2.1.0.0", shown["version"]
        assert shown["version"]["strings"] == EXPECTED_STRINGS, shown["version"]["strings"]
        assert shown["icon"] == [f"{w}x{h} {bits}-bit" for w, h, bits, _ in self.images], shown["icon"]
        assert shown["execution_level"] == "requireAdministrator", shown["execution_level"]
        # Without the options, what the stub carries: its own icon and level, and no version.
        plain = self.listed(self.plain())
        assert plain["execution_level"] == "asInvoker" and plain["icon"] and plain["version"] is None, plain

    def refusals(self) -> None:
        damaged = self.work / "damaged.ico"
        good = self.icon.read_bytes()
        cases = [
            (["--icon", str(damaged)], 1, "damaged icon file: image 4 lies outside the file", good[:-50]),
            (["--icon", self.stub], 1, "damaged icon file: no icon file header", None),
            (["--file-version", "2.1.x"], 2, "--file-version: not a version", None),
            (["--product-version", "1.2.3.4.5"], 2, "--product-version: not a version", None),
            (["--file-version", "65536"], 2, "--file-version: not a version", None),
            (["--execution-level", "admin"], 2, "--execution-level: not asInvoker", None),
        ]
        for options, code, message, icon_bytes in cases:
            if icon_bytes is not None:
                damaged.write_bytes(icon_bytes)
            result = self.build("refused.exe", *options, check=False)
            assert result.returncode == code and message in result.stderr, (options, result.returncode,
                                                                           result.stderr)
            assert not (self.work / "refused.exe").exists()


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    stub = sys.argv[2] if len(sys.argv) == 3 else str(Path(sys.argv[1]).parent.parent / "win32" / "sfxstub.exe")
    if not Path(stub).exists():
        print(f"skipped: no stub at {stub} (build the win32 tree)")
        return 77
    for tool in ("wrestool", "llvm-readobj", "osslsigncode", "openssl"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing")
            return 77
    with tempfile.TemporaryDirectory() as work:
        checks = Checks(sys.argv[1], stub, Path(work))
        checks.run("wrestool gives back every icon image byte for byte", checks.wrestool_gives_back_the_icon)
        checks.run("pefile reads the version strings, the fixed version and the translation",
                   checks.pefile_reads_the_version)
        checks.run("llvm-readobj and pefile list the same resources in one .rsrc", checks.readers_agree_on_one_rsrc)
        checks.run("the manifest has the level asked for and is otherwise unchanged",
                   checks.manifest_has_the_level_and_nothing_else_changed)
        checks.run("without the options the stub's icon, version and manifest stay",
                   checks.without_options_the_stubs_own_stay)
        checks.run("two builds with the same epoch are identical", checks.reproducible)
        checks.run("the package has a right checksum and signs and verifies", checks.signable)
        checks.run("damaged icons and bad versions are refused, writing nothing", checks.refusals)
        checks.run("list shows the version, icon and level the package carries", checks.list_shows_the_publisher)
        print(f"{checks.passed} passed, {checks.failed} failed")
        return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
