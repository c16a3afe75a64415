#!/usr/bin/python3
"""End-to-end runs of the stub under 32-bit Wine on a private X server.

For every scenario of scenarios.py: build the test package, prepare the temporary folder, start
boxwatch.exe (it logs and answers the message boxes), run the package through launch.exe with an
exact command line, then compare the exit code, the boxes, the record of probe.exe (the packages'
setup program) and the extraction directory afterwards with the expected outcome, and check that
nothing changed outside it. Prints one line per scenario ("ok", "FAIL", or "KNOWN" for a failure that
a documented Wine fault causes) and "N passed, M failed"; exits non-zero on any failure (77 when Wine
or Xvfb is missing).

  run_e2e.py --build-dir build/win32 [--host-dir build/host] [-k TEXT]... [--packager auto|windres|sfxpack]
             [--timeout SECONDS] [-v]

The Wine prefix lives in the build folder (BUILD/wineprefix), is made once and kept between runs;
packages and logs of the last run stay in BUILD/e2e/<scenario>/ for inspection.
"""

from __future__ import annotations

import argparse
import contextlib
import fcntl
import json
import os
import re
import select
import shutil
import stat
import subprocess
import sys
import time
import zlib
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))

import fixture  # noqa: E402
from fixture import Package, Tools  # noqa: E402
from scenarios import SCENARIOS, Box, FileAtPath, Held, Leftover, Link, OutFolder, Scenario  # noqa: E402

