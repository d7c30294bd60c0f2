"""The chunks on a Dask cluster: a local one started for the batch, or the one of a given scheduler."""

import contextlib
import logging
import math
import os
import sys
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
