#!/usr/bin/env python3
"""Draws the example animation "walker": a small figure on white, 40 x 40 pixels per frame.

Writes walker/q_k.bmp (24-bit BMP) and walker/liste.txt next to this script. Three actions for
the type "Low": 0 stands and breathes (3 frames), 1 walks (4 frames), 2 waves (3 frames).
Every frame's centre is the point between the feet. Standard library only; the output is the
same on every run.
"""

import math
import os
import struct

WIDTH = 40
HEIGHT = 40
CENTRE = (20, 38)

WHITE = (255, 255, 255)  # background (reduces to 0x7FFF)
OUTLINE = (48, 32, 40)   # dark but not black: black would be background too
SKIN = (240, 200, 160)
HAIR = (120, 72, 32)
SHIRT = (40, 96, 200)
TROUSERS = (72, 72, 96)
SHOES = (96, 48, 24)


class Canvas:
    def __init__(self):
        self.pixels = [[WHITE] * WIDTH for _ in range(HEIGHT)]

    def put(self, x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r + r:
                    self.put(x, y, colour)

    def limb(self, x0, y0, length, angle_degrees, thickness, colour, end_colour=None):
        """A straight limb from (x0, y0), angle 0 pointing down, positive angles to the right."""
        a = math.radians(angle_degrees)
        dx, dy = math.sin(a), math.cos(a)
        steps = length * 4
        for i in range(steps + 1):
            t = i / 4
            x = x0 + dx * t
            y = y0 + dy * t
            c = end_colour if end_colour and i > steps - 6 else colour
            for ox in range(thickness):
                self.put(int(round(x)) + ox, int(round(y)), c)

    def bmp(self):
        row_bytes = WIDTH * 3
        padding = (4 - row_bytes % 4) % 4
        image = bytearray()
        for y in range(HEIGHT - 1, -1, -1):  # bottom-up
            for r, g, b in self.pixels[y]:
                image += bytes((b, g, r))
            image += bytes(padding)
        header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(image), 2835, 2835, 0, 0)
        return header + info + bytes(image)


def figure(bob=0, left_leg=0, right_leg=0, left_arm=-15, right_arm=15):
    """The figure; `bob` lowers the upper body, legs and arms are angles in degrees."""
    c = Canvas()
    hip_y = 26
    c.limb(18, hip_y, 10, left_leg, 2, TROUSERS, SHOES)
    c.limb(21, hip_y, 10, right_leg, 2, TROUSERS, SHOES)
    c.rect(15, 15 + bob, 24, hip_y, SHIRT)
    c.rect(15, 15 + bob, 24, 15 + bob, OUTLINE)
    c.limb(13, 16 + bob, 9, left_arm, 2, SHIRT, SKIN)
    c.limb(25, 16 + bob, 9, right_arm, 2, SHIRT, SKIN)
    c.disc(20, 9 + bob, 5, SKIN)
    c.rect(16, 4 + bob, 24, 5 + bob, HAIR)
    c.put(18, 9 + bob, OUTLINE)
    c.put(22, 9 + bob, OUTLINE)
    c.rect(19, 12 + bob, 21, 12 + bob, OUTLINE)
    return c


ACTIONS = [
    [figure(bob=0), figure(bob=1), figure(bob=0)],
    [figure(left_leg=-25, right_leg=25, left_arm=-35, right_arm=5),
     figure(left_leg=-10, right_leg=10, left_arm=-20, right_arm=15),
     figure(left_leg=25, right_leg=-25, left_arm=-5, right_arm=35),
     figure(left_leg=10, right_leg=-10, left_arm=-15, right_arm=20)],
    [figure(right_arm=150), figure(right_arm=120), figure(right_arm=165)],
]


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "walker")
    os.makedirs(folder, exist_ok=True)
    lines = []
    for action, frames in enumerate(ACTIONS):
        for frame, canvas in enumerate(frames):
            with open(os.path.join(folder, f"{action}_{frame}.bmp"), "wb") as out:
                out.write(canvas.bmp())
            lines += [f"{action}:{frame}", f"x:{CENTRE[0]}", f"y:{CENTRE[1]}"]
    with open(os.path.join(folder, "liste.txt"), "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
