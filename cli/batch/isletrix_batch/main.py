"""isletrix-batch's entry: arguments, the cluster, the count, the CSV, the exit status."""

import contextlib
import os
import signal
import sys

from . import arguments, cluster, output

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM)


class Stopped(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


class _Stops:
    """Ctrl+C (or SIGTERM) stops the batch, but never while a cluster is being started or closed:
    there it waits for the end of that step, so no worker process is left behind."""

    def __init__(self):
        self.holding = 0
        self.pending = None

    def __call__(self, signum, _frame):
        if self.holding:
            self.pending = self.pending or signum
        else:
            raise Stopped(signum)

    @contextlib.contextmanager
    def held(self):
        self.holding += 1
        try:
            yield
        finally:
            self.holding -= 1
        if not self.holding and self.pending:
            raise Stopped(self.pending)


def _say(message):
    print("isletrix-batch: " + message, file=sys.stderr)


def _default_program(local):
    """The isletrix-count beside this program for a local cluster, else the one on the workers' PATH."""
    beside = os.path.join(os.path.dirname(os.path.realpath(sys.argv[0])), "isletrix-count")
    return beside if local and os.access(beside, os.X_OK) else "isletrix-count"


@contextlib.contextmanager
def _held_client(stops, scheduler, workers):
    """cluster.connect with its start and its end sheltered from Ctrl+C."""
    connection = cluster.connect(scheduler, workers)
    started = False
    try:
        with stops.held():
            client = connection.__enter__()
            started = True
        yield client
    finally:
        if started:
            with stops.held():
                connection.__exit__(None, None, None)


def main(argv):
    stops = _Stops()
    for signum in STOP_SIGNALS:
        signal.signal(signum, stops)
    try:
        try:
            args = arguments.parse(argv)
        except arguments.Usage as error:
            _say(str(error))
            return 2
        program = args.count_program or _default_program(args.scheduler is None)
        try:
            output.check_target(args.out)
            with _held_client(stops, args.scheduler, args.workers or os.cpu_count() or 1) as client:
                workers = cluster.workers_of(client)
                if not workers:
                    _say("the scheduler has no workers yet: waiting for some")
                if args.tile is not None:
                    # The runs' counts are joined here, by the same version as the workers run.
                    joiner = args.count_program or _default_program(True)
                    results, notes, lacked_plane = cluster.count_tiled(
                        client, program, joiner, args.options + ["--tile", str(args.tile)], args.pictures, workers)
                else:
                    size = args.chunk or cluster.chunk_size(len(args.pictures), workers)
                    results, notes, lacked_plane = cluster.count(client, program, args.options, args.pictures,
                                                                 size)
            for note in notes:
                _say(note)
            text = output.csv_text(args.pictures, results, args.options)
            with stops.held():
                output.write(text, args.out)
        except cluster.CountRefused as error:
            _say(error.args[0])
            return 2
        except (cluster.ClusterError, output.OutputError) as error:
            _say(str(error))
            return 1
        if lacked_plane:
            return 2  # as isletrix-count --csv: a picture without the channel, z plane or time point asked for
        return 0 if all(not error for _fields, error in results) else 1
    except (Stopped, KeyboardInterrupt) as stop:
        signum = stop.signum if isinstance(stop, Stopped) else signal.SIGINT
        _say("stopped; nothing written")
        return 128 + signum
