#!/usr/bin/python3
"""Writes a ZIP archive that depends on nothing but its inputs.

Usage: write-release-zip.py OUT EPOCH NAME=PATH...

Entries come in the order given; a PATH that is a folder adds the folder and
everything below it under NAME/, names sorted. Every entry carries the date
of EPOCH (seconds since 1970, read as UTC, 1980 at the earliest), MS-DOS as
its host, the plain file or folder attribute and no extra fields, and is
compressed at one fixed level, so the same inputs give the same bytes
whatever the clock, the time zone, the umask or the order a folder lists.
"""

import os
import sys
import time
import zipfile

DOS_DIRECTORY = 0x10
UNIX_HOST = 3
FILE_MODE = 0o100644 << 16
FOLDER_MODE = (0o040755 << 16) | DOS_DIRECTORY
EARLIEST = 315532800  # 1980-01-01T00:00:00Z, the first time ZIP can store


def entry(name, date_time, is_dir):
    info = zipfile.ZipInfo(name + ("/" if is_dir else ""), date_time)
    info.create_system = UNIX_HOST
    info.external_attr = FOLDER_MODE if is_dir else FILE_MODE
    info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
    return info


def add_tree(archive, name, path, date_time):
    archive.writestr(entry(name, date_time, True), b"")
    for child in sorted(os.listdir(path)):
        child_path = os.path.join(path, child)
        if os.path.islink(child_path):
            raise SystemExit(f"write-release-zip: a link cannot be packed: {child_path}")
        if os.path.isdir(child_path):
            add_tree(archive, f"{name}/{child}", child_path, date_time)
        else:
            add_file(archive, f"{name}/{child}", child_path, date_time)


def add_file(archive, name, path, date_time):
    with open(path, "rb") as source:
        archive.writestr(entry(name, date_time, False), source.read(), compresslevel=9)


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__.split("\n\n")[1])
    out, epoch, members = argv[1], int(argv[2]), argv[3:]
    date_time = time.gmtime(max(epoch, EARLIEST))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for member in members:
            name, separator, path = member.partition("=")
            if not separator or not name:
                raise SystemExit(f"write-release-zip: NAME=PATH expected: {member}")
            if os.path.isdir(path):
                add_tree(archive, name, path, date_time)
            else:
                add_file(archive, name, path, date_time)


if __name__ == "__main__":
    main(sys.argv)
