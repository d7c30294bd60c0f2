#!/usr/bin/python3
"""The whole-slide benchmark: writes synthetic tiled BigTIFF slides (binary
nuclei whose count is known by construction) at each size and depth, times
Isletrix whole and in tiles beside scipy, OpenCV and a dask.array peer on
each (bench/whole_slide_peers.py), and prints a Markdown table of time, CPU
time and peak memory per gigapixel.

    whole_slide_table.py ISLETRIX-COUNT [--folder /tmp/slides] [--sizes 16384,32768,40000]
                         [--bits 8,16] [--tile 2048] [--memory-gb 20] [--isletrix-only]
                         [--recipe "--threshold auto --diameter 12 --split"]

--recipe: Isletrix alone, whole and in tiles with these options, on grey
nuclei (make_whole_slide.py without --binary); the two counts must agree.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--folder", default="/tmp/slides")
    parser.add_argument("--sizes", default="16384,32768,40000")
    parser.add_argument("--bits", default="8,16")
    parser.add_argument("--tile", type=int, default=2048)
    parser.add_argument("--memory-gb", type=float, default=20)
    parser.add_argument("--peers", default="scipy,opencv,dask")
    parser.add_argument("--recipe", metavar="OPTIONS", help="time the recipe's count on grey slides, Isletrix only")
    parser.add_argument("--isletrix-only", action="store_true",
                        help="time Isletrix again and keep the peers' figures of an earlier run")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    program = os.path.abspath(args.program)
    rows = []
    for size in args.sizes.split(","):
        for bits in args.bits.split(","):
            kind = "grey-" if args.recipe else ""
            slide = os.path.join(args.folder, "slide-%s%s-%sbit.tif" % (kind, size, bits))
            if not os.path.exists(slide):
                subprocess.run([sys.executable, os.path.join(HERE, "make_whole_slide.py"), slide, "--size", size,
                                "--bits", bits] + ([] if args.recipe else ["--binary"]), check=True,
                               stdout=subprocess.DEVNULL)
            options = " " + args.recipe if args.recipe else ""
            recipe = "".join(c if c.isalnum() else "-" for c in args.recipe or "")
            figures = slide + (".recipe%s.json" % recipe if args.recipe else ".isletrix.json" if args.isletrix_only
                               else ".json")
            subprocess.run([sys.executable, os.path.join(HERE, "whole_slide_peers.py"), slide,
                            "--peers", "" if args.isletrix_only or args.recipe else args.peers,
                            "--memory-gb", str(args.memory_gb), "--json", figures,
                            "--command", "Isletrix whole=%s {picture}%s" % (program, options),
                            "--command", "Isletrix tiled=%s {picture} --tile %d%s" % (program, args.tile, options)],
                           check=True)
            with open(figures) as f:
                row = json.load(f)
            if args.isletrix_only and os.path.exists(slide + ".json"):
                with open(slide + ".json") as f:
                    peers = [run for run in json.load(f)["runs"] if not run["name"].startswith("Isletrix")]
                row["runs"] = peers + row["runs"]
            rows.append(row)
    print()
    print("| Picture | Run | Cells | Time s/GP | CPU s/GP | Peak MB/GP | Peak MB |")
    print("|---|---|---|---|---|---|---|")
    for figures in rows:
        gp = figures["gigapixels"]
        picture = os.path.basename(figures["picture"])
        for run in figures["runs"]:
            if run["status"] != "ok":
                print("| %s | %s | %s | | | | |" % (picture, run["name"], run["status"]))
                continue
            counts = {other["count"] for other in figures["runs"] if other["status"] == "ok"}
            right = "" if figures["expected"] is None or run["count"] == figures["expected"] else " (wrong)"
            if figures["expected"] is None and len(counts) > 1:
                right = " (the counts differ)"
            print("| %s | %s | %s%s | %.2f | %.2f | %.0f | %.0f |" % (
                picture, run["name"], format(run["count"], ","), right, run["wall"] / gp, run["cpu"] / gp,
                run["rss"] / 2**20 / gp, run["rss"] / 2**20))


if __name__ == "__main__":
    main()
