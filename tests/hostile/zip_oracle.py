"""Second opinion on plug-in archives, from Python's zipfile.

  zip_oracle.py archives FOLDER ZIP...  what unpacking each ZIP entry by entry
                                        must leave in its folder FOLDER
  zip_oracle.py trees DIR...            the same listing for folders on disk

Each listing starts with a line "== " and the path it is for, then one line
per path, sorted: a JSON string, a tab, "dir" or the SHA-256 of the file.
Names not marked UTF-8 are read as the installer's rule reads them
(decoded_names). Lines starting with "!" come first: "!renamed" and an
encoding says that rule read the names otherwise than the format's code page
437 would. The others say why an archive cannot be unpacked whole:
"!mixed" (names that no one encoding reads, which the installer refuses),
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

# Hosts of "version made by" whose tools write names in the system's code
# page: MS-DOS/OS/2 FAT (0), Windows NTFS (10), VFAT (14).
DOS_HOSTS = (0, 10, 14)


def unicode_path(info, raw):
    """The name an Info-ZIP Unicode path field (0x7075) gives, when its
    CRC-32 is that of the name's bytes, as Info-ZIP's unzip takes it."""
    extra = info.extra
    while len(extra) >= 4:
        kind, size = struct.unpack("<HH", extra[:4])
        data, extra = extra[4:4 + size], extra[4 + size:]
        if (kind == 0x7075 and len(data) >= 5 and data[0] == 1
                and struct.unpack("<I", data[1:5])[0] == zlib.crc32(raw)):
            try:
                return data[5:].decode("utf-8")
            except UnicodeDecodeError:
                return None
    return None


def decoded_names(infos):
    """Each entry's name, and how the unmarked ones (neither flagged UTF-8
    nor with a valid Unicode path field) were read: all as UTF-8 when every
    one that is not ASCII is UTF-8; else all as GB18030 when every one
    decodes so and comes from a DOS or Windows host; else code page 437
    (what zipfile gives). "mixed" when some are not UTF-8 while another
    plainly is (a character of three or more UTF-8 bytes)."""
    names, unmarked = [], []
    for info in infos:
        name = info.orig_filename
        if not info.flag_bits & 0x800:
            raw = name.encode("cp437")
            from_field = unicode_path(info, raw)
            if from_field is not None:
                name = from_field
            elif any(b >= 0x80 for b in raw):
                unmarked.append((len(names), raw, info.create_system))
        names.append(name)

    def readable(raw, codec):
        try:
            raw.decode(codec)
            return True
        except UnicodeDecodeError:
            return False

    all_utf8 = all(readable(raw, "utf-8") for _, raw, _ in unmarked)
    plainly_utf8 = any(readable(raw, "utf-8") and any(ord(c) >= 0x800 for c in raw.decode("utf-8"))
                       for _, raw, _ in unmarked)
    all_gb18030 = all(readable(raw, "gb18030") and host in DOS_HOSTS
                      for _, raw, host in unmarked)
    if all_utf8:
        encoding = "utf-8"
    elif plainly_utf8:
        return names, "mixed"
    elif all_gb18030:
        encoding = "gb18030"
    else:
        return names, "cp437"
    for index, raw, _ in unmarked:
        names[index] = raw.decode(encoding)
    return names, encoding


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
        infos = archive.infolist()
        names, encoding = decoded_names(infos)
        if encoding == "mixed":
            return ["!mixed"]
        if encoding != "cp437" and any(name != info.orig_filename
                                       for name, info in zip(names, infos)):
            notes.append("!renamed " + encoding)
        for info, name in zip(infos, names):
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
