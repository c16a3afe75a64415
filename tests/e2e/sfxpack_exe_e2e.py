#!/usr/bin/python3
"""sfxpack.exe, the packaging tool built for Windows, under 32-bit Wine against the host's sfxpack:
with the same inputs and SOURCE_DATE_EPOCH, `build` writes the same package byte for byte, `list`
prints the same, `extract` writes the same files with the same times, `compress` and `decompress`
write the same streams (also through standard input and output), and both refuse the same wrong
input with the same exit code.

  sfxpack_exe_e2e.py --build-dir build/win32 [--host-dir build/host] [-v] [-k TEXT]

Prints one line per check and "N passed, M failed"; exits 77 when Wine or Xvfb is missing.
"""

from __future__ import annotations

import argparse
import fcntl
import filecmp
import os
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

import icon_maker  # noqa: E402
from run_e2e import Wine, wine_tools_present, x_server  # noqa: E402

EPOCH = "1700000000"


class Tools:
    def __init__(self, host: Path, exe: Path, stub: Path, wine: Wine, work: Path, verbose: bool):
        self.host, self.exe, self.stub, self.wine, self.work, self.verbose = host, exe, stub, wine, work, verbose

    def run(self, on_windows: bool, args: list[str], stdin: bytes = b"") -> subprocess.CompletedProcess:
        env = dict(self.wine.env if on_windows else os.environ, SOURCE_DATE_EPOCH=EPOCH)
        command = ["wine", str(self.exe), *args] if on_windows else [str(self.host), *args]
        result = subprocess.run(command, env=env, cwd=self.work, input=stdin, capture_output=True, timeout=300)
        if self.verbose:
            print(f"    {'wine' if on_windows else 'host'} {' '.join(args)} -> {result.returncode}")
        return result

    def both(self, args_of, stdin: bytes = b"") -> tuple:
        """Runs the host tool and sfxpack.exe, each with args_of(side), side "host" or "win"."""
        return self.run(False, args_of("host"), stdin), self.run(True, args_of("win"), stdin)


def tree(root: Path) -> dict:
    found = {}
    for path in sorted(root.rglob("*")):
        info = path.stat()
        found[str(path.relative_to(root))] = (path.read_bytes() if path.is_file() else None, info.st_mtime_ns
                                              if path.is_file() else None)
    return found


def make_inputs(work: Path) -> None:
    src = work / "in"
    (src / "docs").mkdir(parents=True)
    (src / "setup.exe").write_bytes(b"MZ" + bytes((i * 7 + (i >> 9)) & 0xFF for i in range(200_000)))
    (src / "docs" / "licence.txt").write_bytes(b"Licence text\r\n" * 500)
    (src / "caf\u00e9.txt").write_bytes(b"latin-1 name")
    (src / "empty.dat").write_bytes(b"")
    (work / "app.ico").write_bytes(icon_maker.ico(icon_maker.sample()))
    broken = icon_maker.ico(icon_maker.sample())
    (work / "broken.ico").write_bytes(broken[:-40])
    for side in ("host", "win"):
        (work / side).mkdir()


BUILD = ["--setup", "setup.exe", "--caption", "Caf\u00e9 2.1", "--prompt", "Install?", "--icon", "app.ico",
         "--file-version", "2.1.0.0", "--product-version", "2.1", "--company", "Ex\u00e4mple Ltd", "--copyright",
         "\u00a9 2024", "--execution-level", "requireAdministrator", "-C", "in", "."]


def check_build(t: Tools) -> None:
    host, win = t.both(lambda side: ["build", "-o", f"{side}/MyApp.exe", "--stub", str(t.stub), *BUILD])
    assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
    assert (t.work / "host" / "MyApp.exe").read_bytes() == (t.work / "win" / "MyApp.exe").read_bytes(), \
        "the packages differ"


