"""Icon files made in code for the script checks: DIB images (32-bit with alpha, or paletted) and
PNG images, collected into an .ico with the directory the format asks for.

  icon_maker.py OUT.ico      writes the sample set: 16 and 32 pixels as DIBs, 48 as PNG, 256 as PNG
"""

from __future__ import annotations

import struct
import sys
import zlib


def png(width: int, height: int, seed: int = 0) -> bytes:
    """An RGBA PNG with a pattern that differs with seed."""
    rows = b"".join(b"\0" + b"".join(bytes(((x * 5 + seed) & 0xFF, (y * 3) & 0xFF, ((x ^ y) + seed) & 0xFF, 0xFF))
                                      for x in range(width)) for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def dib(width: int, height: int, bits: int = 32, seed: int = 0) -> bytes:
    """The DIB of an icon image: BITMAPINFOHEADER (twice the height), palette, XOR and AND masks."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<I", (c * 0x00101010 + seed) & 0xFFFFFF) for c in range(1 << bits)) if bits <= 8 else b""
    xor_stride = (width * bits + 31) // 32 * 4
    and_stride = (width + 31) // 32 * 4
    pixels = bytes((x * 7 + y * 3 + seed) & 0xFF for y in range(height) for x in range(xor_stride))
    return header + palette + pixels + bytes(and_stride * height)


def ico(images: list[tuple[int, int, int, bytes]]) -> bytes:
    """images: (width, height, bit count, bytes), stored in order after the directory."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, bits, data in images:
        colors = 1 << bits if bits < 8 else 0
        out += struct.pack("<BBBBHHII", width % 256, height % 256, colors, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(image[3] for image in images)


def sample(seed: int = 0) -> list[tuple[int, int, int, bytes]]:
    return [(16, 16, 32, dib(16, 16, 32, seed)), (32, 32, 8, dib(32, 32, 8, seed)), (48, 48, 32, png(48, 48, seed)),
            (256, 256, 32, png(256, 256, seed))]


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(ico(sample()))
