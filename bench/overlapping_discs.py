#!/usr/bin/python3
"""Pictures of overlapping discs of unequal size, with a known number of discs.

Each 400 x 300 picture holds up to 40 white discs on black (radius RADII,
drawn independently per disc) in clusters of 1 to 7. Each new disc of a
cluster overlaps an earlier one of it by OVERLAPS of the smaller radius (the
depth r1 + r2 - distance), so necks are often wide and a small disc may sit
largely inside the distance field of a big one. A new disc may overlap other
discs of its cluster too, but no two centres come closer than CLOSEST of the
larger radius; discs of different clusters keep at least GAP pixels apart.

usage: overlapping_discs.py OUT_DIR COUNT [SEED]   writes disc_NNN.bmp and truth.csv
"""

import math

from picture_set import disc_mask, write_set

WIDTH, HEIGHT = 400, 300
MOST_DISCS = 40
RADII = (8, 22)
OVERLAPS = (0.10, 0.45)
CLUSTER_SIZES = (1, 2, 3, 4, 5, 6, 7)
CLOSEST = 0.8
GAP = 3


def inside_picture(x, y, r):
    return x - r >= 2 and y - r >= 2 and x + r <= WIDTH - 3 and y + r <= HEIGHT - 3


def clear_of(x, y, r, discs, cluster_of, cluster):
    for i, (ox, oy, orad) in enumerate(discs):
        d = math.hypot(x - ox, y - oy)
        if cluster_of[i] == cluster:
            if d < CLOSEST * max(r, orad):
                return False
        elif d < r + orad + GAP:
            return False
    return True


def picture(random):
    discs, cluster_of = [], []
    clusters = 0
    for _ in range(400):
        if len(discs) >= MOST_DISCS:
            break
        size = int(random.choice(CLUSTER_SIZES))
        r = random.uniform(*RADII)
        x, y = random.uniform(0, WIDTH), random.uniform(0, HEIGHT)
        if not inside_picture(x, y, r) or not clear_of(x, y, r, discs, cluster_of, None):
            continue
        members = [len(discs)]
        discs.append((x, y, r))
        cluster_of.append(clusters)
        for _ in range(80):
            if len(members) >= size or len(discs) >= MOST_DISCS:
                break
            bx, by, br = discs[int(random.choice(members))]
            r2 = random.uniform(*RADII)
            depth = random.uniform(*OVERLAPS) * min(br, r2)
            d = br + r2 - depth
            angle = random.uniform(0, 2 * math.pi)
            x2, y2 = bx + d * math.cos(angle), by + d * math.sin(angle)
            if inside_picture(x2, y2, r2) and clear_of(x2, y2, r2, discs, cluster_of, clusters):
                members.append(len(discs))
                discs.append((x2, y2, r2))
                cluster_of.append(clusters)
        clusters += 1
    return disc_mask(discs, WIDTH, HEIGHT), len(discs)


if __name__ == "__main__":
    write_set(picture, "disc", "discs")
