#!/usr/bin/env python3
"""Holds a target folder's lock as a running installer does (flock on the
folder itself), for SECONDS, then writes the time it let go to STAMP.
Returns as soon as the lock is held; a child of its own keeps it.

Usage: hold_lock.py FOLDER SECONDS STAMP
"""

import fcntl
import os
import sys
import time


def main():
    folder, seconds, stamp = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(descriptor, fcntl.LOCK_EX)
    if os.fork() > 0:
        return 0  # the child shares the lock and keeps it
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for stream in (0, 1, 2):
        os.dup2(null, stream)
    time.sleep(seconds)
    with open(stamp + ".part", "w") as out:
        out.write(repr(time.time()))
    os.rename(stamp + ".part", stamp)
    fcntl.flock(descriptor, fcntl.LOCK_UN)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
