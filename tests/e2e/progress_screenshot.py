#!/usr/bin/python3
"""Takes a picture of the stub's progress window under 32-bit Wine on a private X server.

Builds a package whose setup program takes a second or two to decompress, runs it with boxwatch.exe
following its progress window, and once the bar has passed PERCENT of its range grabs the screen
(xwd), cuts out the window and writes it as a PNG (netpbm).

  progress_screenshot.py --build-dir build/win32 [--host-dir build/host] [--out docs/progress-window.png]
                         [--percent 40]
"""

from __future__ import annotations

import argparse
import fcntl
import json
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import fixture  # noqa: E402
import run_e2e  # noqa: E402
from fixture import DEFAULT_TIME, Entry, Package, Setup, Tools  # noqa: E402


def package() -> Package:
    return Package([Entry(b"setup.exe", Setup(200_000_000), DEFAULT_TIME),
                    Entry(b"docs\\licence.txt", b"Licence.\r\n", DEFAULT_TIME)],
                   prompt=b"", caption=b"MyApp 2.1", setup=b"setup.exe", publisher=("--text",))


def shown_at(log: Path, percent: int) -> dict | None:
    """The first look of the watcher at a window whose bar has passed percent of its range."""
    if not log.exists():
        return None
    for line in log.read_text().splitlines():
        if line.strip():
            event = json.loads(line)
            if event["kind"] == "progress" and event["range"] > 0 and event["position"] * 100 >= event["range"] * percent:
                return event
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--host-dir")
    parser.add_argument("--out", default=str(Path(__file__).resolve().parents[2] / "docs" / "progress-window.png"))
    parser.add_argument("--percent", type=int, default=40)
    args = parser.parse_args()
    if not run_e2e.wine_tools_present():
        return 77
    build = Path(args.build_dir).resolve()
    host = Path(args.host_dir).resolve() if args.host_dir else build.parent / "host"
    helpers = build / "tests" / "win32"
    work = build / "screenshot"
    run_e2e.remove_tree(work)
    work.mkdir(parents=True)
    tools = Tools(build, host / "sfxpack", helpers / "probe.exe")
    exe = work / "myapp-setup.exe"
    fixture.build_with_sfxpack(package(), tools, work, exe)
    run_e2e.remove_tree(work / "staging")

    prefix = build / "wineprefix"
    with open(str(prefix) + ".lock", "w") as lock, run_e2e.x_server(None) as display:
        fcntl.flock(lock, fcntl.LOCK_EX)
        wine = run_e2e.Wine(prefix, display)
        wine.initialise()
        log, stop = work / "progress.jsonl", work / "stop"
        watcher = wine.start([str(helpers / "boxwatch.exe"), "--log", run_e2e.win_text(log),
                              "--stop", run_e2e.win_text(stop)])
        try:
            run_e2e.wait_for(log.exists, 60)
            stub = wine.start([str(exe), "/t"], {"SFX_PROBE_OUT": run_e2e.win_text(work / "probe.json")})
            event = None
            deadline = time.monotonic() + 60
            while event is None and stub.poll() is None and time.monotonic() < deadline:
                event = shown_at(log, args.percent)
                time.sleep(0.01)
            if event is None:
                print("progress_screenshot: the progress window did not show", file=sys.stderr)
                return 1
            screen = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                                    capture_output=True).stdout
            stub.wait(timeout=120)
        finally:
            stop.write_text("stop")
            watcher.wait(timeout=30)
            wine.server("-k")
    left, top, right, bottom = event["rect"]
    picture = subprocess.run(["xwdtopnm"], input=screen, check=True, capture_output=True).stdout
    cut = subprocess.run(["pnmcut", "-left", str(left), "-top", str(top), "-width", str(right - left),
                          "-height", str(bottom - top)], input=picture, check=True, capture_output=True).stdout
    png = subprocess.run(["pnmtopng", "-compression", "9"], input=cut, check=True, capture_output=True).stdout
    Path(args.out).parent.mkdir(parents=True, exist_ok=True)
    Path(args.out).write_bytes(png)
    print(f"{args.out}: {right - left}x{bottom - top}, the bar at {event['position'] * 100 // event['range']}%, "
          f"text {event['text']!r}")
    run_e2e.remove_tree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
