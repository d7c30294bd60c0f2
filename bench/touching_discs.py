#!/usr/bin/python3
"""Pictures of touching discs with a known number of discs, for the split.

Each picture holds clusters of 1 to 7 discs (radius RADII) on black: in a
cluster every disc after the first overlaps one earlier disc so that the
neck between them (the width of their overlap's chord) is NECKS of the
smaller diameter; discs of different clusters, and discs of one cluster that
are not joined on purpose, keep at least GAP pixels apart.

usage: touching_discs.py OUT_DIR COUNT [SEED]   writes disc_NNN.bmp and truth.csv
"""

import math

from picture_set import disc_mask, write_set

WIDTH, HEIGHT = 400, 300
RADII = (8, 22)
NECKS = (0.10, 0.45)
CLUSTER_SIZES = (1, 2, 2, 3, 3, 4, 5, 6, 7)
GAP = 3


def centre_distance(r1, r2, neck):
    """Distance between centres whose overlap chord is `neck` wide."""
    half = neck / 2
    return math.sqrt(r1 * r1 - half * half) + math.sqrt(r2 * r2 - half * half)


def fits(x, y, r, discs, joined_to=None):
    if x - r < 2 or y - r < 2 or x + r > WIDTH - 3 or y + r > HEIGHT - 3:
        return False
    for i, (ox, oy, orad) in enumerate(discs):
        if i == joined_to:
            continue
        if math.hypot(x - ox, y - oy) < r + orad + GAP:
            return False
    return True


def picture(random):
    discs = []
    clusters = 0
    for _ in range(400):
        if len(discs) >= 40:
            break
        size = random.choice(CLUSTER_SIZES)
        r = random.uniform(*RADII)
        x, y = random.uniform(0, WIDTH), random.uniform(0, HEIGHT)
        if not fits(x, y, r, discs):
            continue
        cluster = [len(discs)]
        discs.append((x, y, r))
        for _ in range(60):
            if len(cluster) >= size:
                break
            base = random.choice(cluster)
            bx, by, br = discs[base]
            r2 = random.uniform(*RADII)
            neck = random.uniform(*NECKS) * 2 * min(br, r2)
            d = centre_distance(br, r2, neck)
            angle = random.uniform(0, 2 * math.pi)
            x2, y2 = bx + d * math.cos(angle), by + d * math.sin(angle)
            if fits(x2, y2, r2, discs, joined_to=base):
                cluster.append(len(discs))
                discs.append((x2, y2, r2))
        clusters += 1
    return disc_mask(discs, WIDTH, HEIGHT), len(discs)


if __name__ == "__main__":
    write_set(picture, "disc", "discs")
