"""The chunks on a Dask cluster: a local one started for the batch, or the one of a given scheduler."""

import contextlib
import logging
import math
import os
import sys
import tempfile
import uuid

import cloudpickle

from . import chunk

# Each worker gets several chunks, so that the last ones finish close
# together; a chunk stays short enough that one run again after its worker
# died costs little, and its command line stays far below the system's limit.
CHUNKS_PER_WORKER = 4
LARGEST_CHUNK = 250
# A task that raised (the program could not be started for want of
# resources) runs again this many times. A worker that dies mid-chunk is
# another matter: Dask gives its chunk to another worker by itself, up to
# distributed.scheduler.allowed-failures times.
RETRIES = 2


class ClusterError(Exception):
    """The cluster could not be started or reached."""


class CountRefused(Exception):
    """isletrix-count refused the options: bad usage."""


def chunk_size(pictures, workers):
    return max(1, min(LARGEST_CHUNK, math.ceil(pictures / (max(1, workers) * CHUNKS_PER_WORKER))))


@contextlib.contextmanager
def connect(scheduler, workers):
    """A Dask client on the scheduler, or on a local cluster of worker processes closed at the end."""
    import dask
    from distributed import Client, LocalCluster

    # Workers elsewhere need not have this package: the task goes with its code.
    cloudpickle.register_pickle_by_value(chunk)
    cluster = client = None
    try:
        try:
            if scheduler is None:
                # Its workers log their errors only, from the start.
                os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")
                # No sampling profiler in its processes (the nannies pass this
                # on to the workers): it calls sys._current_frames every 10 ms
                # from two threads, which on a Python without the fix for
                # CPython issue 106883 now and then deadlocks the worker for
                # good, and the batch waits on it forever.
                dask.config.set({"distributed.worker.profile.enabled": False})
                # The scheduler serves HTTP in any case: on a free port of this
                # machine alone, not on 8787, which another cluster may hold.
                cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                       silence_logs=logging.ERROR,
                                       preload=["isletrix_batch.worker_start"])
                client = Client(cluster)
            else:
                client = Client(scheduler, timeout=30)
        except (OSError, TimeoutError, ValueError) as error:  # ValueError: an address Dask cannot parse
            raise ClusterError("cannot %s: %s" % (
                "start a local cluster" if scheduler is None else "reach the scheduler " + scheduler,
                error)) from None
        yield client
    finally:
        # Closing the client drops its tasks; closing the local cluster ends its workers.
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()


def workers_of(client):
    return sum(client.nthreads().values())


def _progress(total):
    if not sys.stderr.isatty():
        return contextlib.nullcontext(None)
    try:
        from tqdm import tqdm
    except ImportError:
        return contextlib.nullcontext(None)
    return tqdm(total=total, unit="picture", file=sys.stderr, leave=False)


def _failure(outcome):
    """The error of a chunk whose task failed as a whole."""
    # An erred task comes back as (type, exception, traceback).
    error = outcome[1] if isinstance(outcome, tuple) and len(outcome) == 3 else outcome
    if type(error).__name__ == "KilledWorker":
        return "not counted: each worker that took it died, as many times as the scheduler allows"
    return "not counted: %s: %s" % (type(error).__name__, error)


def count(client, program, options, pictures, size):
    """The (fields, error) results of pictures, in their order, counted in chunks of size; the notes
    isletrix-count gave on pictures counted on their first channel, z plane or time point unasked; and
    whether a picture lacked the plane asked for."""
    from distributed import as_completed

    parts = [pictures[i:i + size] for i in range(0, len(pictures), size)]
    run = uuid.uuid4().hex  # keys of this batch alone on a shared scheduler
    keys = ["isletrix-count-%s-%d" % (run, i) for i in range(len(parts))]
    # One message to the scheduler for all chunks, and their results
    # gathered as they come, not asked for one by one.
    futures = client.map(chunk.count_chunk, [program] * len(parts), [options] * len(parts), parts, key=keys,
                         retries=RETRIES, pure=False)
    place = {key: i for i, key in enumerate(keys)}
    results = [None] * len(parts)
    notes = [[] for _ in parts]
    lacked_plane = False
    try:
        with _progress(len(pictures)) as bar:
            for future, outcome in as_completed(futures, with_results=True, raise_errors=False):
                i = place[future.key]
                if future.status == "finished":
                    results[i], refusal, notes[i], lacked = outcome
                    lacked_plane = lacked_plane or lacked
                else:
                    results[i], refusal = [(None, _failure(outcome))] * len(parts[i]), None
                if refusal is not None:
                    raise CountRefused(refusal)
                future.release()
                if bar is not None:
                    bar.update(len(parts[i]))
    finally:
        client.cancel([f for f in futures if not f.done()])
    return [result for part in results for result in part], [note for part in notes for note in part], lacked_plane


