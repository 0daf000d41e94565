"""PNG files of the graphics screen, with nothing but the standard library.

QEMU's monitor command `screendump` writes a binary PPM file (P6, 8 bits per
channel); `ppm_to_png` turns it into an RGB PNG file. `read_png` reads such a
file back (the ones we write: 8-bit RGB, not interlaced) for the checks of
the screenshot command.
"""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class IncompleteImage(ValueError):
    """The PPM data is shorter than its header announces (still being written)."""


def parse_ppm(data):
    """(width, height, RGB bytes) of a binary PPM file."""
    fields, position = [], 0
    while len(fields) < 4:
        while position < len(data) and data[position:position + 1].isspace():
            position += 1
        if position < len(data) and data[position:position + 1] == b"#":
            while position < len(data) and data[position:position + 1] not in (b"\n", b"\r"):
                position += 1
            continue
        start = position
        while position < len(data) and not data[position:position + 1].isspace():
            position += 1
        if position == len(data):  # a field is complete only with the blank after it
            raise IncompleteImage("PPM header incomplete")
        fields.append(data[start:position])
    if fields[0] != b"P6":
        raise ValueError("not a binary PPM file (%r)" % fields[0][:8])
    try:
        width, height, maximum = (int(field) for field in fields[1:])
    except ValueError:
        raise ValueError("PPM header has a field that is not a number")
    if maximum != 255 or width <= 0 or height <= 0:
        raise ValueError("PPM file of %dx%d with maximum %d: only 8-bit images are taken" % (width, height, maximum))
    position += 1  # the single blank after the header
    pixels = data[position:position + width * height * 3]
    if len(pixels) < width * height * 3:
        raise IncompleteImage("PPM pixels incomplete: %d of %d bytes" % (len(pixels), width * height * 3))
    return width, height, pixels


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def encode_png(width, height, pixels):
    """An RGB PNG file of width x height pixels (RGB bytes, rows top down).
    The rows go unfiltered: the screens are flat areas and one-colour rows,
    which the deflate stream compresses well as they are."""
    stride = width * 3
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += pixels[y * stride:(y + 1) * stride]
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (PNG_SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            _chunk(b"IEND", b""))


def ppm_to_png(data):
    return encode_png(*parse_ppm(data))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    """(width, height, RGB bytes) of an 8-bit RGB PNG file; ValueError for
    anything else or a damaged file."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG file")
    position, header, compressed = len(PNG_SIGNATURE), None, bytearray()
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        crc = data[position + 8 + length:position + 12 + length]
        if len(body) != length or len(crc) != 4 or struct.unpack(">I", crc)[0] != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise ValueError("PNG chunk %r is damaged" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        position += 12 + length
    if header is None:
        raise ValueError("PNG file without IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 2 or interlace != 0:
        raise ValueError("PNG file is not 8-bit RGB without interlace")
    raw = zlib.decompress(bytes(compressed))
    stride = width * 3
    if len(raw) != height * (stride + 1):
        raise ValueError("PNG pixel data has %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    pixels, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 0:
            pixels += row
            previous = row
            continue
        for i in range(stride):
            left = row[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                row[i] = (row[i] + _paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                raise ValueError("PNG row %d has filter %d" % (y, kind))
        pixels += row
        previous = row
    return width, height, bytes(pixels)