# Seconds one run of a package may take before it counts as hanging (--timeout).
RUN_TIMEOUT = 60
WINE_ENV = {"WINEARCH": "win32", "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def text_bytes(value: str) -> bytes:
    """The helpers write single-byte texts as JSON strings with \\u00XX for bytes above 0x7E."""
    return value.encode("latin-1")


# The bytes that code page 1252, the prefix's ANSI code page, leaves undefined: Windows reads each
# as the control character of its value.
_UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def ansi_text(data: bytes) -> str:
    """Single-byte text (a stored name or text of a package) as Windows reads it in the prefix's
    ANSI code page."""
    return "".join(chr(b) if b in _UNDEFINED_1252 else bytes([b]).decode("cp1252") for b in data)


def ansi_bytes(text: str) -> bytes:
    """The prefix's ANSI code page form of a text, as the single-byte calls (boxwatch's) give it."""
    return b"".join(bytes([ord(c)]) if ord(c) in _UNDEFINED_1252 else c.encode("cp1252") for c in text)


def win_text(path: Path) -> str:
    """The Windows name of a Linux path through Wine's drive Z:."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def win_path(path: Path) -> bytes:
    """The same as bytes, for Wine's command line, where it is only ever ASCII."""
    return os.fsencode(win_text(path))


class Skipped(Exception):
    """A scenario that this machine cannot run, with the reason."""


class Wine:
    def __init__(self, prefix: Path, display: str):
        self.prefix = prefix
        self.env = dict(os.environ)
        self.env.update(WINE_ENV, WINEPREFIX=str(prefix), DISPLAY=display)

    def run(self, args: list[str], timeout: float, extra_env: Optional[dict] = None,
            cwd: Optional[Path] = None) -> int:
        env = dict(self.env, **(extra_env or {}))
        return subprocess.run(["wine", *args], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def start(self, args: list[str], extra_env: Optional[dict] = None, cwd: Optional[Path] = None):
        env = dict(self.env, **(extra_env or {}))
        return subprocess.Popen(["wine", *args], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def server(self, *flags: str) -> None:
        subprocess.run(["wineserver", *flags], env=self.env, timeout=120, check=False)

    def initialise(self) -> None:
        marker = self.prefix / ".e2e-ready"
        if marker.exists():
            return
        self.prefix.mkdir(parents=True, exist_ok=True)
        quiet = dict(env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
        subprocess.run(["wineboot", "-i"], **quiet)
        # Without a window manager, Wine waits two seconds for every managed window to be withdrawn;
        # unmanaged windows close at once, which makes each message box cost milliseconds.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                       **quiet)
        self.server("-w")
        marker.write_text("initialised by the end-to-end runner\n")

    def unix_path(self, windows: str) -> Path:
        """The Linux path of a drive-letter path, matching each component without regard to case."""
        drive, rest = windows[:2].lower(), windows[2:].strip("\\")
        path = Path(os.path.realpath(self.prefix / "dosdevices" / drive))
        for part in (p for p in rest.split("\\") if p):
            name = part
            if not (path / name).exists() and path.is_dir():
                match = [c for c in os.listdir(path) if c.lower() == name.lower()]
                name = match[0] if match else name
            path = path / name
        return path


@contextlib.contextmanager
def x_server(display: Optional[str]):
    if display:
        yield display
        return
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    try:
        yield ":" + number.decode().strip()
    finally:
        server.terminate()
        server.wait(timeout=10)


def wait_for(predicate, timeout: float, step: float = 0.02) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def remove_tree(path: Path) -> None:
    if path.is_symlink() or path.is_file():
        path.unlink()
        return
    if not path.exists():
        return

    def writable(function, name, _):
        os.chmod(name, stat.S_IWUSR | stat.S_IRUSR | stat.S_IXUSR)
        function(name)

    shutil.rmtree(path, onerror=writable)


def snapshot(root: Path, skip_top=lambda name: False) -> dict:
    """Every entry below root (links not followed) with its size and modification time."""
    found = {}
    if not root.exists():
        return found
    for folder, dirs, files in os.walk(root):
        relative = Path(folder).relative_to(root)
        if relative == Path("."):
            dirs[:] = [d for d in dirs if not skip_top(d)]
            files = [f for f in files if not skip_top(f)]
        for name in dirs + files:
            info = os.lstat(Path(folder) / name)
            found[str(relative / name)] = (stat.S_IFMT(info.st_mode), info.st_size, info.st_mtime_ns)
    return found


class Context:
    """What the expected outcome of one run depends on."""

    def __init__(self, facts: dict, ext: str, stub_dir: str):
        self.facts = facts
        self.ext_text = ext  # as the stub names it
        self.ext_absolute_text = ext  # as the setup program's current folder
        self.stub_dir_text = stub_dir
        # The package as the system names it, its whole command line (UTF-8), what the placeholders
        # of a scenario's arguments stand for ({log}, {missing_log}, {out}), the log path that
        # cannot be made as a box shows it, and the setup program's bytes.
        self.exe_text = ""
        self.command = b""
        self.places: dict[bytes, bytes] = {}
        self.missing_log = b""
        self.probe_bytes = b""
        # The stub runs the installation once (not so the rehearsal stub, which runs it twice).
        self.runs_once = True

    @property
    def ext(self) -> bytes:
        """The extraction folder as a box read through the single-byte calls shows it."""
        return ansi_bytes(self.ext_text)

    # Set by the runner: the temporary folder as the system reports it, the bytes the package's files
    # take once extracted, and the bytes free on a small volume.
    temp_text = ""
    needed = 0
    free = 0

    def free_space_message(self) -> str:
        """The stub's message for too little room in the temporary folder."""
        shown = self.temp_text if self.temp_text.endswith(":\\") else self.temp_text.rstrip("\\")
        megabyte = 1 << 20
        return (f"Not enough free space in {shown}: {-(-self.needed // megabyte)} MB needed, "
                f"{self.free // megabyte} MB free")

    def error_text(self, code: int) -> bytes:
        # The stub's system error text: the message with trailing blanks, controls and full stops cut.
        raw = text_bytes(self.facts["errors"][str(code)])
        while raw and (raw[-1] <= 32 or raw[-1:] == b"."):
            raw = raw[:-1]
        return raw

    def start_error_of_folder(self) -> bytes:
        return self.error_text(self.facts["start_errors"]["folder"])

    def start_error_of_text(self) -> bytes:
        return self.error_text(self.facts["start_errors"]["text"])


class Runner:
    def __init__(self, args):
        self.build = Path(args.build_dir).resolve()
        self.host = Path(args.host_dir).resolve() if args.host_dir else self.build.parent / "host"
        self.helpers = self.build / "tests" / "win32"
        self.work = Path(args.work_dir).resolve() if args.work_dir else self.build / "e2e"
        self.tools = Tools(self.build, Path(args.sfxpack) if args.sfxpack else self.host / "sfxpack",
                           self.helpers / "probe.exe")
        self.default_stub = not args.stub
        if args.stub:
            self.tools.stub = Path(args.stub).resolve()
            self.tools.link_rsp = self.tools.stub.with_name(self.tools.stub.stem + "-link.rsp")
        self.unhardened_stub = self.helpers / "sfxstub_unhardened.exe"
        self.packager = args.packager
        self.verbose = args.verbose
        self.timeout = args.timeout
        self.wine: Optional[Wine] = None
        self.facts: dict = {}
        self.temp_win = ""
        self.temp_unix = Path()
        # Packages kept for reuse, by their description.
        self.built: dict[str, Path] = {}
        # A figure the last scenario measured, for its status line.
        self.figure = ""

    # ----- set-up -----

    def check_inputs(self) -> list[str]:
        missing = [str(p) for p in (self.tools.link_rsp, self.tools.stub, self.tools.sfxpack,
                                    self.helpers / "boxwatch.exe",
                                    self.helpers / "probe.exe", self.helpers / "launch.exe",
                                    self.helpers / "planted.dll", self.unhardened_stub) if not p.exists()]
        return missing

    def load_facts(self) -> None:
        out = self.work / "facts.json"
        out.unlink(missing_ok=True)
        self.wine.run([str(self.helpers / "probe.exe"), "--facts", os.fsdecode(win_path(out)), "2", "3", "5", "32"],
                      120)
        self.facts = json.loads(out.read_text())
        self.temp_win = self.facts["temp_path"]
        self.temp_unix = self.wine.unix_path(self.temp_win)

    def clear_temp(self) -> None:
        """Removes what runs of this suite may have left in the temporary folder (a run that hung
        or was stopped)."""
        for pattern in ("~e2e-*", "sfx-hold-*", "sfx-facts-*", "e2e-long", "e2e-missing"):
            for path in self.temp_unix.glob(pattern):
                remove_tree(path)

    def choose_packager(self) -> str:
        if self.packager != "auto":
            return self.packager
        return "sfxpack" if self.tools.sfxpack_builds(self.work) else "windres"

    # ----- one scenario -----

    def build_package(self, scenario: Scenario, work: Path, exe: Path) -> str:
        if scenario.bare_stub:
            shutil.copyfile(self.tools.stub, exe)
            return "stub"
        if scenario.unhardened:
            if not fixture.sfxpack_can_build(scenario.package):
                raise fixture.BuildError("a package on the unhardened stub must be one sfxpack can build")
            fixture.build_with_sfxpack(scenario.package, self.tools, work, exe, stub=self.unhardened_stub)
            return "sfxpack, unhardened stub"
        if self.packager == "sfxpack" and fixture.sfxpack_can_build(scenario.package):
            # Large packages take seconds to build: one build serves every scenario that runs it.
            key = repr(scenario.package)
            if key in self.built:
                os.link(self.built[key], exe)
                return "sfxpack, built before"
            fixture.build_with_sfxpack(scenario.package, self.tools, work, exe)
            if exe.stat().st_size > 10_000_000:
                remove_tree(work / "staging")
                kept = self.work / "built" / f"{len(self.built)}.exe"
                kept.parent.mkdir(exist_ok=True)
                kept.unlink(missing_ok=True)
                os.link(exe, kept)
                self.built[key] = kept
            return "sfxpack"
        fixture.build_with_windres(scenario.package, self.tools, work, exe)
        return "windres"

    def prepare(self, scenario: Scenario, ext_unix: Path, outside: Path, run: Path) -> list:
        """Makes what the scenario finds before its run; returns the programs holding files open."""
        remove_tree(ext_unix)
        holders = []
        for step in scenario.before:
            if isinstance(step, Leftover):
                ext_unix.mkdir(parents=True, exist_ok=True)
                for name, data in step.files.items():
                    path = ext_unix / os.fsdecode(name.replace(b"\\", b"/"))
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(data)
                for name in step.folders:
                    (ext_unix / os.fsdecode(name.replace(b"\\", b"/"))).mkdir(parents=True)
            elif isinstance(step, FileAtPath):
                ext_unix.write_bytes(step.data)
            elif isinstance(step, Link):
                outside.mkdir(parents=True, exist_ok=True)
                if not step.empty:
                    (outside / "keep.txt").write_bytes(b"keep")
                at = ext_unix if step.inner is None else ext_unix / os.fsdecode(step.inner)
                at.parent.mkdir(parents=True, exist_ok=True)
                os.symlink(outside, at)
            elif isinstance(step, OutFolder):
                out = run / "out" / scenario.out_folder
                for name, data in step.files.items():
                    path = out / os.fsdecode(name.replace(b"\\", b"/"))
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(data)
            elif isinstance(step, Held):
                holders.append(self.hold(ext_unix / os.fsdecode(step.name), run / f"holder-{len(holders)}.json"))
        return holders

    def hold(self, path: Path, out: Path):
        """Starts the probe in its holding mode on path and waits until it has the file open."""
        process = self.wine.start([str(self.helpers / "probe.exe"), "--hold", os.fsdecode(win_path(path)),
                                   str(int(self.timeout * 1000)), "-"],
                                  {"SFX_PROBE_OUT": os.fsdecode(win_path(out))}, cwd=out.parent)
        if not wait_for(Path(str(out) + ".holding").exists, 60):
            process.kill()
            raise RuntimeError(f"the holder could not open {path}")
        return process, out

    def release(self, holders: list) -> None:
        for process, out in holders:
            Path(str(out) + ".release").write_text("go")
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()

    def plant(self, name: str, folders: tuple[Path, ...], marker: Path) -> dict:
        """Puts the marker DLL under a system DLL's name into the package's folder and the current
        folder; returns the environment for Wine that makes it prefer a DLL file of that name to its
        own (Wine reads that from the environment it is started with, not from the one a Windows
        process hands on) and tells the DLL where to write its marker."""
        for folder in folders:
            shutil.copyfile(self.helpers / "planted.dll", folder / name)
        overrides = WINE_ENV["WINEDLLOVERRIDES"] + ";" + name.removesuffix(".dll") + "=n,b"
        return {"WINEDLLOVERRIDES": overrides, "SFX_PLANTED_MARKER": os.fsdecode(win_path(marker))}

    def start_boxwatch(self, run: Path, scenario: Scenario, watch: str):
        log, stop = run / "boxes.jsonl", run / "boxwatch.stop"
        log.unlink(missing_ok=True)
        stop.unlink(missing_ok=True)
        press = (["--progress-press", scenario.progress_press, "--progress-at", str(scenario.progress_at)]
                 if scenario.progress_press else [])
        process = self.wine.start([str(self.helpers / "boxwatch.exe"), "--log", os.fsdecode(win_path(log)), "--stop",
                                   os.fsdecode(win_path(stop)), "--answers", ",".join(scenario.answers) or ",",
                                   "--watch", watch, *press])
        if not wait_for(log.exists, 60):
            process.kill()
            raise RuntimeError("boxwatch did not start")
        return process, log, stop

    def stop_boxwatch(self, process, log: Path, stop: Path) -> tuple[list[dict], list[dict]]:
        """The message boxes, and what the watcher saw of progress windows, in order."""
        stop.write_text("stop")
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
        boxes, progress = [], []
        for line in log.read_text().splitlines():
            if line.strip():
                record = json.loads(line)
                (boxes if record["kind"] == "box" else progress).append(record)
        return boxes, progress

    def launch(self, exe: Path, args: bytes, run: Path, out: Path, background: bool = False,
               exe_win: Optional[str] = None, env_vars: tuple = (), wine_env: Optional[dict] = None):
        command = b'"' + (exe_win or win_text(exe)).encode() + b'"' + (b" " + args if args else b"")
        command_file = run / (out.stem + ".cmd")
        command_file.write_bytes(command)
        # Both in UTF-8, which launch.exe turns into UTF-16 itself: Wine's own command line would
        # pass through the ANSI code page.
        env_file = Path(str(command_file) + ".env")
        env_file.unlink(missing_ok=True)
        if env_vars:
            env_file.write_text("".join(line + "\n" for line in env_vars), encoding="utf-8")
        env = {"SFX_PROBE_OUT": os.fsdecode(win_path(out)), **(wine_env or {})}
        argv = [str(self.helpers / "launch.exe"), os.fsdecode(win_path(command_file))]
        if background:
            return self.wine.start(argv, env, cwd=run)
        exit_file = Path(str(command_file) + ".exit")
        exit_file.unlink(missing_ok=True)
        code = self.wine.run(argv, self.timeout, env, cwd=run)
        # The whole code as launch.exe read it; Wine hands a Linux parent its low 8 bits only.
        return int(exit_file.read_text()) if exit_file.exists() else code

    def run_scenario(self, number: int, scenario: Scenario) -> tuple[list[str], str]:
        with contextlib.ExitStack() as stack:
            if scenario.small_volume_mb:
                self.mount_small_volume(scenario, number, stack)
            return self.run_prepared(number, scenario)

    def mount_small_volume(self, scenario: Scenario, number: int, stack: contextlib.ExitStack) -> None:
        """A tmpfs of the scenario's size as the drive its temporary folder names, for the run only."""
        volume = self.work / f"volume-{number:02d}"
        volume.mkdir(parents=True, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={scenario.small_volume_mb}m", "tmpfs",
                                  str(volume)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if mounted.returncode != 0:
            volume.rmdir()
            raise Skipped(f"no tmpfs can be mounted here ({mounted.stderr.strip() or 'mount failed'}; it needs root)")
        stack.callback(volume.rmdir)
        stack.callback(subprocess.run, ["umount", str(volume)], check=False)
        drive = self.wine.prefix / "dosdevices" / scenario.temp_below[:2].lower()
        if os.path.lexists(drive):
            drive.unlink()
        os.symlink(volume, drive)
        stack.callback(drive.unlink)

    def run_prepared(self, number: int, scenario: Scenario) -> tuple[list[str], str]:
        slug = f"{number:02d}-" + re.sub(r"[^a-z0-9]+", "-", scenario.name.lower()).strip("-")[:40]
        work = self.work / slug
        remove_tree(work)
        run, outside = work / "run", work / "outside"
        at_root = scenario.folder == "C:\\"
        folder = self.wine.unix_path("C:\\") if at_root else work / scenario.folder
        run.mkdir(parents=True)
        folder.mkdir(parents=True, exist_ok=True)
        exe = folder / (scenario.exe_name or f"e2e-{slug}.exe")
        how = self.build_package(scenario, work, exe)

        temp_win, temp_unix, temp_env = self.temp_win, self.temp_unix, []
        temp_top = self.temp_top(scenario)
        if scenario.temp_below:
            temp_win = self.temp_base(scenario) + scenario.temp_below.removeprefix(self.temp_base(scenario)) + "\\"
            temp_unix = self.wine.unix_path(temp_win)
            temp_env = ["TMP=" + temp_win, "TEMP=" + temp_win]
            remove_tree(temp_top)
            if scenario.temp_exists:
                temp_unix.mkdir(parents=True)
        ext = temp_win + "~" + exe.name
        ext_unix = temp_unix / ("~" + exe.name)
        ctx = Context(self.facts, ext, "C:\\" if at_root else win_text(folder))
        ctx.exe_text = "C:\\" + exe.name if at_root else win_text(exe)
        missing_log = win_text(run) + "\\missing\\pkg.log"
        ctx.places = {b"{log}": win_text(run / "pkg.log").encode(), b"{missing_log}": missing_log.encode(),
                      b"{out}": win_text(run / "out" / scenario.out_folder).encode()}
        ctx.missing_log = ansi_bytes(missing_log)
        ctx.probe_bytes = self.tools.probe_bytes()
        ctx.runs_once = self.default_stub
        args = scenario.args
        for placeholder, value in ctx.places.items():
            args = args.replace(placeholder, value)
        ctx.command = b'"' + ctx.exe_text.encode() + b'"' + (b" " + args if args else b"")
        ctx.temp_text = temp_win
        ctx.needed = sum(len(fixture.plain_bytes(entry, self.tools)) for entry in scenario.package.entries)
        if scenario.small_volume_mb:
            info = os.statvfs(temp_unix)
            ctx.free = info.f_bavail * info.f_frsize
        if scenario.temp_unreported:
            # The launcher, and so the stub, runs in the run folder.
            ctx.ext_text, ctx.ext_absolute_text = "~" + exe.name, win_text(run) + "\\~" + exe.name
            ext, ext_unix = ctx.ext_absolute_text, run / ("~" + exe.name)
        holders = self.prepare(scenario, ext_unix, outside, run)
        marker = run / "planted-loaded.txt"
        wine_env = self.plant(scenario.planted_dll, (folder, run), marker) if scenario.planted_dll else {}
        if scenario.locale:
            # Wine takes a process's ANSI code page from its Unix locale.
            wine_env.update(LC_ALL=scenario.locale, LANG=scenario.locale)
        if scenario.processors:
            wine_env["SFX_LAUNCH_AFFINITY"] = str((1 << scenario.processors) - 1)
        before = self.outside_state(work, ext_unix)

        out = run / "probe.json"
        boxwatch = self.start_boxwatch(run, scenario, ext)
        problems: list[str] = []
        try:
            if scenario.flow == "single":
                code = self.launch(exe, args, run, out, env_vars=temp_env, wine_env=wine_env,
                                   exe_win="C:\\" + exe.name if at_root else None)
            else:
                code = self.run_flow(scenario, exe, run, out, problems)
        finally:
            boxes, progress = self.stop_boxwatch(*boxwatch)
        record = json.loads(out.read_text()) if out.exists() else None

        progress_problems, self.figure = check_progress(scenario, progress, record)
        problems += progress_problems
        problems += check_exit(scenario, code)
        problems += check_boxes(scenario, boxes, ctx)
        problems += check_probe(scenario, record, ctx, self.tools)
        problems += check_folder(scenario, ext_unix)
        problems += check_planted(scenario, marker)
        problems += check_second(scenario, out, record)
        problems += check_log(scenario, run / "pkg.log", ctx)
        problems += check_extracted(scenario, run / "out" / scenario.out_folder, self.tools)
        problems += check_protected(scenario, record)
        after = self.outside_state(work, ext_unix)
        problems += [f"outside the extraction directory: {change}" for change in changes(before, after)]
        self.release(holders)

        self.finish(run, out, ext_unix, record)
        if scenario.temp_below:
            remove_tree(temp_top)
        # Whatever a faulty stub wrote into the temporary folder goes, so later runs start clean.
        for name in set(after[0]) - set(before[0]):
            if "/" not in name:
                remove_tree(self.temp_unix / name)
        if at_root:
            exe.unlink()
        return problems, how

    def temp_base(self, scenario: Scenario) -> str:
        """What the scenario's temporary folder is below: a drive's root when it names a drive, else
        the system's temporary folder."""
        return scenario.temp_below[:3] if scenario.temp_below and scenario.temp_below[1:3] == ":\\" else self.temp_win

    def temp_top(self, scenario: Scenario) -> Path:
        """The topmost folder that the scenario's own temporary folder makes, and its removal takes."""
        if not scenario.temp_below:
            return Path()
        base = self.temp_base(scenario)
        return self.wine.unix_path(base + scenario.temp_below.removeprefix(base).split("\\")[0])

    def outside_state(self, work: Path, ext_unix: Path) -> tuple:
        """What lies outside the extraction directory and may not change: the temporary folder, the
        top of drive C: and the scenario's folders (the package's and a link's target)."""
        drive_c = self.wine.unix_path("C:\\")
        return (snapshot(self.temp_unix, lambda n: n == ext_unix.name or n.startswith("sfx-hold-")),
                {k: v for k, v in snapshot(drive_c, lambda n: n in ("users", "windows", "ProgramData",
                                                                    "Program Files")).items() if "/" not in k},
                snapshot(work, lambda n: n in ("run", "res", "staging")))

    def run_flow(self, scenario: Scenario, exe: Path, run: Path, out: Path, problems: list[str]) -> int:
        """Two copies at once: the first waits in its setup program while the second starts."""
        first = self.launch(exe, scenario.args, run, out, background=True)
        try:
            if not wait_for(out.exists, self.timeout):
                problems.append("the first copy's setup program did not start")
                return -1
            if scenario.flow == "second_copy":
                # The same file name, from the same folder and from another one: both share the guard.
                other = run / "elsewhere" / exe.name
                other.parent.mkdir()
                shutil.copy2(exe, other)
                for copy, label in ((exe, "same folder"), (other, "other folder")):
                    second_out = run / f"second-{label.replace(' ', '-')}.json"
                    started = time.monotonic()
                    code = self.launch(copy, b"", run, second_out)
                    if code != 0:
                        problems.append(f"second copy ({label}) ended with {code}, not 0")
                    if second_out.exists():
                        problems.append(f"second copy ({label}) ran its setup program")
                    if first.poll() is not None:
                        problems.append("the first copy ended before it was released")
                    if self.verbose:
                        print(f"    second copy ({label}) took {time.monotonic() - started:.2f}s")
            elif scenario.flow == "other_name":
                other = run / "another" / ("other-" + exe.name)
                other.parent.mkdir()
                shutil.copy2(exe, other)
                other_out = run / "other.json"
                second = self.launch(other, b"", run, other_out, background=True)
                if not wait_for(other_out.exists, self.timeout):
                    problems.append("the copy under another name did not run its setup program")
                else:
                    record = json.loads(other_out.read_text())
                    expected = self.temp_win + "~" + other.name
                    if record["current_dir"] != expected:
                        problems.append(f"copy under another name ran in {record['current_dir']!r}")
                if first.poll() is not None:
                    problems.append("the first copy ended before it was released")
                Path(str(other_out) + ".release").write_text("go")
                try:
                    if second.wait(timeout=self.timeout) != 0:
                        problems.append(f"copy under another name ended with {second.returncode}")
                except subprocess.TimeoutExpired:
                    second.kill()
                    problems.append("copy under another name did not end")
                remove_tree(self.temp_unix / ("~" + other.name))
        finally:
            Path(str(out) + ".release").write_text("go")
        try:
            return first.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            first.kill()
            problems.append("the first copy did not end after its release")
            return -1

    def finish(self, run: Path, out: Path, ext_unix: Path, record: Optional[dict]) -> None:
        """Releases what the setup program left waiting and clears the temporary folder."""
        Path(str(out) + ".release").write_text("go")
        if record and any(a.startswith("hold ") for a in record.get("actions", [])):
            wait_for(Path(str(out) + ".released").exists, self.timeout)
            time.sleep(0.2)
        remove_tree(ext_unix)
        for leftover in self.temp_unix.glob("sfx-hold-*.exe"):
            with contextlib.suppress(OSError):
                leftover.unlink()


# ----- checks: each returns the differences as readable lines -----

def check_exit(scenario: Scenario, code: int) -> list[str]:
    return [] if code == scenario.expect.exit else [f"exit code {code}, expected {scenario.expect.exit}"]


# Seconds from a press in the progress window to the end of the stub's process that still pass; the
# figure itself is reported (it is well under a second on an idle machine).
CANCEL_LATENCY_LIMIT = 5.0


def check_progress(scenario: Scenario, events: list[dict], record: Optional[dict]) -> tuple[list[str], str]:
    """The progress window as the watcher saw it; returns the differences and a measured figure."""
    expect = scenario.expect
    shown = [e for e in events if e["kind"] in ("progress", "press")]
    problems: list[str] = []
    if record is not None and record.get("progress_windows", 0) != 0:
        problems.append("the progress window was still visible when the setup program started")
    if expect.window is None:
        return problems, ""
    if not expect.window:
        return problems + ([f"a progress window showed: {shown[0]}"] if shown else []), ""
    if not shown:
        return problems + ["no progress window showed"], ""
    if len({e["pid"] for e in events}) != 1:
        problems.append(f"progress windows of several processes: {sorted({e['pid'] for e in events})}")
    caption = scenario.package.caption or b""
    names = {b"Extracting " + entry.name for entry in scenario.package.entries}
    for event in shown:
        if text_bytes(event["title"]) != caption:
            problems.append(f"progress window titled {event['title']!r}")
            break
    texts = {text_bytes(e["text"]) for e in shown} - {b""}
    if not texts or not texts <= names:
        problems.append(f"progress texts {sorted(texts - names)[:3] or 'none'} do not name the package's files")
    ranges = {e["range"] for e in shown if e["range"] > 0}
    if len(ranges) != 1:
        problems.append(f"progress ranges {sorted(ranges)}")
    positions = [e["position"] for e in shown]
    if any(b < a for a, b in zip(positions, positions[1:])):
        problems.append(f"the bar moved back: {positions}")
    if ranges and positions[-1] < expect.bar_reaches * max(ranges):
        problems.append(f"the bar ended at {positions[-1]} of {max(ranges)}")
    if not any(e["kind"] == "gone" for e in events):
        problems.append("the progress window never closed")
    figure = ""
    if scenario.progress_press:
        press = [e for e in events if e["kind"] == "press"]
        ended = [e for e in events if e["kind"] == "ended"]
        if not press:
            problems.append("the watcher never pressed")
        elif not ended:
            problems.append("the stub's process did not end")
        else:
            latency = (ended[0]["ms"] - press[0]["ms"]) / 1000
            figure = f"{scenario.progress_press} at {press[0]['position'] * 100 // max(ranges or {1})}% to the end " \
                     f"of the process: {latency * 1000:.0f} ms"
            if latency > CANCEL_LATENCY_LIMIT:
                problems.append(f"the process ended {latency:.2f} s after the press")
    return problems, figure


def check_planted(scenario: Scenario, marker: Path) -> list[str]:
    if not scenario.planted_dll:
        return []
    loaded = marker.exists()
    if loaded == scenario.expect.planted_loaded:
        return []
    if loaded:
        return [f"the planted {scenario.planted_dll} was loaded from {marker.read_bytes().decode('latin-1')}"]
    return [f"the planted {scenario.planted_dll} was not loaded"]


def check_boxes(scenario: Scenario, boxes: list[dict], ctx: Context) -> list[str]:
    expected = [box(ctx) if callable(box) else box for box in scenario.expect.boxes]
    # boxwatch reads the boxes through the wide calls; a text expected as bytes is the prefix's ANSI
    # code page's (the stub's own messages and the texts of packages in it).
    def text(value) -> str:
        return value if isinstance(value, str) else ansi_text(value)

    expected = [Box(text(b.text), text(b.caption), b.icon, b.buttons) for b in expected]
    seen = [Box(b["text"] or "", b["caption"], b["icon"], tuple(b["buttons"])) for b in boxes]
    if seen != expected:
        return [f"message boxes {seen}, expected {expected}"]
    # The cleanup runs before the failure box: the folder is already in its final state then.
    final = {"absent": False, "present": True, "file": True}.get(scenario.expect.dir_after)
    for box in boxes:
        if box["icon"] == "stop" and final is not None and box["watched_exists"] != final:
            return [f"extraction directory {'there' if box['watched_exists'] else 'gone'} while the failure "
                    f"box was shown"]
    return []


def expected_files(package: Package, tools: Tools, extra: dict) -> dict:
    """name (lower case) -> (name, contents or None for a folder, time or None), as the probe lists it:
    the stored names as the ANSI code page reads them."""
    files: dict = {}

    def add_folders(name: str) -> None:
        parts = name.split("\\")
        for depth in range(1, len(parts)):
            folder = "\\".join(parts[:depth])
            files.setdefault(folder.lower(), (folder, None, None))

    for stored, data in extra.items():
        name = ansi_text(stored)
        add_folders(name)
        files[name.lower()] = (name, data, None)
    order = sorted(zip(fixture.entry_ids(package), package.entries), key=lambda pair: pair[0])
    for _, entry in order:
        name = fixture.stored_text(package, entry.name)
        add_folders(name)
        key = name.lower()
        shown = files[key][0] if key in files else name
        files[key] = (shown, fixture.plain_bytes(entry, tools), entry.time)
    return files


def check_probe(scenario: Scenario, record: Optional[dict], ctx: Context, tools: Tools) -> list[str]:
    expect = scenario.expect
    if not expect.probe_runs:
        return [] if record is None else ["the setup program ran"]
    if record is None:
        return ["the setup program did not run"]
    problems = []
    setup = fixture.stored_text(scenario.package, scenario.package.setup or b"")
    command = record["command_line"]
    wanted = ctx.ext_text + "\\" + setup + " " + ctx.stub_dir_text + (" " + expect.setup_tail if expect.setup_tail else "")
    if command != wanted:
        problems.append(f"setup command line {command!r}, expected {wanted!r}")
    if record["current_dir"] != ctx.ext_absolute_text:
        problems.append(f"setup current folder {record['current_dir']!r}, expected {ctx.ext_absolute_text!r}")
    listed = {f["name"].lower(): f for f in record["files"]}
    wanted_files = expected_files(scenario.package, tools, expect.extra)
    if set(listed) != set(wanted_files):
        problems.append(f"extracted entries {sorted(listed)}, expected {sorted(wanted_files)}")
    for key in sorted(set(listed) & set(wanted_files)):
        name, data, stamp = wanted_files[key]
        got = listed[key]
        if got["name"] != name:
            problems.append(f"{name!r} is listed as {got['name']!r}")
        if data is None:
            if not got["directory"]:
                problems.append(f"{name!r} is not a folder")
            continue
        if got["directory"] or got["size"] != len(data) or got["crc32"] != zlib.crc32(data):
            problems.append(f"{name!r}: size {got['size']} crc {got['crc32']:08x}, expected size {len(data)} "
                            f"crc {zlib.crc32(data):08x}")
        if stamp is None:
            continue
        # The setup program itself has been read by the loader, which may move its access time.
        for field in ("creation", "write") if key == setup.lower() else ("creation", "access", "write"):
            if got[field] != stamp:
                problems.append(f"{name!r}: {field} time {got[field]}, expected {stamp}")
    failed = [a for a in record["actions"] if not a.endswith(" ok")]
    if failed or len(record["actions"]) != expect.actions_ok:
        problems.append(f"probe actions {record['actions']}")
    return problems


def check_second(scenario: Scenario, out: Path, record: Optional[dict]) -> list[str]:
    second = Path(str(out) + ".second")
    if not scenario.expect.second_finds_all:
        return []
    if not second.exists():
        return ["the second program did not finish before the stub ended"]
    found = {f.lower() for f in json.loads(second.read_text())["files"]}
    wanted = {f["name"].lower() for f in (record or {}).get("files", [])}
    return [] if found == wanted and wanted else [f"the second program found {sorted(found)}, not {sorted(wanted)}"]


LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (.*)$")


def written_in_any_order(lines: list[str]) -> list[str]:
    """Each block of "Written: " lines sorted: sfxpack numbers the entries in an order of its own."""
    result, block = [], []
    for line in lines + [""]:
        if line.startswith("Written: "):
            block.append(line)
            continue
        result += sorted(block) + [line]
        block = []
    return result[:-1]


def check_log(scenario: Scenario, log: Path, ctx: Context) -> list[str]:
    if scenario.expect.log is None:
        return [f"a log was written: {log}"] if log.exists() else []
    if not log.exists():
        return ["no log was written"]
    lines = log.read_bytes().decode("utf-8").split("\r\n")
    if lines[-1] != "":
        return ["the log does not end with a line break"]
    texts = []
    for line in lines[:-1]:
        match = LOG_LINE.match(line)
        if not match:
            return [f"log line without its time: {line!r}"]
        texts.append(match.group(1))
    # A stub that runs twice (the rehearsal stub) logs both runs: the last one is the real one.
    runs = [i for i, text in enumerate(texts) if text.startswith("Package: ")]
    if len(runs) > 1 and ctx.runs_once:
        return [f"the log holds {len(runs)} runs: {texts}"]
    last = texts[runs[-1]:] if runs else texts
    wanted = scenario.expect.log(ctx)
    if written_in_any_order(last) != written_in_any_order(wanted):
        return [f"log {last}, expected {wanted}"]
    return []


def check_extracted(scenario: Scenario, out: Path, tools: Tools) -> list[str]:
    expect = scenario.expect
    if b"{out}" not in scenario.args:
        return []
    if expect.extracted is None:
        made_before = any(isinstance(step, OutFolder) for step in scenario.before)
        return [] if made_before or not (out.parent.exists()) else [f"{out.parent} was made: {list(out.parent.rglob('*'))}"]
    found = {str(path.relative_to(out)).replace("/", "\\"): path for path in out.rglob("*") if path.is_file()}
    wanted = {name: data for name, (_, data, _) in expected_files(scenario.package, tools, expect.extracted).items()
              if data is not None}
    if {k.lower() for k in found} != set(wanted):
        return [f"extracted files {sorted(found)}, expected {sorted(wanted)}"]
    times = {ansi_text(e.name).lower(): e.time for e in scenario.package.entries}
    problems = []
    for key, path in found.items():
        if path.read_bytes() != wanted[key.lower()]:
            problems.append(f"extracted {key!r} differs")
        stamp = times.get(key.lower())
        if stamp is not None and os.stat(path).st_mtime_ns != (stamp - fixture.FILETIME_UNIX_EPOCH) * 100:
            problems.append(f"extracted {key!r} has the write time {os.stat(path).st_mtime_ns}")
    return problems


def check_protected(scenario: Scenario, record: Optional[dict]) -> list[str]:
    if not scenario.expect.protected or record is None:
        return []
    wanted = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" + ("" if record["elevated"] else f"(A;OICI;FA;;;{record['user_sid']})")
    if record["folder_sddl"] != wanted:
        return [f"extraction folder's access list {record['folder_sddl']!r}, expected {wanted!r} "
                f"(file: {record['file_sddl']!r})"]
    return []


def check_folder(scenario: Scenario, ext_unix: Path) -> list[str]:
    expect = scenario.expect
    exists = os.path.lexists(ext_unix)
    if expect.dir_after == "absent" and exists:
        return [f"extraction directory still there: {sorted(os.listdir(ext_unix)) if ext_unix.is_dir() else '?'}"]
    if expect.dir_after == "file" and not ext_unix.is_file():
        return ["the file at the extraction path is gone"]
    if expect.dir_after == "present":
        if not ext_unix.is_dir():
            return ["extraction directory removed"]
        names = {n.lower() for n in os.listdir(ext_unix)}
        missing = [k for k in expect.kept if os.fsdecode(k).lower() not in names]
        if missing:
            return [f"extraction directory lacks {missing}"]
        written = [k for k in expect.gone if os.fsdecode(k).lower() in names]
        if written:
            return [f"extraction directory holds {written}"]
    return []


def changes(before: tuple, after: tuple) -> list[str]:
    found = []
    for old, new in zip(before, after):
        for name in sorted(set(old) | set(new)):
            if old.get(name) != new.get(name):
                found.append(f"{name} {'added' if name not in old else 'removed' if name not in new else 'changed'}")
    return found


def wine_tools_present() -> bool:
    """Whether Wine and Xvfb are installed; says which is not (ctest counts exit 77 as skipped)."""
    for program in ("wine", "wineserver", "wineboot", "Xvfb"):
        if shutil.which(program) is None:
            print(f"skipped: {program} is not installed")
            return False
    return True


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="the win32 build folder (stub-link.rsp, helpers)")
    parser.add_argument("--host-dir", help="the host build folder with sfxpack (default: BUILD/../host)")
    parser.add_argument("--sfxpack", help="the sfxpack program (default: HOST/sfxpack)")
    parser.add_argument("--stub", help="another stub of the build, linked with STUB-link.rsp (default: BUILD/sfxstub.exe)")
    parser.add_argument("--work-dir", help="where packages and logs go (default: BUILD/e2e)")
    parser.add_argument("--prefix", help="the Wine prefix (default: BUILD/wineprefix)")
    parser.add_argument("--display", help="use this X display instead of starting Xvfb")
    parser.add_argument("--packager", choices=("auto", "windres", "sfxpack"), default="auto",
                        help="how packages are built: sfxpack build where it can express the package "
                             "(auto: when it works), else windres and the stub's archives")
    parser.add_argument("--timeout", type=float, default=RUN_TIMEOUT,
                        help="seconds a package may run before the scenario fails as hanging")
    parser.add_argument("-k", dest="pattern", action="append",
                        help="run only scenarios whose name contains this text (given again: any of the texts)")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()

    if not wine_tools_present():
        return 77
    runner = Runner(args)
    missing = runner.check_inputs()
    if missing:
        print("missing inputs (build both trees first): " + ", ".join(missing))
        return 1
    prefix = Path(args.prefix).resolve() if args.prefix else runner.build / "wineprefix"
    scenarios = [(n, s) for n, s in enumerate(SCENARIOS, 1)
                 if not args.pattern or any(p.lower() in s.name.lower() for p in args.pattern)]

    started = time.monotonic()
    passed = failed = 0
    prefix.parent.mkdir(parents=True, exist_ok=True)
    # One run at a time per prefix: the scenarios share its wineserver and temporary folder.
    with open(str(prefix) + ".lock", "w") as lock, x_server(args.display) as display:
        fcntl.flock(lock, fcntl.LOCK_EX)
        runner.work.mkdir(parents=True, exist_ok=True)
        if not args.pattern:
            for old in runner.work.iterdir():
                remove_tree(old)
        runner.wine = Wine(prefix, display)
        try:
            runner.wine.initialise()
        except (subprocess.SubprocessError, OSError) as error:
            print(f"the Wine prefix {prefix} could not be made: {error}")
            return 1
        runner.wine.server("-p")
        try:
            runner.load_facts()
            runner.clear_temp()
            runner.packager = runner.choose_packager()
            version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
            how = "sfxpack build where it can express them, else windres" if runner.packager == "sfxpack" else "windres"
            print(f"{version}; packages built with {how}; temporary folder {runner.temp_win}")
            for number, scenario in scenarios:
                begin = time.monotonic()
                try:
                    problems, how = runner.run_scenario(number, scenario)
                except subprocess.TimeoutExpired:
                    problems, how = [f"no end within {runner.timeout:g} s"], "?"
                    runner.wine.server("-k")
                    runner.clear_temp()
                    runner.wine.server("-p")
                except Skipped as reason:
                    print(f"skip {scenario.name}: {reason}")
                    passed += 1
                    continue
                except (fixture.BuildError, RuntimeError, OSError, ValueError) as error:
                    problems, how = [f"{type(error).__name__}: {error}"], "?"
                seconds = time.monotonic() - begin
                if problems:
                    runner.figure = ""
                fault = scenario.wine_fault
                known = bool(problems) and fault is not None and all(re.search(fault[1], p) for p in problems)
                status = "ok  " if not problems else "KNOWN" if known else "FAIL"
                figure = f"; {runner.figure}" if runner.figure and not problems else ""
                print(f"{status} {scenario.name} ({how}, {seconds:.1f}s{figure})")
                if known:
                    print(f"     known Wine fault: {fault[0]}")
                for problem in problems:
                    print(f"     {problem}")
                passed += not problems or known
                failed += bool(problems) and not known
                sys.stdout.flush()
        finally:
            runner.wine.server("-k")
            remove_tree(runner.work / "built")
    print(f"end-to-end run took {time.monotonic() - started:.1f}s")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
