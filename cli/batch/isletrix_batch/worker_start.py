"""Loaded by each worker process of a local cluster as it starts.

A Ctrl+C on the terminal reaches every process of its group, but the
workers are the batch's to close, in order: they ignore it.
"""

import signal

signal.signal(signal.SIGINT, signal.SIG_IGN)
