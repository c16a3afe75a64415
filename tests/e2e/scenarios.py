"""The end-to-end scenarios: one package, one way of running it and the exact outcome each.

Every scenario names its package, the command line tail, the answers given to the message boxes in
order, what is prepared before the run (a folder left by an earlier run, a link) and what must be
seen: the exit code, every message box (caption, text, icon, buttons; bytes exact), whether the setup
program ran, what it found in the extraction directory, and whether that directory is gone afterwards.
Texts that depend on the system (its error messages, the temporary folder) are functions of the run
context `ctx`.
"""

from __future__ import annotations

import dataclasses
from typing import Callable, Optional, Union

from fixture import DEFAULT_TIME, SETUP, Entry, Package, Setup  # noqa: F401

CAPTION = b"E2E Package"
PROMPT = b"Install the test package?"


@dataclasses.dataclass(frozen=True)
class Box:
    # Bytes in the test prefix's ANSI code page (1252), or the text itself.
    text: Union[bytes, str]
    caption: Union[bytes, str] = CAPTION
    icon: str = "none"
    buttons: tuple[str, ...] = ("ok",)


ExpectedBox = Union[Box, Callable[["object"], Box]]


def question(text: Union[bytes, str] = PROMPT, caption: Union[bytes, str] = CAPTION) -> Box:
    return Box(text, caption, "none", ("yes", "no"))


def failure(message: Union[bytes, str, Callable], caption: Union[bytes, str] = CAPTION) -> ExpectedBox:
    """The entry's failure box: the message, one line feed, "Setup failed.", stop icon, OK."""
    def box(text: Union[bytes, str]) -> Box:
        return Box(text + ("\nSetup failed." if isinstance(text, str) else b"\nSetup failed."), caption, "stop",
                   ("ok",))

    if callable(message):
        return lambda ctx: box(message(ctx))
    return box(message)


@dataclasses.dataclass
class Leftover:
    """An extraction directory left by an earlier run, with these files (name -> bytes)."""
    files: dict[bytes, bytes]
    # Names made as empty folders.
    folders: tuple[bytes, ...] = ()


@dataclasses.dataclass
class FileAtPath:
    """A plain file where the extraction directory would be."""
    data: bytes = b"not a folder"


@dataclasses.dataclass
class Held:
    """A program outside the extraction directory that keeps this file of a leftover folder open,
    without sharing, for the whole run."""
    name: bytes


@dataclasses.dataclass
class Link:
    """A symbolic link to a folder outside, at the extraction directory itself (inner=None) or at a
    name inside a leftover extraction directory. The outside folder holds keep.txt unless empty."""
    inner: Optional[bytes] = None
    empty: bool = False


@dataclasses.dataclass
class OutFolder:
    """The folder of /x= ({out} in the arguments), made before the run with these files."""
    files: dict[bytes, bytes]


@dataclasses.dataclass
class Expect:
    exit: int = 0
    boxes: list[ExpectedBox] = dataclasses.field(default_factory=lambda: [question()])
    probe_runs: bool = True
    # Files the setup program must find besides the package's own entries (leftovers), name -> bytes.
    extra: dict[bytes, bytes] = dataclasses.field(default_factory=dict)
    # "absent": the extraction directory is gone afterwards; "present": it is there; "file": the plain
    # file at its path is still there; "any": not checked.
    dir_after: str = "absent"
    # Names that must be in the extraction directory afterwards (with dir_after "present").
    kept: tuple[bytes, ...] = ()
    # Names that must not be in it afterwards (with dir_after "present").
    gone: tuple[bytes, ...] = ()
    # Actions of the probe's control file that must have worked.
    actions_ok: int = 0
    # Whether the DLL planted for the scenario (Scenario.planted_dll) was loaded.
    planted_loaded: bool = False
    # What the setup program's command line holds after the stub folder (the text after "--").
    setup_tail: str = ""
    # The second program the setup program starts from the extraction folder (start=NAME) ran after
    # the setup program had ended and found every file of the package.
    second_finds_all: bool = False
    # The lines of the log ({log} in the arguments) without their time stamps; the "Written: " lines
    # of one block may come in any order. None: no log is checked.
    log: Optional[Callable] = None
    # The /x= folder ({out}) afterwards holds exactly the package's files and these others.
    extracted: Optional[dict[bytes, bytes]] = None
    # The extraction folder's access list, as the setup program reads it, is the protected one.
    protected: bool = False
    # Whether the progress window showed (None: not checked). When it did, its title is the caption,
    # its text names the files, its bar only moves forward over one range, and it is gone before
    # the setup program starts.
    window: Optional[bool] = None
    # The bar's last position seen must reach this share of its range (a full run; the window
    # closes at once after the last piece, so the very end may fall between two looks).
    bar_reaches: float = 0.0


