"""Reads what one run of the installer wrote to standard output (a file),
requires exactly one JSON object on one line, and prints the fields asked
for, one "key=value" line each, the value as JSON. A key is a dotted path
("changes.plugin_dir", "backups.0.id"); two keys look further:
"@archive_hash" compares archive.sha256 with hashlib's digest of the file at
archive.path, "@backup_operation" reads the operation from the manifest of the
backup that "backup" names. A Windows executable run under Wine writes drive
paths: TWK_DRIVES ("C=/unix/folder/of/drive/c;Z=/") says where each drive
is here."""
import hashlib
import json
import os
import sys


def local(path):
    drives = dict(item.split("=", 1) for item in os.environ.get("TWK_DRIVES", "").split(";")
                  if item)
    if len(path) > 2 and path[1] == ":" and path[0].upper() in drives:
        return os.path.join(drives[path[0].upper()], *path[3:].split("\\"))
    return path


def field(document, key):
    value = document
    for part in key.split("."):
        value = value[int(part)] if isinstance(value, list) else value[part]
    return value


def main():
    with open(sys.argv[1], encoding="utf-8") as stream:
        text = stream.read()
    if not text.endswith("\n") or text.count("\n") != 1:
        print("not one line")
        return 2
    document = json.loads(text)
    if not isinstance(document, dict):
        print("not an object")
        return 3
    for key in sys.argv[2:]:
        if key == "@archive_hash":
            archive = document["archive"]
            with open(local(archive["path"]), "rb") as stream:
                value = hashlib.sha256(stream.read()).hexdigest() == archive["sha256"]
        elif key == "@backup_operation":
            backup = document["backup"]
            folder = local(backup["path"])
            stamp = os.path.basename(folder)
            number = backup["id"][len(stamp) + 1:]
            name = "manifest.json" if not number else "manifest." + number + ".json"
            with open(os.path.join(folder, name), encoding="utf-8") as stream:
                value = json.load(stream)["operation"]
        else:
            value = field(document, key)
        print(key + "=" + json.dumps(value, ensure_ascii=False))
    return 0


sys.exit(main())
