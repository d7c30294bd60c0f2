"""Loaded by each worker process of a local cluster as it starts.

A Ctrl+C on the terminal reaches every process of its group, but the
workers are the batch's to close, in order: they ignore it.
"""

import logging
import signal

signal.signal(signal.SIGINT, signal.SIG_IGN)


class _ForgottenAtClose(logging.Filter):
    """As the batch closes its cluster, the scheduler forgets each worker a moment before the worker
    is told to close, and a heartbeat sent in between is answered that the scheduler does not know
    it (Dask issue 6961). The worker logs that as an error although nothing went wrong: on a busy
    machine, now and then a batch that counted everything printed it."""

    def filter(self, record):
        return not record.getMessage().startswith("Scheduler was unaware of this worker")


logging.getLogger("distributed.worker").addFilter(_ForgottenAtClose())