@dataclasses.dataclass
class Scenario:
    name: str
    package: Package
    expect: Expect
    args: bytes = b""
    answers: tuple[str, ...] = ("yes",)
    before: list[Union[Leftover, FileAtPath, Link, Held, OutFolder]] = dataclasses.field(default_factory=list)
    # "single", or one of the flows with a second copy (see run_e2e.py).
    flow: str = "single"
    # The folder the package lies in, below the scenario's work folder ("C:\\" for the drive's root).
    folder: str = "pkg"
    # The package's file name, when not the one made of the scenario's name.
    exe_name: Optional[str] = None
    # A temporary folder (TMP and TEMP) below the system's one, or at this path when it names a
    # drive, made before the run if temp_exists.
    temp_below: Optional[str] = None
    temp_exists: bool = True
    # The system reports no temporary folder (GetTempPathW gives 0 for one longer than MAX_PATH):
    # the extraction directory is then "~" + the file name, relative to the stub's current folder.
    temp_unreported: bool = False
    # A fault of Wine, not of the stub, that makes this scenario fail under Wine: (what it is, a
    # pattern that every difference it causes matches). Such a failure is reported as known and not
    # counted as one; any other difference still fails.
    wine_fault: Optional[tuple[str, str]] = None
    # Run a copy of the stub as built, with no package resources at all, instead of a package.
    bare_stub: bool = False
    # A DLL that writes a marker when loaded, planted under this system DLL's name beside the
    # package and in the current folder, with Wine told to prefer such a file to its own DLL.
    planted_dll: Optional[str] = None
    # Build the package on the test stub whose DLL search is left as the system sets it.
    unhardened: bool = False
    # What the watcher does to the progress window once its bar stands at progress_at percent:
    # "cancel" (the button), "esc" (the key) or "close" (the window's close command).
    progress_press: Optional[str] = None
    progress_at: int = 50
    # The folder that {out} in the arguments names, below the scenario's run folder's "out".
    out_folder: str = "x"
    # The Unix locale Wine runs the package under, which sets its ANSI code page (ru_RU.UTF-8: 1251).
    locale: Optional[str] = None
    # A tmpfs of this many MB mounted as the drive that temp_below names, for the run only.
    small_volume_mb: Optional[int] = None
    # The processors the package may run on (its affinity), when not all of the machine's.
    processors: Optional[int] = None


def ini(*lines: str) -> Entry:
    return Entry(b"probe.ini", ("\r\n".join(lines) + "\r\n").encode(), DEFAULT_TIME + 7)


def big_payload(size: int) -> bytes:
    # Not a repeating pattern of the copy buffer's size, so that a piece written twice or skipped shows.
    return bytes((i * 7919 + (i >> 11) * 31) & 0xFF for i in range(size))


# A setup program of four pieces, and its stream with the piece index after it changed.
PIECED_SETUP = Setup(padding=3_300_000)


def pieced(damage=None) -> Package:
    return Package([Entry(b"probe.exe", PIECED_SETUP, DEFAULT_TIME + 1, damage=damage),
                    Entry(b"readme.txt", b"Read me.\r\n", DEFAULT_TIME + 2)], prompt=b"")


def last_piece_bit_moved(stream: bytes) -> bytes:
    # From the end: signature, index length, output size (16 bytes), then the last record, whose
    # first 8 bytes are its bit.
    at = len(stream) - 16 - 20
    return stream[:at] + bytes([stream[at] ^ 1]) + stream[at + 1:]


def basic(*more: Entry, setup: bytes = b"probe.exe", prompt: Optional[bytes] = PROMPT) -> Package:
    entries = [Entry(b"probe.exe", SETUP, DEFAULT_TIME + 1), Entry(b"readme.txt", b"Read me.\r\n", DEFAULT_TIME + 2)]
    return Package(entries + list(more), prompt=prompt, setup=setup)


def full_package() -> Package:
    return basic(
        Entry(b"empty.dat", b"", DEFAULT_TIME + 3),
        # A time before 1970 and one after 2100: both must reach all three file times unchanged.
        Entry(b"a\\b\\c.txt", b"deep\n", 113288544009876543),
        Entry(b"big.bin", big_payload(150_001), 159000000000000007),
        Entry(b"with blank.txt", b"blank", DEFAULT_TIME + 4),
    )


def quiet(*more: Entry, setup: bytes = b"probe.exe") -> Package:
    return basic(*more, setup=setup, prompt=b"")


