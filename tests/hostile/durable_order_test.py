#!/usr/bin/env python3
"""The order of durable writes of the real installer, traced with strace.

A power cut keeps only what was flushed, in the order it was flushed. Each
operation (install, reinstall, uninstall, restore) runs under strace, and the
trace is replayed against a model of what is on disk:

- a file is dirty from its creation or any write until an fsync/fdatasync of
  it or a syncfs of the volume; a folder's entries are dirty from a mkdir,
  file creation, rename or removal in it until an fsync of the folder or a
  syncfs;
- commit point 1: when a backup's manifest is renamed into place, every file
  and folder entry of that backup is clean; no live file (init.py, the plug-in
  folder) is removed, renamed or written before the manifest is renamed in and
  its folder flushed;
- commit point 2: when init.py is renamed into place, every file written so far
  (the new plug-in's above all) is clean, and so are the entries of every
  folder under the plug-in folder and of the target; the target folder's entry
  of init.py is flushed before the program ends.

Usage: durable_order_test.py INSTALLER
Prints what it checked; exits 1 on the first operation whose order breaks a
rule, naming the rule and the system call."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

TRACED = ("openat,open,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate,"
          "copy_file_range,sendfile,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,"
          "mkdirat,link,linkat,symlink,symlinkat,fsync,fdatasync,syncfs,sync")

LINE = re.compile(r"^(?P<call>\w+)\((?P<args>.*)\)\s+=\s+(?P<ret>-?\d+)(?:<(?P<retpath>[^>]*)>)?")
FD_PATH = re.compile(r"^-?\d+<(?P<path>[^>]*)>")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1").decode("utf-8")


def split_args(args):
    """Top-level comma-separated arguments of one strace call."""
    parts, depth, quoted, current = [], 0, False, ""
    i = 0
    while i < len(args):
        c = args[i]
        if quoted:
            current += c
            if c == "\\":
                current += args[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current += c
        elif c in "[{(<":
            depth += 1
            current += c
        elif c in "]})>":
            depth -= 1
            current += c
        elif c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    if current.strip():
        parts.append(current.strip())
    return parts


def fd_path(arg):
    match = FD_PATH.match(arg)
    return match.group("path") if match else None


def path_arg(arg, dirfd=None):
    match = STRING.search(arg)
    if not match:
        return None
    path = unescape(match.group(1))
    if os.path.isabs(path) or dirfd is None:
        return os.path.normpath(path)
    base = fd_path(dirfd)
    return os.path.normpath(os.path.join(base, path)) if base else os.path.normpath(path)


def under(path, root):
    return path == root or path.startswith(root.rstrip("/") + "/")


class Violation(Exception):
    pass


class Disk:
    """What a power cut would keep, as far as the rules need it."""

    def __init__(self, target, plugin):
        self.target = target
        self.live = [os.path.join(target, "init.py"), os.path.join(target, plugin)]
        self.dirty_files = set()
        self.dirty_folders = {}  # folder -> the entries changed in it since its last flush
        self.manifest_durable = False
        self.pending_manifest_folder = None
        self.manifests = 0
        self.init_renames = 0
        self.target_flush_due = False

    def touch_entry(self, path):
        self.dirty_folders.setdefault(os.path.dirname(path), set()).add(path)

    def folder_dirty(self, folder, besides=None):
        # The installer's scratch (its work folder and what goes on in it) is
        # vouched for by nothing: whether its removal survives does not matter.
        return any(p != besides and ".twk_installer_work" not in p
                   for p in self.dirty_folders.get(folder, set()))

    def clean_all(self):
        self.dirty_files.clear()
        self.dirty_folders.clear()
        self.after_flush()

    def after_flush(self):
        if self.pending_manifest_folder and not self.folder_dirty(self.pending_manifest_folder):
            self.manifest_durable = True
            self.pending_manifest_folder = None
        if self.target_flush_due and not self.folder_dirty(self.target):
            self.target_flush_due = False

    def live_change(self, what, path):
        if any(under(path, live) for live in self.live) and not self.manifest_durable:
            raise Violation(f"{what} of the live {path} before the backup's manifest is on disk")

    def moved(self, old, new):
        def moved_path(p):
            return new + p[len(old):] if under(p, old) else p

        self.dirty_files = {moved_path(p) for p in self.dirty_files}
        self.dirty_folders = {moved_path(folder): {moved_path(p) for p in entries}
                              for folder, entries in self.dirty_folders.items()}
        self.touch_entry(old)
        self.touch_entry(new)

    def rename(self, old, new, line):
        if os.path.basename(new).startswith("manifest") and new.endswith(".json") and \
                ".twk_installer_backups" in new:
            backup = os.path.dirname(new)
            dirty = sorted(p for p in self.dirty_files if under(p, backup) and p != old)
            dirty += sorted(folder for folder in self.dirty_folders
                            if under(folder, backup) and self.folder_dirty(folder, besides=old))
            if self.folder_dirty(os.path.dirname(backup)):
                dirty.append(os.path.dirname(backup) + " (the backup folder's entry)")
            if old in self.dirty_files:
                dirty.append(old + " (the manifest itself)")
            if dirty:
                raise Violation(f"manifest renamed in while its backup is not on disk: "
                                f"{dirty[:5]} ({len(dirty)} in all)\n  {line}")
            self.manifests += 1
            self.moved(old, new)
            self.pending_manifest_folder = backup
            return
        if new == self.live[0]:
            dirty = sorted(self.dirty_files - {old}) + ([old] if old in self.dirty_files else [])
            dirty += sorted(folder for folder in self.dirty_folders
                            if (under(folder, self.live[1]) or folder == self.target) and
                            self.folder_dirty(folder, besides=old))
            if dirty:
                raise Violation(f"init.py renamed in while not everything is on disk: "
                                f"{dirty[:5]} ({len(dirty)} in all)\n  {line}")
            self.init_renames += 1
            self.moved(old, new)
            self.target_flush_due = True
            return
        self.live_change("rename", old)
        self.live_change("rename", new)
        self.moved(old, new)


def replay(trace, disk):
    for raw in trace.splitlines():
        match = LINE.match(raw)
        if not match or int(match.group("ret")) < 0:
            continue
        call, args = match.group("call"), split_args(match.group("args"))
        if call in ("open", "openat", "creat"):
            path = match.group("retpath")
            flags = args[2] if call == "openat" else (args[1] if call == "open" else "O_CREAT")
            if path and re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags):
                # Opening for writing changes nothing yet (a writability
                # probe); truncating or creating does.
                if re.search(r"O_CREAT|O_TRUNC", flags):
                    disk.live_change("truncation or creation", path)
                    if "O_DIRECTORY" not in flags:
                        disk.dirty_files.add(path)
                if "O_CREAT" in flags:
                    disk.touch_entry(path)
        elif call in ("write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate",
                      "fallocate"):
            path = fd_path(args[0])
            if path and path.startswith("/") and not path.startswith("/dev/"):
                disk.live_change("write", path)
                disk.dirty_files.add(path)
        elif call in ("copy_file_range", "sendfile"):
            path = fd_path(args[2] if call == "copy_file_range" else args[0])
            if path:
                disk.dirty_files.add(path)
        elif call in ("fsync", "fdatasync"):
            path = fd_path(args[0])
            disk.dirty_files.discard(path)
            if call == "fsync":
                disk.dirty_folders.pop(path, None)
            disk.after_flush()
        elif call in ("syncfs", "sync"):
            disk.clean_all()
        elif call in ("rename", "renameat", "renameat2"):
            if call == "rename":
                old, new = path_arg(args[0]), path_arg(args[1])
            else:
                old, new = path_arg(args[1], args[0]), path_arg(args[3], args[2])
            disk.rename(old, new, raw)
        elif call in ("unlink", "unlinkat", "rmdir"):
            path = path_arg(args[1], args[0]) if call == "unlinkat" else path_arg(args[0])
            disk.live_change("removal", path)
            disk.dirty_files.discard(path)
            disk.touch_entry(path)
        elif call in ("mkdir", "mkdirat", "symlink", "symlinkat", "link", "linkat"):
            path = (path_arg(args[1], args[0]) if call in ("mkdirat",) else
                    path_arg(args[-1], args[-2] if call.endswith("at") else None))
            if path:
                disk.live_change("creation", path)
                disk.touch_entry(path)


def make_archive(path, version, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ("__init__.py", "init.py", "menu.py"):
            archive.writestr(f"Tarnwick/{name}", f"# {version} {name}\n")
        for i in range(files):
            archive.writestr(f"Tarnwick/pkg{i % 7}/f{i}.py", f"{version} {i}\n" * (i % 50 + 1))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    installer = os.path.abspath(sys.argv[1])
    strace = shutil.which("strace")
    if strace is None:
        print("FAIL: strace is not installed (Debian package strace)", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="twk_durable_")
    try:
        home, tmp, target = (os.path.join(work, name) for name in ("home", "tmp", "nuke"))
        for folder in (home, tmp, target):
            os.makedirs(folder)
        with open(os.path.join(target, "init.py"), "w") as f:
            f.write("# the user's own line\n")
        v1, v2 = os.path.join(work, "v1.zip"), os.path.join(work, "v2.zip")
        make_archive(v1, "v1", 300)
        make_archive(v2, "v2", 300)
        env = dict(os.environ, HOME=home, USERPROFILE=home, TMPDIR=tmp, TMP=tmp, TEMP=tmp,
                   QT_QPA_PLATFORM="offscreen")
        # A sanitizer build's leak check stops the world through ptrace, which
        # strace already holds.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                     "detect_leaks=0"]))
        operations = [
            ("install", ["--install", "--zip", v1, "--target", target]),
            ("reinstall", ["--install", "--zip", v2, "--target", target]),
            ("uninstall", ["--uninstall", "--target", target]),
            ("restore", ["--restore", "--target", target]),
        ]
        failed = False
        for name, args in operations:
            log = os.path.join(work, name + ".trace")
            run = subprocess.run([strace, "-qq", "-y", "-s", "4096", "-e", "trace=" + TRACED,
                                  "-o", log, installer] + args,
                                 env=env, capture_output=True, text=True)
            if run.returncode != 0:
                print(f"FAIL {name}: exit code {run.returncode}: {run.stderr}", file=sys.stderr)
                failed = True
                break
            with open(log, encoding="utf-8", errors="surrogateescape") as f:
                trace = f.read()
            disk = Disk(target, "Tarnwick")
            try:
                replay(trace, disk)
                if disk.manifests != 1:
                    raise Violation(f"{disk.manifests} manifest renames seen, expected one")
                if disk.init_renames != 1:
                    raise Violation(f"{disk.init_renames} renames of init.py seen, expected one")
                if disk.target_flush_due:
                    raise Violation("the target folder's entry of init.py was never flushed")
                print(f"{name}: the backup on disk before its manifest, the manifest before "
                      f"any live change, everything before init.py")
            except Violation as violation:
                print(f"FAIL {name}: {violation}", file=sys.stderr)
                failed = True
            # Each operation's backup folder is its own second.
            subprocess.run(["sleep", "1"])
        print(("FAILED" if failed else "passed") + ": the order of durable writes")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
