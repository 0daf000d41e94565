#!/usr/bin/env python3
"""Draw the two built-in pictures of PasswordPromptDxe from simple shapes.

    UsersImage.bmp        124 x 105: three people (green, blue, orange)
    FingerprintImage.bmp  154 x  76: an Enter key and a fingerprint on a pad

Every shape is a signed distance field (negative inside, in pixels); a pixel's
coverage is taken from the distance at its centre, which gives one pixel of
anti-aliasing on every edge. Only the Python standard library is used and no
randomness is involved, so the output is the same on every run; the BMP files
are committed and embedded by the build.

    draw_pictures.py            write both files next to this script
    draw_pictures.py --out DIR  write them into DIR
    draw_pictures.py --check    fail if the committed files differ from a fresh
                                drawing (the generator was changed but not run)
"""

import argparse
import math
import os
import struct
import sys

WHITE = (255, 255, 255)


# ---------------------------------------------------------------- distances

def length(x, y):
    return math.sqrt(x * x + y * y)


def circle(cx, cy, r):
    return lambda x, y: length(x - cx, y - cy) - r


def rounded_box(left, top, right, bottom, radii):
    """Box with corner radii (top-left, top-right, bottom-right, bottom-left)."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hw, hh = (right - left) / 2, (bottom - top) / 2

    def sdf(x, y):
        px, py = x - cx, y - cy
        if py < 0:
            r = radii[0] if px < 0 else radii[1]
        else:
            r = radii[3] if px < 0 else radii[2]
        qx, qy = abs(px) - hw + r, abs(py) - hh + r
        return min(max(qx, qy), 0.0) + length(max(qx, 0.0), max(qy, 0.0)) - r
    return sdf


def ellipse(cx, cy, a, b):
    # Close to the true distance near the outline, which is all coverage needs.
    def sdf(x, y):
        px, py = (x - cx) / a, (y - cy) / b
        k0 = length(px, py)
        k1 = length(px / a, py / b)
        if k1 == 0.0:
            return -min(a, b)
        return k0 * (k0 - 1.0) / k1
    return sdf


def polygon(points):
    """Signed distance to a simple polygon given by its corners."""
    def sdf(x, y):
        best = float("inf")
        inside = False
        count = len(points)
        for i in range(count):
            ax, ay = points[i]
            bx, by = points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, length(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return sdf


def segment_distance(ax, ay, bx, by):
    ex, ey = bx - ax, by - ay
    span = ex * ex + ey * ey

    def dist(x, y):
        wx, wy = x - ax, y - ay
        t = 0.0 if span == 0.0 else max(0.0, min(1.0, (wx * ex + wy * ey) / span))
        return length(wx - ex * t, wy - ey * t)
    return dist


def arc_distance(cx, cy, r, start, end):
    """Distance to an arc; angles in radians, counter-clockwise on screen
    (0 = right, pi/2 = up), with start <= end inside (-pi, pi]."""
    ends = [(cx + r * math.cos(a), cy - r * math.sin(a)) for a in (start, end)]

    def dist(x, y):
        angle = math.atan2(cy - y, x - cx)
        if start <= angle <= end:
            return abs(length(x - cx, y - cy) - r)
        return min(length(x - ex, y - ey) for ex, ey in ends)
    return dist


def stroke(pieces, width):
    """A line of the given width with round caps along a set of pieces."""
    half = width / 2
    return lambda x, y: min(piece(x, y) for piece in pieces) - half


def union(*shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def grow(shape, amount):
    return lambda x, y: shape(x, y) - amount


def moved(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


# ------------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, width, height, ground):
        self.width, self.height = width, height
        self.pixels = [[list(map(float, ground)) for _ in range(width)] for _ in range(height)]

    def fill(self, shape, colour):
        """Paint a shape; colour is an (r, g, b) tuple or a function of (x, y)."""
        for row in range(self.height):
            y = row + 0.5
            line = self.pixels[row]
            for col in range(self.width):
                x = col + 0.5
                cover = 0.5 - shape(x, y)
                if cover <= 0.0:
                    continue
                cover = min(cover, 1.0)
                paint = colour(x, y) if callable(colour) else colour
                pixel = line[col]
                for c in range(3):
                    pixel[c] += (paint[c] - pixel[c]) * cover

    def rgb_rows(self):
        return [[tuple(max(0, min(255, int(v + 0.5))) for v in p) for p in line] for line in self.pixels]


def vertical_gradient(top, bottom, y0, y1):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return colour


# ------------------------------------------------------------------ UsersImage

GREEN = (67, 160, 71)
BLUE = (30, 136, 229)
ORANGE = (251, 140, 0)
SHADOW = (232, 236, 239)


def person(cx, head_y, head_r, body_top, body_bottom, body_half_width):
    """Head and shoulders, with a white gap where the neck would be."""
    head = circle(cx, head_y, head_r)
    shoulders = rounded_box(cx - body_half_width, body_top, cx + body_half_width, body_bottom,
                            (body_half_width * 0.8, body_half_width * 0.8, 3.0, 3.0))
    return union(head, subtract(shoulders, grow(head, 3.0)))


def draw_users():
    canvas = Canvas(124, 105, WHITE)
    canvas.fill(ellipse(62, 96.5, 55, 4.5), SHADOW)

    left = person(29, 38, 12, 55, 95, 22)
    right = person(95, 38, 12, 55, 95, 22)
    middle = person(62, 32, 15.5, 52, 95, 28)

    canvas.fill(left, GREEN)
    canvas.fill(right, ORANGE)
    # A white rim where the middle figure overlaps the two behind it.
    behind = union(left, right)
    canvas.fill(lambda x, y: max(grow(middle, 3.0)(x, y), behind(x, y)), WHITE)
    canvas.fill(middle, BLUE)
    return canvas


# ------------------------------------------------------------ FingerprintImage

KEY_SIDE = (144, 164, 174)
KEY_TOP = (250, 251, 252)
KEY_TOP_LOW = (225, 231, 235)
KEY_SYMBOL = (84, 110, 122)
PAD_FRAME = (96, 125, 139)
PAD_FACE = (236, 240, 243)
PAD_FACE_LOW = (214, 222, 228)
RIDGE = (33, 47, 60)


def draw_enter_key(canvas):
    # The tall, inverted-L Enter key: a wide top row and a narrower stem.
    body = union(rounded_box(8, 8, 66, 36, (7, 7, 7, 7)),
                 rounded_box(26, 8, 66, 68, (7, 7, 7, 7)))
    face = moved(grow(body, -4.0), 0, -2.5)

    canvas.fill(moved(body, 0, 1.5), (216, 222, 226))  # soft drop shadow
    canvas.fill(body, KEY_SIDE)
    canvas.fill(face, vertical_gradient(KEY_TOP, KEY_TOP_LOW, 10, 60))

    # The return arrow: down from the top right, then left to the arrow head.
    line = stroke([segment_distance(52, 19, 52, 44), segment_distance(52, 44, 38, 44)], 4.0)
    head = polygon([(30, 44), (40, 36.5), (40, 51.5)])
    canvas.fill(union(line, grow(head, 0.6)), KEY_SYMBOL)


def fingerprint_ridges(cx, cy):
    """Nested loops open at the bottom, their ends following the finger's
    lower edge, with a few breaks so the pattern reads as skin, not a target."""
    spacing = 4.5
    lower_reach, lower_half_width = 27.0, 28.0
    # (gaps on the top arc as angle ranges, left side end, right side end);
    # a side end of None runs the ridge down to the finger's lower edge.
    layout = [
        ((), None, None),
        ((), None, 0.72),
        (((2.05, 2.45),), None, None),
        (((0.55, 0.85),), 0.62, None),
        ((), None, None),
        (((2.55, 2.85),), None, 0.55),
        (((0.95, 1.35),), 0.0, None),
    ]
    pieces = []
    for index, (gaps, left_end, right_end) in enumerate(layout):
        r = 2.0 + index * spacing
        edges = [0.0]
        for start, end in gaps:
            edges += [start, end]
        edges.append(math.pi)
        for start, end in zip(edges[0::2], edges[1::2]):
            pieces.append(arc_distance(cx, cy, r, start, end))
        reach = lower_reach * math.sqrt(max(0.0, 1.0 - (r / lower_half_width) ** 2))
        for side, fraction in ((-1, left_end), (1, right_end)):
            length_down = reach * (1.0 if fraction is None else fraction)
            if length_down > 0.5:
                x = cx + side * r
                pieces.append(segment_distance(x, cy, x, cy + length_down))
    return stroke(pieces, 2.1)


def draw_fingerprint_pad(canvas):
    pad = rounded_box(83, 4, 151, 72, (10, 10, 10, 10))
    canvas.fill(moved(pad, 0, 1.5), (216, 222, 226))
    canvas.fill(pad, PAD_FRAME)
    canvas.fill(grow(pad, -3.0), vertical_gradient(PAD_FACE, PAD_FACE_LOW, 7, 69))
    canvas.fill(fingerprint_ridges(117, 37), RIDGE)


def draw_fingerprint():
    canvas = Canvas(154, 76, WHITE)
    draw_enter_key(canvas)
    draw_fingerprint_pad(canvas)
    return canvas


# ------------------------------------------------------------------- BMP file

FILE_HEADER_SIZE = 14
INFO_HEADER_SIZE = 40
PIXELS_PER_METRE = 2834  # 72 dots per inch


def bmp_bytes(canvas):
    """Uncompressed 24-bit bottom-up BMP, rows padded to 4 bytes with zeros."""
    row_bytes = (canvas.width * 3 + 3) & ~3
    image_size = row_bytes * canvas.height
    offset = FILE_HEADER_SIZE + INFO_HEADER_SIZE
    out = bytearray()
    out += struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    out += struct.pack("<IiiHHIIiiII", INFO_HEADER_SIZE, canvas.width, canvas.height, 1, 24, 0,
                       image_size, PIXELS_PER_METRE, PIXELS_PER_METRE, 0, 0)
    for line in reversed(canvas.rgb_rows()):
        row = bytearray()
        for r, g, b in line:
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        out += row
    return bytes(out)


PICTURES = [
    # name, drawing, width, height, file size
    ("UsersImage", draw_users, 124, 105, 39114),
    ("FingerprintImage", draw_fingerprint, 154, 76, 35318),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    stale = []
    for name, draw, width, height, file_size in PICTURES:
        canvas = draw()
        assert (canvas.width, canvas.height) == (width, height), name
        data = bmp_bytes(canvas)
        assert len(data) == file_size, f"{name}: {len(data)} bytes, expected {file_size}"
        path = os.path.join(args.out, name + ".bmp")
        if args.check:
            with open(path, "rb") as committed:
                if committed.read() != data:
                    stale.append(path)
            continue
        with open(path, "wb") as bmp:
            bmp.write(data)
    if stale:
        print("out of date, run draw_pictures.py: " + " ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