def check_default_stub(t: Tools) -> None:
    # sfxpack.exe finds the sfxstub.exe beside it, as the host tool finds the one of the build tree.
    host, win = t.both(lambda side: ["build", "-o", f"{side}/Default.exe", "--setup", "setup.exe", "-C", "in", "."])
    assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
    assert (t.work / "host" / "Default.exe").read_bytes() == (t.work / "win" / "Default.exe").read_bytes()


def check_list(t: Tools) -> None:
    for extra in ([], ["--json"]):
        host, win = t.both(lambda side: ["list", *extra, f"{side}/MyApp.exe"])
        assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
        assert host.stdout == win.stdout, (host.stdout, win.stdout)


def check_extract(t: Tools) -> None:
    host, win = t.both(lambda side: ["extract", f"{side}/MyApp.exe", f"{side}/out"])
    assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
    a, b = tree(t.work / "host" / "out"), tree(t.work / "win" / "out")
    assert a == b, (sorted(a), sorted(b))
    assert (t.work / "win" / "out" / "setup.exe").read_bytes() == (t.work / "in" / "setup.exe").read_bytes()
    assert "caf\u00e9.txt" in a


def check_codec(t: Tools) -> None:
    source = "in/setup.exe"
    for options in ([], ["--best"], ["--dict", "1024", "--text"]):
        host, win = t.both(lambda side: ["compress", *options, source, f"{side}/stream.bin"])
        assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
        stream = (t.work / "host" / "stream.bin").read_bytes()
        assert stream == (t.work / "win" / "stream.bin").read_bytes(), f"compress {options} differs"
        host, win = t.both(lambda side: ["decompress", f"{side}/stream.bin", f"{side}/plain.bin"])
        assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
        assert (t.work / "win" / "plain.bin").read_bytes() == (t.work / "in" / "setup.exe").read_bytes()
    # Several pieces, written and read on threads of their own.
    (t.work / "pieces.bin").write_bytes(bytes((i * 7 + (i >> 11)) & 0xFF for i in range(3 << 20)))
    host, win = t.both(lambda side: ["compress", "--threads", "4", "pieces.bin", f"{side}/pieces.pk"])
    assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
    assert (t.work / "host" / "pieces.pk").read_bytes() == (t.work / "win" / "pieces.pk").read_bytes()
    win = t.run(True, ["decompress", "--threads", "4", "win/pieces.pk", "win/pieces.bin"])
    assert win.returncode == 0, win.stderr
    assert (t.work / "win" / "pieces.bin").read_bytes() == (t.work / "pieces.bin").read_bytes()
    # The same writer behind build, for a setup program of several pieces.
    host, win = t.both(lambda side: ["build", "-o", f"{side}/Pieces.exe", "--stub", str(t.stub), "--threads", "4",
                                     "--setup", "pieces.bin", "pieces.bin"])
    assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
    assert (t.work / "host" / "Pieces.exe").read_bytes() == (t.work / "win" / "Pieces.exe").read_bytes()
    # Through standard input and output, bytes unchanged (no line-end translation).
    data = b"line one\nline two\r\n\x1a\x00\xff" * 300
    host, win = t.both(lambda side: ["compress", "-", "-"], stdin=data)
    assert host.returncode == win.returncode == 0 and host.stdout == win.stdout, (host.stderr, win.stderr)
    host, win = t.both(lambda side: ["decompress", "-", "-"], stdin=host.stdout)
    assert host.returncode == win.returncode == 0 and host.stdout == win.stdout == data


def check_refusals(t: Tools) -> None:
    cases = [(["--icon", "broken.ico"], 1), (["--file-version", "2.x"], 2), (["--execution-level", "root"], 2)]
    for options, code in cases:
        host, win = t.both(lambda side: ["build", "-o", f"{side}/Refused.exe", "--stub", str(t.stub), "--setup",
                                         "setup.exe", *options, "-C", "in", "."])
        assert host.returncode == win.returncode == code, (options, host.returncode, win.returncode, win.stderr)
        # The same message, up to the file name as each system writes it.
        first = host.stderr.split(b"\n")[0]
        assert win.stderr.split(b"\n")[0].rstrip(b"\r") == first, (host.stderr, win.stderr)
        assert not (t.work / "win" / "Refused.exe").exists()


