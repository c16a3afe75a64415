#!/usr/bin/python3
"""Drops the DOS program that lld-link puts between an image's DOS header and its PE headers.

The DOS program (it prints "This program cannot be run in DOS mode") takes 56 bytes, enough to
push the stub's headers past one 512-byte file page into two. Without it the PE headers follow
the 64-byte DOS header directly, the headers fit one page, and every section's data moves back
by the page saved. Nothing else of the image changes: its addresses, its code and its data stay
as they are. (lld-link's own /stub option is accepted but left unused before LLVM 15.)

  drop_dos_program.py IMAGE
"""

import struct
import sys
from pathlib import Path

DOS_HEADER_SIZE = 64
SECTION_HEADER_SIZE = 40
# Data directories that hold file offsets: the certificate table, which a freshly linked image
# does not have, and the debug directory (/Brepro's entry), whose entries' data move too.
CERTIFICATE_DIRECTORY = 4
DEBUG_DIRECTORY = 6
DEBUG_ENTRY_SIZE = 28


def fail(image: Path, why: str) -> None:
    sys.exit(f"drop_dos_program: {image}: {why}")


def main() -> None:
    image = Path(sys.argv[1])
    data = bytearray(image.read_bytes())
    if data[:2] != b"MZ" or len(data) < DOS_HEADER_SIZE:
        fail(image, "no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(image, "no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        fail(image, "not a PE32 image")
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    headers_size = struct.unpack_from("<I", data, optional + 60)[0]
    directories = struct.unpack_from("<I", data, optional + 92)[0]
    def directory(index: int) -> tuple[int, int]:
        return struct.unpack_from("<II", data, optional + 96 + 8 * index) if index < directories else (0, 0)

    if directory(CERTIFICATE_DIRECTORY) != (0, 0):
        fail(image, "it is signed")

    table = optional + optional_size
    pe_headers = data[pe:table + SECTION_HEADER_SIZE * sections]
    new_headers_size = -(-(DOS_HEADER_SIZE + len(pe_headers)) // file_alignment) * file_alignment
    saved = headers_size - new_headers_size
    if saved <= 0:
        return

    # The DOS header alone: its image is now just itself, 64 bytes in 4 paragraphs.
    out = bytearray(data[:DOS_HEADER_SIZE])
    struct.pack_into("<HH", out, 2, DOS_HEADER_SIZE, 1)
    struct.pack_into("<I", out, 0x3C, DOS_HEADER_SIZE)
    out += pe_headers
    moved = DOS_HEADER_SIZE - pe
    struct.pack_into("<I", out, optional + moved + 60, new_headers_size)
    for i in range(sections):
        at = table + moved + SECTION_HEADER_SIZE * i + 20  # PointerToRawData
        pointer = struct.unpack_from("<I", out, at)[0]
        if pointer != 0:
            if pointer < headers_size:
                fail(image, f"section {i} begins inside the headers")
            struct.pack_into("<I", out, at, pointer - saved)
    out += bytes(new_headers_size - len(out))
    out += data[headers_size:]

    # The debug entries' data, found through the sections as they now lie.
    debug_rva, debug_size = directory(DEBUG_DIRECTORY)
    if debug_size != 0:
        debug_at = None
        for i in range(sections):
            size, rva, _, pointer = struct.unpack_from("<IIII", out, table + moved + SECTION_HEADER_SIZE * i + 8)
            if rva <= debug_rva < rva + size:
                debug_at = pointer + debug_rva - rva
        if debug_at is None:
            fail(image, "the debug directory lies in no section")
        for at in range(debug_at + 24, debug_at + debug_size, DEBUG_ENTRY_SIZE):  # PointerToRawData
            pointer = struct.unpack_from("<I", out, at)[0]
            if pointer != 0:
                struct.pack_into("<I", out, at, pointer - saved)
    image.write_bytes(out)


if __name__ == "__main__":
    main()