def truncated(stream: bytes) -> bytes:
    return stream[: len(stream) // 2]


def bad_dictionary(stream: bytes) -> bytes:
    return stream[:1] + b"\x07" + stream[2:]


def damaged(damage) -> Package:
    return Package([Entry(b"readme.txt", b"Read me.\r\n", DEFAULT_TIME + 2),
                    Entry(b"probe.exe", SETUP, DEFAULT_TIME + 1, damage=damage)])


def evil(name: bytes) -> Scenario:
    # The bad entry comes first, so a stub that wrote it would do so before anything else.
    package = basic(Entry(name, b"must not be written", DEFAULT_TIME, id=900), prompt=b"")
    return Scenario(f"invalid name {name.decode('latin-1')!r}", package,
                    Expect(exit=1, probe_runs=False,
                           boxes=[failure(b"Invalid file name in package: " + name)]))


def system_error(code: int) -> Callable:
    return lambda ctx: ctx.error_text(code)


def ordered_package() -> Package:
    # The same file three times: the stub writes them in ascending identifier order, so the last
    # one written, and thus the one found, is 1002's.
    return quiet(Entry(b"order.txt", b"from 1002", DEFAULT_TIME, id=1002),
                 Entry(b"order.txt", b"from 1000", DEFAULT_TIME, id=1000),
                 Entry(b"order.txt", b"from 1001", DEFAULT_TIME, id=1001))


KEEP = dict(dir_after="present", kept=(b"probe.exe", b"readme.txt"))

HELP = (b"Switches:\n/q\trun unattended: no question and no message box\n"
        b"/passive\trun unattended, showing only the progress window\n"
        b"/t\tkeep the extraction folder afterwards\n"
        b"/x=FOLDER\tonly write the files into FOLDER; run nothing\n/log=PATH\tadd a log of the run to the file PATH\n"
        b"/?\tshow this list\n--\tpass the rest of the line to the setup program")


# A setup program of 200 MB that never repeats, its literals coded as text (the slowest to decode):
# its decompression takes a second or two under Wine.
def large(*more: Entry, prompt: Optional[bytes] = PROMPT) -> Package:
    return Package([Entry(b"probe.exe", Setup(200_000_000), DEFAULT_TIME + 1),
                    Entry(b"data\\notes.txt", b"Notes.\r\n", DEFAULT_TIME + 3),
                    Entry(b"readme.txt", b"Read me.\r\n", DEFAULT_TIME + 2), *more], prompt=prompt,
                   publisher=("--text",))


SHOWN = dict(window=True, bar_reaches=0.95)
# Stopped by the user: no box after the question, no setup program, exit code 1602.
CANCELLED = dict(exit=1602, probe_runs=False, window=True)


def log_start(ctx) -> list[str]:
    return ["Package: " + ctx.exe_text, "Command line: " + ctx.command.decode()]


def written(ctx, name: str, size: int) -> str:
    return f"Written: {ctx.ext_text}\\{name} ({size} bytes)"


def good_run_log(ctx) -> list[str]:
    return log_start(ctx) + [
        "Extraction folder: " + ctx.ext_text, written(ctx, "probe.exe", len(ctx.probe_bytes)),
        written(ctx, "readme.txt", 10), f"Setup program: {ctx.ext_text}\\probe.exe {ctx.stub_dir_text}",
        "Started directly, in a job", "The setup program ended with exit code 0",
        "The extraction folder has been removed", "Exit code 0"]


def damaged_run_log(ctx) -> list[str]:
    return log_start(ctx) + [
        "Question: " + PROMPT.decode(), "Answer: Yes", "Extraction folder: " + ctx.ext_text,
        written(ctx, "readme.txt", 10), "The extraction folder has been removed",
        "Message: The setup program in this package is damaged: probe.exe", "Message: Setup failed.", "Exit code 1"]


def log_failure(ctx) -> Box:
    return Box(b"Cannot create the log file " + ctx.missing_log + b"\n" + ctx.error_text(3) + b"\nSetup failed.",
               b"Package", "stop")


GREEK = "Ελληνικά"
CYRILLIC = "Русский"
JAPANESE = "日本語"
BEYOND_BMP = "\U0001F4E6"  # a parcel


def latin_package() -> Package:
    # Names and texts in code page 1252, which the prefix's code page 1251 would read as other letters.
    setup = "Installé.exe".encode("cp1252")
    return Package([Entry(setup, SETUP, DEFAULT_TIME + 1),
                    Entry("Données\\été.txt".encode("cp1252"), b"summer", DEFAULT_TIME + 2),
                    Entry("Café «1».txt".encode("cp1252"), b"x", DEFAULT_TIME + 3)],
                   prompt="Installer «Été» ? Ça coûte 5 €".encode("cp1252"), caption="Café © 2024".encode("cp1252"),
                   setup=setup, codepage=1252)


def cyrillic_without_table() -> Package:
    # Built with windres (explicit identifiers): no content table, so the ANSI code page reads it.
    return Package([Entry(b"probe.exe", SETUP, DEFAULT_TIME + 1, id=1000),
                    Entry("Данные\\файл.txt".encode("cp1251"), b"data", DEFAULT_TIME + 2, id=1001)],
                   prompt="Продолжить?".encode("cp1251"), caption="Пакет".encode("cp1251"), codepage=1251)


def unicode_package() -> Package:
    setup = f"{BEYOND_BMP}セットアップ.exe".encode()
    return Package([Entry(setup, SETUP, DEFAULT_TIME + 1),
                    Entry(f"{GREEK}\\{CYRILLIC}\\{JAPANESE} {BEYOND_BMP}.txt".encode(), b"many scripts", DEFAULT_TIME + 2),
                    Entry(f"{CYRILLIC}.txt".encode(), b"r", DEFAULT_TIME + 3)],
                   prompt=f"{CYRILLIC}: {JAPANESE}? {BEYOND_BMP}".encode(), caption=f"{GREEK} {BEYOND_BMP}".encode(),
                   setup=setup, codepage=65001)


def flip_one_byte(data: bytes) -> bytes:
    return data[:5000] + bytes([data[5000] ^ 0x01]) + data[5001:]


def checked(damage=None, table_damage=None) -> Package:
    """A package with a content table (built with windres, so that its bytes can be damaged): the
    setup program, then a data file that damage changes after the table was made."""
    return Package([Entry(b"probe.exe", SETUP, DEFAULT_TIME + 1),
                    Entry(b"data\\big.bin", big_payload(150_001), DEFAULT_TIME + 2, damage=damage)],
                   prompt=b"", table=True, table_damage=table_damage)


def _records(table: bytes, count: int, records: bytes) -> bytes:
    return table[:12] + count.to_bytes(4, "little") + records


# What is done to the table, and the caption of the box: the package's own once the texts could be
# read, "Package" when the table is refused before them.
TABLE_DAMAGE = [
    ("with another signature", lambda t: b"SFXU" + t[4:], b"Package"),
    ("of a later version", lambda t: t[:4] + b"\x02" + t[5:], b"Package"),
    ("of a code page the system does not know", lambda t: t[:8] + (54321).to_bytes(4, "little") + t[12:], b"Package"),
    ("cut inside a record", lambda t: t[:-3], b"Package"),
    ("lacking an entry", lambda t: _records(t, 1, t[16:32]), CAPTION),
    ("listing an entry the package lacks",
     lambda t: _records(t, 3, t[16:] + (1002).to_bytes(2, "little") + bytes(14)), CAPTION),
    ("giving a size no file of the entry could have", lambda t: t[:47] + b"\x01" + t[48:], CAPTION),
]

SCENARIOS: list[Scenario] = [
    # The whole run: question answered Yes, every file with its size, contents and three times, the
    # setup program's exact command line and current folder, the directory removed afterwards.
    Scenario("whole run with Yes", full_package(), Expect()),
    # The same run of a package with its own icon, version information and execution level.
    Scenario("whole run of a package with icon, version and administrator level",
             dataclasses.replace(full_package(), publisher=(
                 "--icon", "{icon}", "--file-version", "2.1.0.0", "--product-version", "2.1", "--company",
                 "Example Ltd", "--product", "MyApp", "--execution-level", "requireAdministrator")),
             Expect()),
    Scenario("stub folder with blanks", quiet(), Expect(boxes=[]), folder="pkg with blanks"),
    Scenario("stub at a drive root", quiet(), Expect(boxes=[]), folder="C:\\"),
    Scenario("setup program in a subfolder runs in the extraction folder",
             Package([Entry(b"bin\\probe.exe", SETUP), Entry(b"readme.txt", b"r")], prompt=b"", setup=b"bin\\probe.exe"),
             Expect(boxes=[])),
    Scenario("empty caption", Package(basic().entries, caption=b""), Expect(boxes=[question(caption=b"")])),
    Scenario("answer No", basic(), Expect(boxes=[question()], probe_runs=False), answers=("no",)),
    Scenario("answer No leaves an earlier folder untouched", basic(),
             Expect(boxes=[question()], probe_runs=False, dir_after="present", kept=(b"stray.txt",)),
             answers=("no",), before=[Leftover({b"stray.txt": b"old"})]),
    # Only No stops: a question ended with Cancel, which no button of it gives, goes on.
    Scenario("a question ended with Cancel goes on", basic(), Expect(boxes=[question()]), answers=("command:2",)),
    Scenario("empty prompt asks nothing", quiet(), Expect(boxes=[])),
    # The option that keeps the extraction directory.
    Scenario("/t keeps the folder", quiet(), Expect(boxes=[], **KEEP), args=b"/t"),
    Scenario("/T keeps the folder", quiet(), Expect(boxes=[], **KEEP), args=b"/T"),
    Scenario("quoted /t keeps the folder", quiet(), Expect(boxes=[], **KEEP), args=b'"/t"'),
    Scenario("/t after another argument", quiet(), Expect(boxes=[], **KEEP), args=b"x /t"),
    Scenario("/tx is not /t", quiet(), Expect(boxes=[]), args=b"/tx"),
    Scenario("/t: is not /t", quiet(), Expect(boxes=[]), args=b"/t: y"),
    # Unattended: no box at all, not even a failure's; the exit code tells what happened.
    Scenario("/q runs without the question", basic(ini("exit=3010")), Expect(exit=3010, boxes=[]), args=b"/q"),
    Scenario("/q with a damaged package shows nothing and ends with 1", damaged(truncated),
             Expect(exit=1, probe_runs=False, boxes=[]), args=b"/q"),
    Scenario("/q with an empty setup name shows nothing and ends with 1", Package(basic().entries, setup=b""),
             Expect(exit=1, probe_runs=False, boxes=[]), args=b"/q"),
    Scenario("/q with a missing setup name shows nothing and ends with 1",
             Package([Entry(b"probe.exe", SETUP, compress=True)], setup=None),
             Expect(exit=1, probe_runs=False, boxes=[]), args=b"/q"),
    Scenario("quoted /Q and /t combine", basic(), Expect(boxes=[], **KEEP), args=b'"/Q" /t'),
    Scenario("/qx is not /q", basic(), Expect(), args=b"/qx"),
    # The list of switches, and nothing else done.
    Scenario("/? lists the switches", basic(), Expect(boxes=[Box(HELP)], probe_runs=False), args=b"/?"),
    Scenario("/q /? shows nothing and does nothing", basic(), Expect(boxes=[], probe_runs=False), args=b"/q /?"),
    # What follows "--" is the setup program's, exactly as typed.
    Scenario("arguments after -- reach the setup program", quiet(),
             Expect(boxes=[], setup_tail='"a b"  /t "" x\\y ł 日本'), args='/q -- "a b"  /t "" x\\y ł 日本'.encode()),
    # The log.
    Scenario("/log of a good run", quiet(), Expect(boxes=[], log=good_run_log), args=b"/q /log={log}"),
    Scenario("/log of a damaged package", damaged(truncated), Expect(exit=1, probe_runs=False, boxes=[],
                                                                     log=damaged_run_log),
             args=b'/q "/log={log}"'),
    Scenario("/log that cannot be created stops the run", basic(),
             Expect(exit=1622, probe_runs=False, boxes=[log_failure]), args=b"/log={missing_log}"),
    Scenario("/log that cannot be created, unattended", basic(),
             Expect(exit=1622, probe_runs=False, boxes=[]), args=b"/q /log={missing_log}"),
    # Extract only: no question, no setup program, the files in the folder named.
    Scenario("/x into a new folder", basic(), Expect(boxes=[], probe_runs=False, extracted={}), args=b"/x={out}"),
    Scenario("/x into a folder with other files", basic(),
             Expect(boxes=[], probe_runs=False, extracted={b"mine.txt": b"the user's", b"sub\\more.txt": b"more"}),
             args=b'"/X={out}"',
             before=[OutFolder({b"mine.txt": b"the user's", b"readme.txt": b"older", b"sub\\more.txt": b"more"})]),
    Scenario("/x into a folder outside the ANSI code page", basic(),
             Expect(boxes=[], probe_runs=False, extracted={}), args=b'"/x={out}"', out_folder="Dł 日本/Łukasz"),
    Scenario("/x with a damaged package writes nothing", damaged(truncated),
             Expect(exit=1, probe_runs=False, boxes=[failure(b"The setup program in this package is damaged: probe.exe")],
                    extracted=None),
             args=b"/x={out}"),
    # The whole setup waited for: a second program from the folder holds the wait.
    Scenario("second program from the extraction folder is waited for",
             quiet(Entry(b"second.exe", SETUP, DEFAULT_TIME + 5), ini("start=second.exe", "exit=7")),
             Expect(exit=7, boxes=[], actions_ok=1, second_finds_all=True)),
    # On Windows the setup program reads back exactly the descriptor the stub made the folder with.
    Scenario("extraction folder's access list is protected", quiet(), Expect(boxes=[], protected=True),
             wine_fault=("Wine keeps no security descriptor of a file: it turns the one given into Unix mode "
                         "bits (0750 here) and reports one made from those", "access list")),
    # The package texts.
    Scenario("missing prompt asks the failure", Package(basic().entries, prompt=None),
             Expect(boxes=[question(b"Resource 500 not found")])),
    Scenario("missing caption titles the boxes", Package(basic().entries, caption=None),
             Expect(boxes=[question(caption=b"Resource 501 not found")])),
    Scenario("text ends at its first NUL", Package(quiet().entries, prompt=b"Go on?\0ignored", caption=b"abc\0def"),
             Expect(boxes=[question(b"Go on?", b"abc")])),
    Scenario("single-byte texts with line feeds",
             Package(quiet().entries, prompt=b"Caf\xe9 \xabtest\xbb\nsecond line\n\nlast", caption=b"Ol\xe9 \xa9"),
             Expect(boxes=[question(b"Caf\xe9 \xabtest\xbb\nsecond line\n\nlast", b"Ol\xe9 \xa9")])),
    Scenario("missing setup name", Package([Entry(b"probe.exe", SETUP, compress=True)], setup=None),
             Expect(exit=1, probe_runs=False,
                    boxes=[Box(b"Resource 502 not found", b"SetupExe name"), question(),
                           failure(lambda ctx: ctx.start_error_of_folder())]),
             answers=("ok", "yes", "ok")),
    Scenario("empty setup name", Package(basic().entries, setup=b""),
             Expect(exit=1, probe_runs=False, boxes=[Box(b"Invalid package.  Setup failed.")])),
    Scenario("stub without any package resources", Package([], prompt=None, caption=None, setup=None),
             Expect(exit=1, probe_runs=False,
                    boxes=[Box(b"Resource 502 not found", b"SetupExe name"),
                           question(b"Resource 500 not found", b"Resource 501 not found"),
                           failure(b"No embedded files found.", b"Resource 501 not found")]),
             answers=("ok", "yes", "ok"), bare_stub=True),
    Scenario("no embedded files", Package([]),
             Expect(exit=1, probe_runs=False, boxes=[question(), failure(b"No embedded files found.")])),
    # Embedded files.
    Scenario("identifiers in ascending order", ordered_package(), Expect(boxes=[])),
    Scenario("name differing in case is copied as stored",
             Package([Entry(b"PROBE.EXE", SETUP, DEFAULT_TIME + 1)], prompt=b""), Expect(boxes=[])),
    Scenario("entry ending inside its time stamp",
             quiet(Entry(b"short.txt", raw=b"short.txt\0\x01\x02\x03\x04")),
             Expect(exit=1, probe_runs=False, boxes=[failure(b"Stream read error")])),
    # The extraction directory is made anew: nothing left there before reaches the setup program.
    Scenario("files left in an earlier folder never reach the setup program", quiet(), Expect(boxes=[]),
             before=[Leftover({b"stray.txt": b"old", b"old\\x.txt": b"x", b"readme.txt": b"stale contents",
                               b"version.dll": b"planted"}, folders=(b"empty",))]),
    Scenario("earlier folder with a file held open stops the run", quiet(),
             Expect(exit=1, probe_runs=False, dir_after="present", kept=(b"held.dll",),
                    gone=(b"probe.exe", b"readme.txt"),
                    boxes=[failure(lambda ctx: b"The extraction folder cannot be emptied: " + ctx.ext + b"\n"
                                   + ctx.error_text(32))]),
             before=[Leftover({b"held.dll": b"planted"}), Held(b"held.dll")]),
    Scenario("file at the extraction path is replaced by the folder", quiet(), Expect(boxes=[]),
             before=[FileAtPath()]),
    # Entries of one package in each other's way.
    Scenario("file where another entry needs a folder is refused",
             quiet(Entry(b"readme.txt\\inner.txt", b"inner", id=900)),
             Expect(exit=1, probe_runs=False, boxes=[failure(b"Invalid file name in package: readme.txt")])),
    Scenario("temporary folder too long to report", quiet(), Expect(boxes=[]),
             temp_below="e2e-long\\" + "a" * 120 + "\\" + "b" * 120, temp_unreported=True),
    Scenario("extraction folder cannot be made", quiet(),
             Expect(exit=1, probe_runs=False, boxes=[failure(system_error(3))]),
             temp_below="e2e-missing\\none", temp_exists=False),
    Scenario("read-only, hidden and system files are removed",
             quiet(Entry(b"h.dat", b"h"), Entry(b"s\\s.dat", b"s"), Entry(b"rhs.dat", b"rhs"),
                   ini("attrib=r,readme.txt", "attrib=h,h.dat", "attrib=s,s\\s.dat", "attrib=rhs,rhs.dat")),
             Expect(boxes=[], actions_ok=4)),
    Scenario("file held open by a child stops removal silently", quiet(ini("hold=readme.txt")),
             Expect(boxes=[], actions_ok=1, dir_after="present", kept=(b"readme.txt",))),
    # A link met while an earlier folder is emptied goes as itself on Windows, and the run goes on;
    # under Wine, whose RemoveDirectoryA would remove what it points to, the stub refuses to remove
    # it, so the folder cannot be emptied and the run stops. Either way what the link points to
    # stays untouched, which is what these check.
    Scenario("link inside an earlier folder is not followed", quiet(),
             Expect(exit=1, probe_runs=False, dir_after="any",
                    boxes=[failure(lambda ctx: b"The extraction folder cannot be emptied: " + ctx.ext + b"\n"
                                   + ctx.error_text(5))]),
             before=[Leftover({}), Link(b"link")]),
    Scenario("link to an empty folder inside an earlier folder", quiet(),
             Expect(exit=1, probe_runs=False, dir_after="any",
                    boxes=[failure(lambda ctx: b"The extraction folder cannot be emptied: " + ctx.ext + b"\n"
                                   + ctx.error_text(5))]),
             before=[Leftover({}), Link(b"link", empty=True)]),
    # The setup program.
    Scenario("setup program missing", quiet(setup=b"setup.exe"),
             Expect(exit=1, probe_runs=False, boxes=[failure(system_error(2))])),
    Scenario("setup program is no program",
             Package([Entry(b"probe.exe", b"This is a text file, not a program.\r\n" * 20)], prompt=b""),
             Expect(exit=1, probe_runs=False, boxes=[failure(lambda ctx: ctx.start_error_of_text())])),
    # The stub ends with the setup program's exit code, after removing the extraction directory.
    *[Scenario(f"setup program exit code {text} is the stub's", quiet(ini(f"exit={text}")),
               Expect(exit=int(text, 0), boxes=[])) for text in ("0", "1", "3010", "0xC0000005")],
    Scenario("setup program exit code with /t", quiet(ini("exit=1603")), Expect(exit=1603, boxes=[], **KEEP),
             args=b"/t"),
    Scenario("second copy ends at once", quiet(ini("sleep=60000")), Expect(boxes=[]), flow="second_copy"),
    Scenario("copy under another name runs", quiet(ini("sleep=60000")), Expect(boxes=[]), flow="other_name"),
    # Paths that the ANSI code page cannot hold (code page 1252 has no "Ł", no single-byte code page
    # has "日本"): the paths the system gives reach the setup program exactly, and the extraction
    # folder lies exactly below the temporary folder.
    *[Scenario(f"temporary folder {temp} outside the ANSI code page", full_package(), Expect(), temp_below=temp)
      for temp in ("C:\\tmp\\Łukasz", "C:\\tmp\\日本")],
    Scenario("package in a folder and under a name outside the ANSI code page", quiet(), Expect(boxes=[]),
             folder="Dł 日本", exe_name="e2e-pakiet ł 日本.exe"),
    Scenario("second copy of a package named outside the ANSI code page ends at once", quiet(ini("sleep=60000")),
             Expect(boxes=[]), flow="second_copy", folder="Dł 日本", exe_name="e2e-kopia ł 日本.exe"),
    # A setup program in pieces, its index after the stream: the stub's serial reader stops at the
    # end marker, so a damaged index changes nothing for it.
    Scenario("setup program in pieces with its index after the stream", pieced(), Expect(boxes=[])),
    Scenario("setup program in pieces with a damaged index", pieced(last_piece_bit_moved), Expect(boxes=[])),
    # Decided differences: damaged setup payloads, names that leave the folder, links.
    Scenario("truncated setup payload", damaged(truncated),
             Expect(exit=1, probe_runs=False,
                    boxes=[question(), failure(b"The setup program in this package is damaged: probe.exe")])),
    Scenario("setup payload with a bad header", damaged(bad_dictionary),
             Expect(exit=1, probe_runs=False,
                    boxes=[question(), failure(b"The setup program in this package is damaged: probe.exe")])),
    Scenario("damaged payload with /t keeps what was written", damaged(truncated),
             Expect(exit=1, probe_runs=False, dir_after="present", kept=(b"probe.exe", b"readme.txt"),
                    boxes=[question(), failure(b"The setup program in this package is damaged: probe.exe")]),
             args=b"/t"),
    evil(b"..\\evil.txt"),
    evil(b"\\abs.txt"),
    evil(b"C:x.txt"),
    evil(b"a\\ .\\b"),
    evil(b"a/../../evil2.txt"),
    # Names that Windows would write under another name or not as a file at all.
    *[evil(name) for name in (b"NUL.txt", b"sub\\COM1.log", b"CON", b"Aux .x", b"readme.", b"dir \\x")],
    # Two entries that the file system takes for one, refused before an earlier folder is touched.
    *[Scenario(f"entries {first!r} and {second!r} are refused", quiet(Entry(first, b"one"), Entry(second, b"two")),
               Expect(exit=1, probe_runs=False, dir_after="present", kept=(b"earlier.txt",),
                      gone=(b"probe.exe", b"readme.txt"),
                      boxes=[failure(b"Two files in the package have the same name: " + first + b" and " + second)]),
               before=[Leftover({b"earlier.txt": b"from an earlier run"})])
      for first, second in ((b"Notes.txt", b"notes.TXT"), (b"Doc\\a.txt", b"DOC\\A.txt"),
                            (b"\xC9t\xE9.txt", b"\xE9t\xC9.txt"))],
    # Entries whose resource directory points outside the stub's image: a damaged file, named when
    # its name lies inside, refused before anything is made; no box at all under /q.
    *[Scenario(f"entry {what}{' with /q' if args else ''}",
               quiet(Entry(b"forged.bin", b"forged data " * 100, id=900, forge=how)),
               Expect(exit=1, probe_runs=False,
                      boxes=[] if args else [failure(b"A file in this package is damaged: " + shown)]),
               args=args)
      for how, what, shown in (("moved", "whose data lies past the end of the image", b"900"),
                               ("huge", "of 0x7FFFFFFF bytes", b"forged.bin"))
      for args in (b"", b"/q")],
    # More names that Windows opens as devices, and a file where another entry needs a folder.
    *[evil(name) for name in (b"CONIN$", b"sub\\conout$.txt", b"COM0", b"lpt0.log", b"COM\xb9", b"lpt\xb2.txt",
                              b"Com\xb3.x")],
    Scenario("file that another entry needs as a folder is refused before anything is written",
             quiet(Entry(b"a", b"a file", id=900), Entry(b"a\\b.txt", b"b")),
             Expect(exit=1, probe_runs=False, dir_after="present", kept=(b"earlier.txt",),
                    gone=(b"probe.exe", b"readme.txt"), boxes=[failure(b"Invalid file name in package: a")]),
             before=[Leftover({b"earlier.txt": b"from an earlier run"})]),
    Scenario("invalid setup program name", quiet(Entry(b"..\\probe.exe", SETUP), setup=b"..\\probe.exe"),
             Expect(exit=1, probe_runs=False, boxes=[failure(b"Invalid file name in package: ..\\probe.exe")])),
    Scenario("extraction folder that is a link is refused", quiet(),
             Expect(exit=1, probe_runs=False, dir_after="any",
                    boxes=[failure(lambda ctx: b"The extraction folder is a link: " + ctx.ext)]),
             before=[Link()]),
    Scenario("extraction folder that is a link to an empty folder", quiet(),
             Expect(exit=1, probe_runs=False, dir_after="any",
                    boxes=[failure(lambda ctx: b"The extraction folder is a link: " + ctx.ext)]),
             before=[Link(empty=True)]),
    # The content table: the package's code page, each file checked, enough room first. A package
    # that sfxpack builds has a table; the packages above that windres builds have none.
    Scenario("code page 1252 package under the ANSI code page 1251", latin_package(),
             Expect(boxes=[question("Installer «Été» ? Ça coûte 5 €", "Café © 2024")]), locale="ru_RU.UTF-8"),
    Scenario("package without a table is read by the ANSI code page 1251", cyrillic_without_table(),
             Expect(boxes=[question("Продолжить?", "Пакет")]), locale="ru_RU.UTF-8"),
    Scenario("UTF-8 package with Greek, Cyrillic, Japanese and a character beyond the BMP", unicode_package(),
             Expect(boxes=[question(f"{CYRILLIC}: {JAPANESE}? {BEYOND_BMP}", f"{GREEK} {BEYOND_BMP}")])),
    Scenario("data file with one byte flipped", checked(flip_one_byte),
             Expect(exit=1, probe_runs=False, boxes=[failure(b"A file in this package is damaged: data\\big.bin")])),
    Scenario("data file cut short", checked(lambda data: data[:-1000]),
             Expect(exit=1, probe_runs=False, boxes=[failure(b"A file in this package is damaged: data\\big.bin")])),
    Scenario("data file cut short with /t keeps what was written", checked(lambda data: data[:-1000]),
             Expect(exit=1, probe_runs=False, dir_after="present", kept=(b"probe.exe", b"data"),
                    boxes=[failure(b"A file in this package is damaged: data\\big.bin")]), args=b"/t"),
    # Nothing is made or touched: a folder of an earlier run stays as it was.
    *[Scenario(f"content table {what} stops the run before the question", checked(table_damage=damage),
               Expect(exit=1, probe_runs=False, dir_after="present", kept=(b"earlier.txt",), gone=(b"probe.exe",),
                      boxes=[failure(b"The content table of this package is damaged.", caption)]),
               before=[Leftover({b"earlier.txt": b"from an earlier run"})])
      for what, damage, caption in TABLE_DAMAGE],
    Scenario("temporary folder on a volume with too little space", quiet(Entry(b"big.bin", big_payload(3_000_000))),
             Expect(exit=1, probe_runs=False, boxes=[failure(lambda ctx: ctx.free_space_message())]),
             temp_below="S:\\e2e-small", small_volume_mb=2),
    Scenario("temporary folder on a small volume with room enough", quiet(Entry(b"small.bin", big_payload(300_000))),
             Expect(boxes=[]), temp_below="S:\\e2e-small", small_volume_mb=2),
    # The message box makes the system load uxtheme.dll by name. The stub keeps its own folder and
    # the current folder out of that search; the test stub without the restriction shows that the
    # scenario would catch a stub that loads the planted file.
    Scenario("DLL planted beside the package is not loaded", basic(), Expect(), planted_dll="uxtheme.dll"),
    Scenario("DLL planted beside the package is loaded by a stub without the restriction", basic(),
             Expect(planted_loaded=True), planted_dll="uxtheme.dll", unhardened=True),
    # The progress window: shown only when the extraction takes longer than half a second. The
    # large package's setup program, decoded side by side on every processor, can be out sooner:
    # the runs that watch the window have one processor (the two with /q, all of them).
    Scenario("small package never shows the progress window", full_package(), Expect(window=False)),
    Scenario("large package shows the progress window until the setup program starts", large(ini("exit=3010")),
             Expect(exit=3010, **SHOWN), processors=1),
    Scenario("Cancel half way stops the extraction", large(), Expect(**CANCELLED), progress_press="cancel",
             processors=1),
    Scenario("Esc half way stops the extraction", large(), Expect(**CANCELLED), progress_press="esc", processors=1),
    Scenario("close button stops the extraction and /t keeps what was written", large(),
             Expect(**CANCELLED, dir_after="present", kept=(b"probe.exe",), gone=(b"readme.txt",)), args=b"/t",
             progress_press="close", progress_at=30, processors=1),
    Scenario("/passive asks nothing and shows the progress window", large(ini("exit=3010")),
             Expect(exit=3010, boxes=[], **SHOWN), args=b"/passive", processors=1),
    Scenario("/passive Cancel shows no box either", large(), Expect(**dict(CANCELLED, boxes=[])),
             args=b"/passive", progress_press="cancel", processors=1),
    Scenario("/passive with a damaged package shows no box and ends with 1", damaged(truncated),
             Expect(exit=1, probe_runs=False, boxes=[]), args=b"/passive"),
    Scenario("/q with a large package shows no progress window", large(ini("exit=3010")),
             Expect(exit=3010, boxes=[], window=False), args=b"/q"),
    Scenario("/passive beside /q shows no progress window", large(), Expect(boxes=[], window=False),
             args=b"/passive /q"),
]
