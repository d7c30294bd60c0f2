#!/usr/bin/python3
"""isletrix-batch on a Dask cluster already running, against the same pictures split by hand.

usage: bench/batch_overhead.py BUILD_CLI_DIR [PICTURES [RUNS]]

Makes PICTURES (default 2000) distinct 1024 x 1024 8-bit BMPs of blobs in a
temporary folder, starts `dask scheduler` and `dask worker --nworkers 2
--nthreads 1`, and times RUNS (default 5) rounds of, in turn:
  split by hand       two isletrix-count --csv runs side by side, each on half
                      the pictures
  isletrix-batch      isletrix-batch --scheduler ADDRESS on all of them
                      (default chunks), its CSV written to a file
  import distributed  /usr/bin/python3 -c 'import distributed', a fixed part
                      of isletrix-batch
then, apart, the start and stop of a local cluster: isletrix-batch --workers 2
on one picture, against isletrix-count on that picture. Everything made is
removed at the end.
"""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

SIDE = 1024


def make_pictures(folder, count):
    """Distinct pictures: a few smoothed noise fields, each shifted its own way."""
    rng = np.random.default_rng(2026)
    fields = []
    for _ in range(16):
        smooth = cv2.GaussianBlur(rng.random((SIDE, SIDE), dtype=np.float32), (0, 0), 6)
        fields.append(np.where(smooth > np.median(smooth) + 0.004, 255, 40).astype(np.uint8))
    names = []
    for i in range(count):
        picture = np.roll(fields[i % len(fields)], (int(rng.integers(SIDE)), int(rng.integers(SIDE))), (0, 1))
        name = os.path.join(folder, "p%05d.bmp" % i)
        cv2.imwrite(name, picture)
        names.append(name)
    return names


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(command):
    started = time.monotonic()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def alternate(runs, commands):
    """Seconds of each command over runs, taken in turn so that a load that comes and goes
    on the machine falls on all of them alike; one warm-up round first."""
    times = {name: [] for name, _ in commands}
    for round_ in range(runs + 1):
        for name, command in commands:
            seconds = timed(command)
            if round_:
                times[name].append(seconds)
    return times


def line(name, seconds):
    return "%-22s median %6.2f s  min %6.2f s  (%d runs)" % (name, statistics.median(seconds), min(seconds),
                                                             len(seconds))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli = os.path.abspath(sys.argv[1])
    count_program = os.path.join(cli, "isletrix-count")
    batch = os.path.join(cli, "isletrix-batch")
    pictures = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="isletrix-batch-bench-")
    servers = []
    try:
        started = time.monotonic()
        names = make_pictures(work, pictures)
        print("%d pictures of %d x %d made in %.1f s" % (pictures, SIDE, SIDE, time.monotonic() - started))
        half = len(names) // 2
        with open(os.path.join(work, "all.txt"), "w") as f:
            f.write("\n".join(names) + "\n")
        for part, chosen in (("half1", names[:half]), ("half2", names[half:])):
            with open(os.path.join(work, part + ".txt"), "w") as f:
                f.write("\n".join(chosen) + "\n")
        split = os.path.join(work, "split.sh")
        with open(split, "w") as f:
            f.write('cd "%s"\n"%s" --csv $(cat half1.txt) > half1.csv &\n"%s" --csv $(cat half2.txt) > half2.csv\n'
                    'wait\n' % (work, count_program, count_program))

        address = "tcp://127.0.0.1:%d" % free_port()
        logs = open(os.path.join(work, "cluster.log"), "w")
        env = dict(os.environ, PATH=cli + os.pathsep + os.environ["PATH"])
        servers.append(subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port",
                                         address.rsplit(":", 1)[1], "--no-dashboard"], stdout=logs, stderr=logs))
        time.sleep(2)
        servers.append(subprocess.Popen(["dask", "worker", address, "--nworkers", "2", "--nthreads", "1",
                                         "--no-dashboard"], stdout=logs, stderr=logs, env=env, cwd="/"))
        from distributed import Client
        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)

        out = os.path.join(work, "batch.csv")
        batch_command = "%s --scheduler %s --count-program %s --list %s/all.txt --out %s" % (
            batch, address, count_program, work, out)
        times = alternate(runs, [("split by hand", "bash " + split), ("isletrix-batch", batch_command),
                                 ("import distributed", "/usr/bin/python3 -c 'import distributed'")])
        # The same rows either way.
        with open(os.path.join(work, "half1.csv")) as a, open(os.path.join(work, "half2.csv")) as b, \
                open(out) as c:
            by_hand = a.read().splitlines() + b.read().splitlines()[1:]
            batched = [line[:-1] for line in c.read().splitlines()]  # without the empty error column
        assert by_hand[1:] == batched[1:], "the batch's rows differ from isletrix-count's"

        print()
        for name, seconds in times.items():
            print(line(name, seconds))
        split_time = statistics.median(times["split by hand"])
        batch_time = statistics.median(times["isletrix-batch"])
        print("overhead of isletrix-batch: %.2f s = %.1f %% (medians), %.1f %% (minima)"
              % (batch_time - split_time, 100 * (batch_time - split_time) / split_time,
                 100 * (min(times["isletrix-batch"]) / min(times["split by hand"]) - 1)))

        one = names[0]
        local = alternate(max(3, runs // 2), [
            ("count one", "%s --csv %s" % (count_program, one)),
            ("local cluster, one", "%s --workers 2 --count-program %s --out %s/one.csv %s"
             % (batch, count_program, work, one))])
        print()
        for name, seconds in local.items():
            print(line(name, seconds))
        print("a local cluster of 2 workers, started and stopped: %.2f s"
              % (statistics.median(local["local cluster, one"]) - statistics.median(local["count one"])))
    finally:
        for server in reversed(servers):
            server.terminate()
            try:
                server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
