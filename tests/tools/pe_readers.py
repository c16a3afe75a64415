"""What independent PE readers say about a file's resources, in one shape for comparing them.

Each reader gives a dict (type, name, language) -> data bytes or size, types and names as numbers
or strings, as pefile and llvm-readobj see them. Run as a script on files, it checks that the two
readers list the same resources with the same sizes and that the file has exactly one section
named .rsrc, holding the resource directory at its start.

  pe_readers.py FILE...
"""

from __future__ import annotations

import re
import subprocess
import sys

import pefile


def _key(entry) -> int | str:
    return str(entry.name) if entry.name is not None else entry.id


def pefile_resources(pe: pefile.PE) -> dict:
    """(type, name, language) -> the resource's bytes."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                data = lang.data.struct
                found[(_key(t), _key(n), _key(lang))] = pe.get_data(data.OffsetToData, data.Size)
    return found


def llvm_resources(path: str) -> dict:
    """(type, name, language) -> the resource's size, from llvm-readobj --coff-resources."""
    text = subprocess.run(["llvm-readobj", "--coff-resources", path], check=True, capture_output=True,
                          text=True).stdout
    found, key = {}, []
    for line in text.splitlines():
        m = re.match(r"\s*(Type|Name|Language): (?:\(ID (\d+)\)|(.*?))(?: \(ID \d+\))? \[$", line)
        if m:
            level = ("Type", "Name", "Language").index(m.group(1))
            value = int(m.group(2)) if m.group(2) is not None else m.group(3)
            # llvm-readobj names the standard types, e.g. "kRT_ICON (ID 3)"; the number is what counts.
            numbered = re.match(r".* \(ID (\d+)\) \[$", line)
            if numbered and m.group(2) is None:
                value = int(numbered.group(1))
            key = key[:level] + [value]
            continue
        m = re.match(r"\s*DataSize: (\d+)$", line)
        if m:
            found[tuple(key)] = int(m.group(1))
    return found


def resource_sections(pe: pefile.PE) -> list:
    return [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"]


def check(path: str) -> list[str]:
    problems = []
    pe = pefile.PE(path)
    ours = {k: len(v) for k, v in pefile_resources(pe).items()}
    theirs = llvm_resources(path)
    if ours != theirs:
        problems.append(f"{path}: pefile lists {sorted(ours.items(), key=str)}, "
                        f"llvm-readobj {sorted(theirs.items(), key=str)}")
    sections = resource_sections(pe)
    if len(sections) != 1:
        problems.append(f"{path}: {len(sections)} sections named .rsrc")
    elif pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress != sections[0].VirtualAddress:
        problems.append(f"{path}: the resource directory is not at the start of .rsrc")
    # A full parse may rewrite pefile's copy of the bytes (it does for version texts beyond the BMP),
    # so the checksum is taken from a file that was only opened.
    if pe.OPTIONAL_HEADER.CheckSum != pefile.PE(path, fast_load=True).generate_checksum():
        problems.append(f"{path}: wrong PE checksum")
    return problems


if __name__ == "__main__":
    found = [p for path in sys.argv[1:] for p in check(path)]
    for problem in found:
        print(problem)
    sys.exit(1 if found else 0)
