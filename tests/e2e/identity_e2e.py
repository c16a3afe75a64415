#!/usr/bin/python3
"""The publisher's resources of packages as Windows reads them, under 32-bit Wine on a private X
server: resinfo.exe reads the version information through GetFileVersionInfoA/VerQueryValueA and
the icons through ExtractIconExA and LoadImageA, for a package built with an icon, version
information and an execution level, and for one built without (which shows the stub's own icon).

  identity_e2e.py --build-dir build/win32 [--host-dir build/host] [-v]

Prints one line per package and "N passed, M failed"; exits 77 when Wine or Xvfb is missing.
"""

from __future__ import annotations

import argparse
import fcntl
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

import icon_maker  # noqa: E402
from run_e2e import Wine, win_path, wine_tools_present, x_server  # noqa: E402

EPOCH = "1700000000"
# Texts in code page 1252, which is how VerQueryValueA hands them over in the Wine prefix.
TEXTS = {"CompanyName": "Exämple Ltd", "FileDescription": "MyApp installer", "LegalCopyright": "© 2024 Exämple",
         "ProductName": "MyApp", "Comments": "fine", "FileVersion": "2.1.0.7", "ProductVersion": "2.1",
         "OriginalFilename": "MyApp.exe"}
OPTIONS = ["--file-version", "2.1.0.7", "--product-version", "2.1", "--company", TEXTS["CompanyName"],
           "--product", "MyApp", "--description", TEXTS["FileDescription"], "--copyright", TEXTS["LegalCopyright"],
           "--version-string", "Comments=fine", "--execution-level", "requireAdministrator"]


def rgb(x: int, y: int) -> str:
    """The colour icon_maker.png gives pixel (x, y)."""
    return f"{(x * 5) & 0xFF:02X}{(y * 3) & 0xFF:02X}{(x ^ y) & 0xFF:02X}"


def expected_published() -> dict:
    return {
        "version": {"signature": 0xFEEF04BD, "file": "2.1.0.7", "product": "2.1.0.0", "translation": "040904B0",
                    "texts": {k: v for k, v in TEXTS.items()}},
        "icons": {"count": 1, "group": 1,
                  # The PNG images are shown as they are: the pixel is the one the file holds.
                  "loaded": {"16": [16, 16], "32": [32, 32], "48": [48, 48, rgb(10, 20)],
                             "256": [256, 256, rgb(10, 20)]},
                  "large": [32, 32], "small": [16, 16]},
    }


def expected_plain() -> dict:
    return {"version": None,
            "icons": {"count": 1, "group": 1,
                      "loaded": {"16": [16, 16], "32": [32, 32], "48": [48, 48], "256": [256, 256]},
                      "large": [32, 32], "small": [16, 16]}}


def compare(got: dict, want: dict) -> list[str]:
    """Differences; a list of two sizes in want checks only the size of a [w, h, pixel] got."""
    problems = []
    g_icons, w_icons = got.get("icons") or {}, want["icons"]
    for key in ("count", "group"):
        if g_icons.get(key) != w_icons[key]:
            problems.append(f"icons {key} {g_icons.get(key)}, expected {w_icons[key]}")
    shown = {"large": g_icons.get("large"), "small": g_icons.get("small"), **(g_icons.get("loaded") or {})}
    wanted = {"large": w_icons["large"], "small": w_icons["small"], **w_icons["loaded"]}
    for key, value in wanted.items():
        seen = shown.get(key)
        if seen is None or seen[:len(value)] != value:
            problems.append(f"icon {key}: {seen}, expected {value}")
    if want["version"] is None:
        if got.get("version") is not None:
            problems.append(f"a version resource {got['version']}, expected none")
    else:
        version = dict(got.get("version") or {})
        version["texts"] = {k: v.encode("latin-1").decode("cp1252") for k, v in version.get("texts", {}).items()}
        if version != want["version"]:
            problems.append(f"version {version}, expected {want['version']}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--host-dir")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    if not wine_tools_present():
        return 77
    build = Path(args.build_dir).resolve()
    host = Path(args.host_dir).resolve() if args.host_dir else build.parent / "host"
    sfxpack, stub, resinfo = host / "sfxpack", build / "sfxstub.exe", build / "tests" / "win32" / "resinfo.exe"
    missing = [str(p) for p in (sfxpack, stub, resinfo) if not p.exists()]
    if missing:
        print("missing inputs (build both trees first): " + ", ".join(missing))
        return 1

    work = build / "identity-e2e"
    shutil.rmtree(work, ignore_errors=True)
    (work / "in").mkdir(parents=True)
    (work / "in" / "setup.exe").write_bytes(resinfo.read_bytes())
    icon = work / "app.ico"
    icon.write_bytes(icon_maker.ico(icon_maker.sample()))
    packages = {"MyApp.exe": (["--icon", str(icon), *OPTIONS], expected_published()),
                "plain.exe": ([], expected_plain())}
    for name, (options, _) in packages.items():
        subprocess.run([str(sfxpack), "build", "-o", str(work / name), "--setup", "setup.exe", "--stub", str(stub),
                        *options, "-C", str(work / "in"), "."], check=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))

    prefix = build / "wineprefix"
    passed = failed = 0
    with open(str(prefix) + ".lock", "w") as lock, x_server(None) as display:
        fcntl.flock(lock, fcntl.LOCK_EX)
        wine = Wine(prefix, display)
        wine.initialise()
        try:
            for name, (_, want) in packages.items():
                out = work / (name + ".json")
                wine.run([str(resinfo), os.fsdecode(win_path(out)), os.fsdecode(win_path(work / name))], 120)
                got = json.loads(out.read_text()) if out.exists() else {}
                if args.verbose:
                    print(json.dumps(got, indent=1))
                problems = compare(got, want) if got else ["resinfo wrote nothing"]
                print(f"{'ok  ' if not problems else 'FAIL'} {name}")
                for problem in problems:
                    print(f"     {problem}")
                passed += not problems
                failed += bool(problems)
        finally:
            wine.server("-k")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
