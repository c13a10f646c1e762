#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns an X window dump (xwd of a true-colour screen, 24 or 32 bits a pixel,
# such as Xvfb's) into a PNG, with nothing beyond Python's own modules:
#   xwd -root -silent | python3 xwd2png.py - shot.png
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise ValueError("not an X11 window dump (version %d)" % version)
    (depth, width, height, byte_order, bits_per_pixel, bytes_per_line, ncolors) = (
        fields[3], fields[4], fields[5], fields[7], fields[11], fields[12], fields[19])
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    if depth < 24 or bits_per_pixel not in (24, 32):
        raise ValueError("only true-colour dumps are read (depth %d, %d bits)" % (depth, bits_per_pixel))
    step = bits_per_pixel // 8
    offset = header_size + ncolors * 12

    # Which byte of a pixel holds each colour, from its mask and byte order.
    def index(mask):
        byte = {0xFF: 0, 0xFF00: 1, 0xFF0000: 2, 0xFF000000: 3}[mask]
        return byte if byte_order == 0 else step - 1 - byte

    ri, gi, bi = index(red_mask), index(green_mask), index(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line:offset + y * bytes_per_line + step * width]
        row = bytearray(3 * width)
        row[0::3] = line[ri::step]
        row[1::3] = line[gi::step]
        row[2::3] = line[bi::step]
        rows.append(b"\0" + bytes(row))  # filter type: none
    return width, height, b"".join(rows)


def write_png(path, width, height, raw):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: xwd2png.py IN.xwd|- OUT.png")
    data = sys.stdin.buffer.read() if sys.argv[1] == "-" else open(sys.argv[1], "rb").read()
    write_png(sys.argv[2], *read_xwd(data))


if __name__ == "__main__":
    main()