def check_outputs_refused(t: Tools) -> None:
    """An output that is an input, a folder, or an option twice: refused alike, nothing changed."""
    for side in ("host", "win"):
        (t.work / side / "kept.txt").write_bytes(b"the user's own")
    cases = [(lambda side: ["compress", "in/setup.exe", "in/./setup.exe"], 1),
             (lambda side: ["decompress", "in/docs/licence.txt", f"{side}/kept.txt"], 1),
             (lambda side: ["build", "-o", side, "--stub", str(t.stub), "--setup", "setup.exe", "-C", "in", "."], 1),
             (lambda side: ["build", "-o", f"{side}/Twice.exe", "-o", f"{side}/Again.exe", "--setup", "setup.exe",
                            "-C", "in", "."], 2)]
    setup = (t.work / "in" / "setup.exe").read_bytes()
    for args_of, code in cases:
        host, win = t.both(args_of)
        assert host.returncode == win.returncode == code, (args_of("win"), host.stderr, win.stderr)
        first = host.stderr.split(b"\n")[0].replace(b"host", b"SIDE")
        assert win.stderr.split(b"\n")[0].rstrip(b"\r").replace(b"win", b"SIDE") == first, (host.stderr, win.stderr)
    assert (t.work / "in" / "setup.exe").read_bytes() == setup
    for side in ("host", "win"):
        assert (t.work / side / "kept.txt").read_bytes() == b"the user's own"
        assert not (t.work / side / "Twice.exe").exists()


def check_positional_folders(t: Tools) -> None:
    host, win = t.both(lambda side: ["build", "-o", f"{side}/Parts.exe", "--stub", str(t.stub), "--setup",
                                     "setup.exe", "-C", "in", "setup.exe", "-C", "in/docs", "licence.txt"])
    assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
    assert (t.work / "host" / "Parts.exe").read_bytes() == (t.work / "win" / "Parts.exe").read_bytes()
    listed = t.run(True, ["list", "win/Parts.exe"]).stdout
    assert b" licence.txt" in listed and b"docs" not in listed, listed


def check_hostile_packages(t: Tools) -> None:
    """The hostile corpus's cases of languages, type spelling and overlapping names: listed alike."""
    corpus = t.work / "corpus"
    subprocess.run([str(t.host.parent / "bench" / "hostile_corpus"), str(t.stub), str(corpus)], check=True)
    for case in ("SetupProgramInTwoLanguages", "SetupNameInTwoLanguages", "CaptionInTwoLanguages",
                 "FilesTypeInLowerCase", "ThirtyThousandOverlappingNames", "Traversal"):
        host, win = t.both(lambda side: ["list", f"corpus/{case}.exe"])
        assert host.returncode == win.returncode == 1, (case, host.returncode, win.returncode, win.stderr)
        assert host.stdout == win.stdout.replace(b"\r\n", b"\n"), (case, host.stdout, win.stdout)
        assert host.stderr == win.stderr.replace(b"\r\n", b"\n"), (case, host.stderr, win.stderr)


def check_code_pages(t: Tools) -> None:
    accepted = {"host": [], "win": []}
    for number in (437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869, 874,
                   1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 28591, 28592, 28593, 28594, 28595,
                   28596, 28597, 28598, 28599, 28603, 28605, 858, 932, 65001):
        host, win = t.both(lambda side: ["list", "--codepage", str(number), f"{side}/MyApp.exe"])
        assert host.returncode == win.returncode, (number, host.stderr, win.stderr)
        for side, result in (("host", host), ("win", win)):
            if result.returncode == 0:
                accepted[side].append(number)
    assert accepted["host"] == accepted["win"] and 932 not in accepted["host"], accepted
    assert len(accepted["host"]) == 37, accepted  # the 36 single-byte ones and UTF-8; Wine lacks 858


