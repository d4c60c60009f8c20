"""Second opinion on plug-in archives, from Python's zipfile.

  zip_oracle.py archives FOLDER ZIP...  what unpacking each ZIP entry by entry
                                        must leave in its folder FOLDER
  zip_oracle.py trees DIR...            the same listing for folders on disk

Each listing starts with a line "== " and the path it is for, then one line per path, sorted: a JSON string, a tab, "dir" or the SHA-256 of the
file. Lines starting with "!" say why an archive cannot be unpacked whole:
"!unreadable" (damaged, encrypted, unknown to Python), "!conflict" (a file
and a folder at one path), "!method" (neither stored nor deflated), "!control"
(a name holding a control character, which the installer refuses), "!windows"
(a name Windows cannot hold, which the installer refuses on Windows).
"""
import hashlib
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

def decode_name(info):
    # UTF-8 when flagged, else Python's cp437 codec: 0x00-0x7F as ASCII.
    return info.orig_filename


def has_control(name):
    return any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in name)


WINDOWS_DEVICE = re.compile(r"(con|prn|aux|nul|conin\$|conout\$|(com|lpt)[1-9\u00b9\u00b2\u00b3]) *",
                            re.IGNORECASE)


def windows_cannot_hold(name):
    # < > : " | ? *, a dot or space at the end, or a device name before any dot.
    for part in re.split(r"[/\\]", name):
        if part in ("", ".", ".."):
            continue
        if (re.search(r'[<>:"|?*]', part) or part.endswith((".", " "))
                or WINDOWS_DEVICE.fullmatch(part.split(".")[0])):
            return True
    return False


def raw_data(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_len, extra_len = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return f.read(info.compress_size)


def entry_digest(path, archive, info):
    """SHA-256 of the entry's bytes; raises when they cannot be had intact."""
    if info.flag_bits & 0x1:
        raise ValueError("encrypted")
    if info.compress_type == 95:  # xz
        data = lzma.decompress(raw_data(path, info))
    elif info.compress_type == 93 and shutil.which("zstd"):
        data = subprocess.run(["zstd", "-dc"], input=raw_data(path, info), check=True,
                              capture_output=True).stdout
    else:
        digest = hashlib.sha256()
        with archive.open(info) as entry:
            while chunk := entry.read(1 << 20):
                digest.update(chunk)
        return digest.hexdigest()
    if zlib.crc32(data) != info.CRC or len(data) != info.file_size:
        raise ValueError("CRC or size mismatch")
    return hashlib.sha256(data).hexdigest()


def archive_listing(path, folder):
    tree, notes = {}, []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            name = decode_name(info)
            if has_control(name):
                notes.append("!control " + json.dumps(name, ensure_ascii=False))
            if windows_cannot_hold(name):
                notes.append("!windows " + json.dumps(name, ensure_ascii=False))
            parts = [p for p in re.split(r"[/\\]", name) if p not in ("", ".", "..")]
            if not parts:
                continue
            for depth in range(1, len(parts)):
                parent = "/".join(parts[:depth])
                if tree.get(parent, "dir") != "dir":
                    notes.append("!conflict " + json.dumps(name, ensure_ascii=False))
                tree[parent] = "dir"
            full = "/".join(parts)
            if name.endswith(("/", "\\")):
                if tree.get(full, "dir") != "dir":
                    notes.append("!conflict " + json.dumps(name, ensure_ascii=False))
                tree[full] = "dir"
                continue
            if tree.get(full) == "dir":
                notes.append("!conflict " + json.dumps(name, ensure_ascii=False))
            if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                # Readers need only these two; others may or may not be known.
                notes.append("!method %d %s" % (info.compress_type,
                                                 json.dumps(name, ensure_ascii=False)))
            try:
                tree[full] = entry_digest(path, archive, info)
            except Exception as error:  # every way an entry can be unreadable
                notes.append("!unreadable " + json.dumps(name, ensure_ascii=False) + " " +
                             type(error).__name__)
                tree[full] = "?"
    prefix = folder + "/"
    lines = [json.dumps(p[len(prefix):], ensure_ascii=False) + "\t" + kind
             for p, kind in tree.items() if p.startswith(prefix)]
    return sorted(notes) + sorted(lines)


def folder_listing(root):
    lines = []
    for here, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(here, name)
            rel = os.path.relpath(full, root)
            if os.path.isdir(full):
                kind = "dir"
            else:
                digest = hashlib.sha256()
                with open(full, "rb") as f:
                    while chunk := f.read(1 << 20):
                        digest.update(chunk)
                kind = digest.hexdigest()
            lines.append(json.dumps(rel, ensure_ascii=False) + "\t" + kind)
    return sorted(lines)


if __name__ == "__main__":
    if sys.argv[1] == "archives":
        folder, paths = sys.argv[2], sys.argv[3:]
        listings = ((path, archive_listing(path, folder)) for path in paths)
    else:
        listings = ((path, folder_listing(path)) for path in sys.argv[2:])
    for path, lines in listings:
        sys.stdout.write("== " + path + "\n" + "".join(line + "\n" for line in lines))