# A picture counted in tiles is cut into runs of tile rows, enough of them
# that every worker has a few even for a single picture.
RUNS_PER_WORKER = 3


def runs_of(rows, runs):
    """rows tile rows cut into at most runs runs of near-equal length: (first, rows) each."""
    runs = max(1, min(rows, runs))
    cuts = [rows * i // runs for i in range(runs + 1)]
    return [(cuts[i], cuts[i + 1] - cuts[i]) for i in range(runs)]


def _automatic(options):
    """Whether the options ask for an automatic threshold: a level or a method's."""
    if "--threshold" not in options:
        return False
    return not options[options.index("--threshold") + 1].isdigit()


def _join(program, options, picture, parts):
    """The picture's (fields, error) of its runs' counts, joined here by program; with its notes and
    whether it lacked the plane asked for."""
    with tempfile.TemporaryDirectory(prefix="isletrix-batch-") as folder:
        names = []
        for run, data in enumerate(parts):
            names.append(os.path.join(folder, "%d.part" % run))
            with open(names[-1], "wb") as f:
                f.write(data)
        results, refusal, notes, lacked = chunk.count_chunk(program, options + ["--tile-join", *names], [picture])
    if refusal is not None:
        raise CountRefused(refusal)
    return results[0], notes, lacked


class _Tiled:
    """One picture counted in tiles: its tasks in flight and the summaries come back."""

    def __init__(self, picture):
        self.picture = picture
        self.futures = {}     # key: future, of the tasks not yet back
        self.runs = []
        self.histograms = {}  # run: bytes
        self.parts = {}       # run: bytes
        self.result = None    # (fields, error) once known


def count_tiled(client, program, joiner, options, pictures, workers):
    """As count, each picture counted in tiles (options hold --tile N): its tile rows read, then under an
    automatic threshold a task for each run's histogram, then one for each run's count; the runs' counts
    come back here, where joiner joins them into the picture's row."""
    from distributed import as_completed

    run = uuid.uuid4().hex
    automatic = _automatic(options)
    runs_each = max(1, math.ceil(max(1, workers) * RUNS_PER_WORKER / len(pictures)))
    tiled = [_Tiled(picture) for picture in pictures]
    place = {}
    lacked_plane = False
    notes = [[] for _ in pictures]
    flowing = as_completed([], with_results=True, raise_errors=False)

    def submit(i, step, n, task, *args):
        key = "isletrix-tile-%s-%s-%d-%d" % (step, run, i, n)
        future = client.submit(task, program, options, pictures[i], *args, key=key, retries=RETRIES, pure=False)
        place[key] = (i, step, n)
        tiled[i].futures[key] = future
        flowing.add(future)

    def counts(i, levels):
        for r, (first, rows) in enumerate(tiled[i].runs):
            submit(i, "count", r, chunk.tile_count, first, rows, levels)

    for i in range(len(pictures)):
        submit(i, "rows", 0, chunk.tile_rows)
    try:
        with _progress(len(pictures)) as bar:
            for future, outcome in flowing:
                i, step, n = place.pop(future.key)
                picture = tiled[i]
                picture.futures.pop(future.key, None)
                if picture.result is not None:
                    continue  # the picture failed already
                if future.status != "finished":
                    picture.result = (None, _failure(outcome))
                else:
                    data, error, refusal, lacked = outcome
                    if refusal is not None:
                        raise CountRefused(refusal)
                    lacked_plane = lacked_plane or lacked
                    if error is not None:
                        picture.result = (None, error)
                    elif step == "rows":
                        picture.runs = runs_of(data, runs_each)
                        if automatic:
                            for r, (first, rows) in enumerate(picture.runs):
                                submit(i, "histogram", r, chunk.tile_histogram, first, rows)
                        else:
                            counts(i, None)
                    elif step == "histogram":
                        picture.histograms[n] = data
                        if len(picture.histograms) == len(picture.runs):
                            levels = chunk.sum_histograms(picture.histograms.values())
                            picture.histograms = {}
                            counts(i, levels)
                    else:
                        picture.parts[n] = data
                        if len(picture.parts) == len(picture.runs):
                            parts = [picture.parts[r] for r in range(len(picture.runs))]
                            picture.parts = {}
                            picture.result, notes[i], lacked = _join(joiner, options, picture.picture, parts)
                            lacked_plane = lacked_plane or lacked
                future.release()
                if picture.result is not None:
                    # A failed picture's other tasks are of no use now.
                    client.cancel(list(picture.futures.values()))
                    picture.futures = {}
                    if bar is not None:
                        bar.update(1)
    finally:
        client.cancel([f for picture in tiled for f in picture.futures.values()])
    return [picture.result for picture in tiled], [note for part in notes for note in part], lacked_plane