def check_large_address_aware(t: Tools) -> None:
    import pefile  # noqa: PLC0415 - Debian's module, in /usr/bin/python3
    image = pefile.PE(str(t.exe), fast_load=True)
    assert image.FILE_HEADER.Characteristics & 0x20, "IMAGE_FILE_LARGE_ADDRESS_AWARE is not set"


def check_shrinking_package(t: Tools) -> None:
    """A package cut short while sfxpack.exe extracts it, and a second run into the same folder."""
    big = t.work / "big"
    big.mkdir()
    (big / "setup.exe").write_bytes(b"MZ")
    with open(big / "data.bin", "wb") as data:
        data.truncate(384 << 20)
    host = t.run(False, ["build", "-o", "win/Big.exe", "--stub", str(t.stub), "--setup", "setup.exe", "-C", "big",
                         "."])
    assert host.returncode == 0, host.stderr
    env = dict(t.wine.env, SOURCE_DATE_EPOCH=EPOCH)
    out = t.work / "win" / "bigout"
    first = subprocess.Popen(["wine", str(t.exe), "extract", "win/Big.exe", "win/bigout"], env=env, cwd=t.work,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 120
    while not any(p.is_file() and p.stat().st_size > (1 << 20) for p in out.glob("*")):
        assert first.poll() is None and time.monotonic() < deadline, first.communicate()
        time.sleep(0.01)
    second = t.run(True, ["extract", "win/Big.exe", "win/bigout"])
    assert second.returncode == 1, second.stderr
    assert second.stderr.rstrip() == b"sfxpack: another sfxpack is writing to win/bigout", second.stderr
    os.truncate(t.work / "win" / "Big.exe", 200 << 20)
    _, err = first.communicate(timeout=120)
    assert first.returncode == 1, (first.returncode, err)
    assert err.rstrip() == b"sfxpack: win/Big.exe: changed while it was read", err
    assert not out.exists() or not any(out.iterdir()), sorted(out.iterdir())


def check_leftover_temporary(t: Tools) -> None:
    """Names that runs killed earlier left beside OUT (Wine hands out the same few process numbers
    again) are passed over, and stay."""
    left = t.work / "win" / "left"
    left.mkdir()
    planted = [left / f"out.bin.{pid}.tmp" for pid in range(0, 0x1000, 4)]
    for path in planted:
        path.write_bytes(b"")
    t.run(False, ["compress", "in/setup.exe", "win/left/in.pk"])
    win = t.run(True, ["decompress", "win/left/in.pk", "win/left/out.bin"])
    assert win.returncode == 0, win.stderr
    assert (left / "out.bin").read_bytes() == (t.work / "in" / "setup.exe").read_bytes()
    assert sorted(left.iterdir()) == sorted([*planted, left / "in.pk", left / "out.bin"])


def marked_sparse_file(path: Path, size: int, seed: int) -> None:
    """A sparse file of size bytes with a block of its own bytes every 64 MiB and at its end, so that
    a window read from the wrong place shows."""
    with open(path, "wb") as out:
        out.truncate(size)
        for at in [*range(0, size - 4096, 64 << 20), size - 4096]:
            out.seek(at)
            out.write(bytes((seed + at // 4096 + i) % 251 for i in range(4096)))


def check_large_files(t: Tools) -> None:
    """A package of 3 GiB, more than the address space holds in one piece, built, listed and extracted
    alike (its files and the package read in windows); a file too large to map in one piece is
    refused by name with its size, nothing written."""
    large = t.work / "large"
    large.mkdir()
    try:
        (large / "setup.exe").write_bytes(b"MZ")
        names = ["a.bin", "b.bin", "c.bin"]
        for seed, name in enumerate(names):
            marked_sparse_file(large / name, 1 << 30, seed)
        with open(large / "huge.bin", "wb") as sparse:
            sparse.truncate((4 << 30) + 10)
        for side in ("host", "win"):
            (large / side).mkdir()
        host, win = t.both(lambda side: ["build", "-o", f"large/{side}/Large.exe", "--stub", str(t.stub), "--setup",
                                         "setup.exe", "-C", "large", "setup.exe", *names])
        assert host.returncode == win.returncode == 0, (host.stderr, win.stderr)
        assert (large / "host" / "Large.exe").stat().st_size > 3 << 30
        assert filecmp.cmp(large / "host" / "Large.exe", large / "win" / "Large.exe", shallow=False)
        shutil.rmtree(large / "win")
        (large / "host" / "Large.exe").rename(large / "Large.exe")
        host, win = t.both(lambda side: ["list", "large/Large.exe"])
        assert host.returncode == win.returncode == 0 and host.stdout == win.stdout, (host.stderr, win.stderr)
        win = t.run(True, ["extract", "large/Large.exe", "large/out"])
        assert win.returncode == 0, win.stderr
        assert sorted(p.name for p in (large / "out").iterdir()) == sorted(["setup.exe", *names])
        for name in names:
            assert filecmp.cmp(large / "out" / name, large / name, shallow=False), name
        shutil.rmtree(large / "out")
        (large / "Large.exe").unlink()
        win = t.run(True, ["compress", "large/huge.bin", "large/huge.pk"])
        assert win.returncode == 1, win.stderr
        expected = f"sfxpack: large/huge.bin: {(4 << 30) + 10} bytes, more than sfxpack.exe can map at once"
        assert win.stderr.decode().rstrip() == expected, win.stderr
        assert not (large / "huge.pk").exists()
    finally:
        shutil.rmtree(large, ignore_errors=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--host-dir")
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("-k", metavar="TEXT", help="run only the checks whose name holds TEXT")
    args = parser.parse_args()
    if not wine_tools_present():
        return 77
    build = Path(args.build_dir).resolve()
    host_dir = Path(args.host_dir).resolve() if args.host_dir else build.parent / "host"
    host, exe, stub = host_dir / "sfxpack", build / "sfxpack.exe", build / "sfxstub.exe"
    missing = [str(p) for p in (host, exe, stub) if not p.exists()]
    if missing:
        print("missing inputs (build both trees first): " + ", ".join(missing))
        return 1
    work = build / "sfxpack-exe-e2e"
    shutil.rmtree(work, ignore_errors=True)
    make_inputs(work)

    prefix = build / "wineprefix"
    passed = failed = 0
    with open(str(prefix) + ".lock", "w") as lock, x_server(None) as display:
        fcntl.flock(lock, fcntl.LOCK_EX)
        wine = Wine(prefix, display)
        wine.initialise()
        tools = Tools(host, exe, stub, wine, work, args.verbose)
        try:
            for name, check in (("build writes the same package", check_build),
                                ("build finds the stub beside it", check_default_stub),
                                ("list and list --json print the same", check_list),
                                ("extract writes the same files and times", check_extract),
                                ("compress and decompress write the same streams", check_codec),
                                ("wrong input is refused alike", check_refusals),
                                ("outputs that would destroy something are refused alike", check_outputs_refused),
                                ("-C applies to the paths after it", check_positional_folders),
                                ("hostile packages are listed alike", check_hostile_packages),
                                ("both take the same code pages", check_code_pages),
                                ("sfxpack.exe is large-address aware", check_large_address_aware),
                                ("large files are mapped or refused by name", check_large_files),
                                ("temporary names left by killed runs are passed over", check_leftover_temporary),
                                ("a package cut short and a second run fail alike", check_shrinking_package)):
                if args.k and args.k not in name:
                    continue
                try:
                    check(tools)
                except Exception:  # noqa: BLE001 - every failure is reported and counted
                    failed += 1
                    print(f"FAIL {name}\n     " + traceback.format_exc().replace("\n", "\n     "))
                else:
                    passed += 1
                    print(f"ok   {name}")
        finally:
            wine.server("-k")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
