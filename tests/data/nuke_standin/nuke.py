"""Stand-in for the host application's `nuke` module, for running init.py in tests.

The major version comes from the environment variable TWK_NUKE_VERSION_MAJOR.
Every call is reported on standard output as one line: the call's name and the
hexadecimal UTF-8 bytes of its argument, so any text survives the trip.
"""

import os
import sys

NUKE_VERSION_MAJOR = int(os.environ.get("TWK_NUKE_VERSION_MAJOR", "13"))


def _report(call, text):
    if not isinstance(text, str):
        raise TypeError(f"{call} expects a str, got {type(text).__name__}")
    sys.stdout.write(f"{call} {text.encode('utf-8').hex()}\n")


def pluginAddPath(path):
    _report("pluginAddPath", path)


def tprint(text):
    _report("tprint", text)
