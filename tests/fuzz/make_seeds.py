#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of the picture and player-address fuzz targets.

Small, valid files of every format and layout the decoders handle, each in the input layout
its target expects (a leading mode byte where the target has one). Run from anywhere; the
seeds of the text targets are kept by hand and left alone. JPEG seeds need ImageMagick.
"""
import pathlib
import shutil
import struct
import subprocess

HERE = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = HERE / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def pcx_rle(line):
    out = bytearray()
    i = 0
    while i < len(line):
        run = 1
        while i + run < len(line) and line[i + run] == line[i] and run < 63:
            run += 1
        if run > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 | run, line[i]])
        else:
            out.append(line[i])
        i += run
    return bytes(out)


def pcx(width, height, bpp, planes, pixel, vga=False, pad=0):
    """pixel(x, y, plane) gives a plane's value at x (a byte for 8 bits, else bits)."""
    line_bytes = (width * bpp + 7) // 8 + pad
    header = bytearray(128)
    header[0:4] = bytes([0x0A, 5, 1, bpp])
    struct.pack_into("<HHHH", header, 4, 0, 0, width - 1, height - 1)
    for i in range(16):
        header[16 + 3 * i:19 + 3 * i] = bytes([i * 16, 255 - i * 16, (i * 40) % 256])
    header[65] = planes
    struct.pack_into("<H", header, 66, line_bytes)
    data = bytearray()
    for y in range(height):
        for p in range(planes):
            line = bytearray(line_bytes)
            for x in range(width):
                value = pixel(x, y, p)
                if bpp == 8:
                    line[x] = value
                else:
                    bit = x * bpp
                    line[bit // 8] |= value << (8 - bpp - bit % 8)
            data += pcx_rle(line)
    if vga:
        data += b"\x0C" + bytes((i * 7) % 256 for i in range(768))
    return bytes(header) + bytes(data)


def gif(frames, width=2, height=2):
    """frames: list of (delay in hundredths or None for no control block, colour index)."""
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80, 0, 0)  # 2-colour global table
    out += b"\xff\x00\x00\x00\x00\xff"
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for delay, colour in frames:
        if delay is not None:
            out += b"\x21\xf9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        # LZW with code size 2, kept at 3-bit codes by a clear code before every pixel.
        codes = [c for _ in range(width * height) for c in (4, colour)] + [5]
        bits, nbits, packed = 0, 0, bytearray()
        for code in codes:
            bits |= code << nbits
            nbits += 3
            while nbits >= 8:
                packed.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            packed.append(bits & 0xFF)
        out += b"\x02" + bytes([len(packed)]) + packed + b"\x00"
    out += b"\x3b"
    return bytes(out)


def bmp(width, height):
    row = (width * 3 + 3) // 4 * 4
    pixels = b"".join(bytes([x * 60 % 256, y * 90 % 256, 200])
                      for y in range(height) for x in range(width))
    rows = b"".join(pixels[y * width * 3:(y + 1) * width * 3].ljust(row, b"\0")
                    for y in range(height))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows


def icon(kind, width, height):
    """An ICO (kind 1) or CUR (kind 2) holding one 32-bit DIB with its AND mask."""
    xor = bytes([30, 60, 200, 255]) * (width * height)
    mask_row = ((width + 31) // 32) * 4
    dib = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    dib += xor + bytes(mask_row * height)
    hot = (1, 1) if kind == 2 else (1, 32)
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, hot[0], hot[1], len(dib), 22)
    return struct.pack("<HHH", 0, kind, 1) + entry + dib


def jpeg():
    magick = shutil.which("convert")
    if not magick:
        return None
    return subprocess.run([magick, "-size", "8x8", "gradient:red-blue", "-quality", "50",
                           "jpeg:-"], check=True, capture_output=True).stdout


def main():
    checker = lambda x, y, p: (x + y + p) % 2
    pcx_files = {
        "mono": pcx(13, 5, 1, 1, checker),
        "ega_planes": pcx(9, 4, 1, 4, lambda x, y, p: (x >> p) & 1),
        "packed2": pcx(7, 3, 2, 1, lambda x, y, p: (x + y) % 4),
        "packed4": pcx(5, 3, 4, 1, lambda x, y, p: (x * 3 + y) % 16, pad=1),
        "vga256": pcx(6, 4, 8, 1, lambda x, y, p: x * 40 + y, vga=True),
        "grey256": pcx(4, 2, 8, 1, lambda x, y, p: 0xC0 + x),
        "truecolour": pcx(5, 3, 8, 3, lambda x, y, p: (x * 50 + p * 80) % 256, pad=1),
    }
    animated = gif([(7, 0), (0, 1), (None, 0), (150, 1)])
    files = dict(("pcx_" + k, v) for k, v in pcx_files.items())
    files.update({
        "gif_animated": animated,
        "gif_still": gif([(None, 1)], 3, 2),
        "bmp": bmp(3, 2),
        "ico": icon(1, 4, 4),
        "cur": icon(2, 4, 4),
    })
    picture = jpeg()
    if picture:
        files["jpeg"] = picture

    for name, data in files.items():
        write("fuzz_picture_sniff", name, data[:16])
        write("fuzz_decode_picture", name, b"\x00" + data)  # mode 0: the bytes as they are
    write("fuzz_decode_picture", "png_as_picture", b"\x09" + b"\x00\x00\x00\x0dIHDR" + bytes(13))
    write("fuzz_picture_sniff", "html", b"<html><body>404</body></html>")
    write("fuzz_picture_sniff", "short_gif", b"GIF89")

    for name, data in pcx_files.items():
        write("fuzz_pcx", name, b"\x01" + data)  # odd: the file as it is
    write("fuzz_pcx", "built", bytes([0]) + bytes(range(1, 200)))  # even: a built header

    # The gif target puts "GIF89a" in front of mode 0; mode 2 takes the bytes as they are.
    write("fuzz_gif_delays", "animated", b"\x00" + animated[6:])
    write("fuzz_gif_delays", "still", b"\x00" + files["gif_still"][6:])
    write("fuzz_gif_delays", "cut_in_frame", b"\x00" + animated[6:len(animated) // 2 + 3])
    write("fuzz_gif_delays", "gif87a", b"\x02" + b"GIF87a" + files["gif_still"][6:])

    links = {
        "both": b"http://www.example.com/go?id=7&channel=123456&subChannel=789&from=home",
        "swapped": b"/x?a=1&subChannel=2&channel=%E4&",
        "last_parameter": b"/x?&channel=99&subChannel=100",
        "two_byte_units": b"/x?\xb2&channel=1&\xd6\xb1&subChannel=\xd6&&",
        "none": b"http://example.com/",
    }
    for name, link in links.items():
        write("fuzz_player_address", name, b"\x00" + b"127.0.0.1:8470\n" + link)
    write("fuzz_player_address", "generated", b"\x01" + bytes(range(0, 120, 3)))


if __name__ == "__main__":
    main()
