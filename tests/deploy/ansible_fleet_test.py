#!/usr/bin/env python3
"""The Ansible role against the local machine acting as a studio's fleet.

Every host is an inventory entry with ansible_connection=local and its own
.nuke folder; all of them also install into one shared folder at once, where
the installer's lock must keep every registration block. Passes: a check run
(changes nothing), the first run (changes everything), the same run again
(changes nothing), an upgrade, a damaged archive (fails on every host with
nothing changed), an uninstall (removes exactly the plug-in) and the same
uninstall again (changes nothing).

Usage: ansible_fleet_test.py INSTALLER SAMPLE_ZIP [--hosts N] [--ansible-playbook PATH]
                             [--ansible-arg ARG ...]
"""

import argparse
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
ROLES = REPO / "deploy" / "ansible" / "roles"
PLAYBOOK = Path(__file__).resolve().parent / "fleet.yml"
CALLBACKS = Path(__file__).resolve().parent / "callback_plugins"
HOLD_LOCK = Path(__file__).resolve().parent / "hold_lock.py"

USER_INIT = "# studio settings\nimport nuke\nnuke.pluginAddPath('./gizmos')\n"
MODULE_TASK = "Plug-in "  # the role's task that runs the installer


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def snapshot(folder, leave_out=()):
    """Every entry below `folder`: kind, mode, content digest, modification time."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        rel_root = os.path.relpath(root, folder)
        if rel_root == ".":
            dirs[:] = [d for d in dirs if d not in leave_out]
            files = [f for f in files if f not in leave_out]
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as stream:
                    content = hashlib.sha256(stream.read()).hexdigest()
            elif stat.S_ISLNK(info.st_mode):
                content = os.readlink(path)
            else:
                content = None
            entries[os.path.normpath(os.path.join(rel_root, name))] = (
                stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), content, info.st_mtime_ns)
    return entries


def snapshot_without_times(folder, leave_out=()):
    return {path: entry[:3] for path, entry in snapshot(folder, leave_out).items()}


def write_plugin_zip(path, folder, files, stored=False):
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(path, "w", method) as archive:
        for name, data in files.items():
            archive.writestr(folder + "/" + name, data)


def damage_entry(path, entry_name):
    """Flips one byte inside a stored entry's data: its CRC-32 no longer fits."""
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo(entry_name)
    with open(path, "r+b") as stream:
        stream.seek(info.header_offset + 26)
        name_length = int.from_bytes(stream.read(2), "little")
        extra_length = int.from_bytes(stream.read(2), "little")
        where = info.header_offset + 30 + name_length + extra_length + info.file_size // 2
        stream.seek(where)
        byte = stream.read(1)
        stream.seek(where)
        stream.write(bytes([byte[0] ^ 0xFF]))


class Fleet:
    def __init__(self, scratch, installer, sample_zip, hosts, playbook_command, extra_args):
        self.scratch = scratch
        self.installer = installer
        self.hosts = ["ws%d" % (index + 1) for index in range(hosts)]
        self.playbook_command = playbook_command
        self.extra_args = extra_args
        self.archives = scratch / "archives"
        self.archives.mkdir()
        self.shared = scratch / "share" / "nuke"
        self.log = scratch / "fleet.jsonl"
        self.timings = []

        self.v1 = self.archives / "Tarnwick-1.0.zip"
        shutil.copyfile(sample_zip, self.v1)
        with zipfile.ZipFile(self.v1) as archive:
            files = {info.filename.split("/", 1)[1]: archive.read(info)
                     for info in archive.infolist()
                     if not info.is_dir() and info.filename.startswith("Tarnwick/")}
        check("strings.py" in files, "the sample archive has no Tarnwick/strings.py")
        files["strings.py"] += b"\n# 1.1\n"
        self.v2 = self.archives / "Tarnwick-1.1.zip"
        write_plugin_zip(self.v2, "Tarnwick", files)
        files["strings.py"] += b"# 1.2\n"
        self.damaged = self.archives / "Tarnwick-1.2.zip"
        write_plugin_zip(self.damaged, "Tarnwick", files, stored=True)
        damage_entry(self.damaged, "Tarnwick/strings.py")
        self.v2_strings = files["strings.py"][: -len(b"# 1.2\n")]

        lines = ["[workstations]"]
        for host in self.hosts:
            home = self.nuke_home(host)
            self.seed(home)
            tool = self.archives / ("Tool_%s.zip" % host)
            write_plugin_zip(tool, self.tool_name(host), {
                "__init__.py": "", "init.py": "# %s\n" % host, "menu.py": "# %s menu\n" % host})
            lines.append("%s nuke_home=%s stage_dir=%s tool_zip=%s"
                         % (host, home, scratch / host / "stage", tool))
        self.seed(self.shared)
        # The first artist's own plug-in, changed by hand since its install:
        # --verify answers 1 there on every run, which is no failure.
        own = self.archives / "ArtistTool.zip"
        write_plugin_zip(own, "ArtistTool", {"__init__.py": "", "init.py": "", "menu.py": ""})
        home = self.nuke_home(self.hosts[0])
        subprocess.run([str(installer), "--install", "--zip", str(own), "--target", str(home)],
                       check=True, capture_output=True)
        (home / "ArtistTool" / "menu.py").write_text("# mine\n")
        lines += ["", "[workstations:vars]", "ansible_connection=local",
                  "ansible_python_interpreter={{ ansible_playbook_python }}",
                  "installer=%s" % installer, "shared_nuke=%s" % self.shared]
        self.inventory = scratch / "inventory.ini"
        self.inventory.write_text("\n".join(lines) + "\n")

    def nuke_home(self, host):
        return self.scratch / host / "home" / ".nuke"

    @staticmethod
    def tool_name(host):
        return "Tool_" + host

    def targets(self):
        return [self.nuke_home(host) for host in self.hosts] + [self.shared]

    @staticmethod
    def seed(folder):
        (folder / "gizmos").mkdir(parents=True)
        (folder / "gizmos" / "studio.gizmo").write_text("Group {}\n")
        (folder / "init.py").write_text(USER_INIT)

    def play(self, label, *arguments):
        """Runs the playbook; its results per task and loop item."""
        self.log.write_text("")
        environment = dict(
            os.environ,
            ANSIBLE_ROLES_PATH=str(ROLES),
            ANSIBLE_LIBRARY=str(ROLES / "tarnwick" / "library"),
            ANSIBLE_CALLBACK_PLUGINS=str(CALLBACKS),
            ANSIBLE_CALLBACKS_ENABLED="fleet_log",
            ANSIBLE_FORKS=str(len(self.hosts)),
            ANSIBLE_HOME=str(self.scratch / "ansible"),
            ANSIBLE_LOCAL_TEMP=str(self.scratch / "ansible" / "tmp"),
            ANSIBLE_REMOTE_TEMP=str(self.scratch / "ansible" / "remote"),
            ANSIBLE_CONFIG=str(self.scratch / "no-ansible.cfg"),
            ANSIBLE_RETRY_FILES_ENABLED="false",
            ANSIBLE_NOCOLOR="1",
            ANSIBLE_PIPELINING="true",
            HOME=str(self.scratch / "home"),
            LC_ALL="C.UTF-8",
            FLEET_LOG=str(self.log),
        )
        command = [*self.playbook_command, "-i", str(self.inventory), str(PLAYBOOK),
                   *arguments, *self.extra_args]
        started = time.monotonic()
        started_wall = time.time()
        run = subprocess.run(command, env=environment, cwd=self.scratch, capture_output=True,
                             text=True)
        self.timings.append((label, time.monotonic() - started))
        results = [json.loads(line) for line in self.log.read_text().splitlines()]
        if os.environ.get("FLEET_PROFILE"):
            for r in results:
                print("%.2f %s %s %s" % (r["time"] - started_wall, r["host"], r["task"], r["item"]))
        return run, results

    def installer_json(self, *arguments):
        run = subprocess.run([str(self.installer), *arguments, "--json"], capture_output=True,
                             text=True)
        return run.returncode, json.loads(run.stdout)

    def registered(self, target):
        _, status = self.installer_json("--status", "--target", str(target))
        return [block["plugin_name"] for block in status["blocks"]]

    def verified(self, target, modified=0):
        code, verification = self.installer_json("--verify", "--target", str(target))
        check(code == (1 if modified else 0),
              "--verify in %s: %s" % (target, verification["message"]))
        return {plugin["plugin_name"]: plugin["state"] for plugin in verification["plugins"]}


def module_results(results, host=None):
    return [r for r in results if r["task"].split(" : ")[-1].startswith(MODULE_TASK)
            and (host is None or r["host"] == host)]


def brief(results):
    """Results as one short line each, for failure messages."""
    return "\n".join("%s %s [%s] %s changed=%s %s" % (
        r["host"], r["task"], r.get("item"), r["status"], r.get("changed"), r.get("msg", ""))
        for r in results)


def expect_played(run, failed_hosts=()):
    if failed_hosts:
        check(run.returncode != 0, "ansible-playbook succeeded although hosts had to fail")
    else:
        check(run.returncode == 0, "ansible-playbook failed:\n%s\n%s" % (run.stdout, run.stderr))


def user_lines_kept(target):
    text = (target / "init.py").read_text()
    return all(line in text for line in USER_INIT.splitlines())


def run_passes(fleet):
    targets = fleet.targets()
    seeded = {target: snapshot(target) for target in targets}

    # Check mode: every target would change, none does.
    run, results = fleet.play("check", "--check", "-e", "fleet_archive=%s" % fleet.v1)
    expect_played(run)
    tarnwick = [r for r in module_results(results) if r.get("plugin_name") == "Tarnwick"]
    check(len(module_results(results)) == 3 * len(fleet.hosts), "check:\n" + brief(results))
    check(all(r["changed"] for r in module_results(results)), "check: not every item changed")
    check(len(tarnwick) == 2 * len(fleet.hosts), "check:\n" + brief(tarnwick))
    for target in targets:
        check(snapshot(target) == seeded[target], "check mode changed %s" % target)

    # First run: everything changes; the shared folder keeps every block.
    released = fleet.scratch / "lock-released"
    run, results = fleet.play("first run", "-e", "fleet_archive=%s" % fleet.v1,
                              "-e", "lock_holder=%s" % HOLD_LOCK, "-e", "lock_released=%s" % released)
    expect_played(run)
    # Every tool's install ended after the holder let go: each waited its turn.
    tools = [r for r in module_results(results) if r["task"].startswith("Plug-in of")]
    check(released.exists(), "the lock holder never let go")
    release_time = float(released.read_text())
    check(len(tools) == len(fleet.hosts) and all(r["time"] > release_time for r in tools),
          "tools installed while the shared folder was held:\n" + brief(tools))
    items = module_results(results)
    check(len(items) == 3 * len(fleet.hosts), "first run:\n" + brief(items))
    # Every artist's folder and every tool changes; Tarnwick in the shared
    # folder changes at least once (a host that comes after another one's
    # install finds it there).
    for result in items:
        shared_tarnwick = result["item"] == str(fleet.shared) and result["plugin_name"] == "Tarnwick"
        check(result["changed"] or shared_tarnwick, "first run:\n" + brief(items))
    check(any(r["changed"] for r in items
              if r["item"] == str(fleet.shared) and r["plugin_name"] == "Tarnwick"),
          "first run:\n" + brief(items))
    for host in fleet.hosts:
        home = fleet.nuke_home(host)
        own = ["ArtistTool"] if host == fleet.hosts[0] else []
        check(fleet.registered(home) == own + ["Tarnwick"], "first run: %s" % home)
        check(fleet.verified(home, len(own)) == {"Tarnwick": "matches",
                                                 **{name: "modified" for name in own}},
              "first run: %s" % home)
        check(user_lines_kept(home), "first run lost the user's lines in %s" % home)
    shared_names = ["Tarnwick"] + [fleet.tool_name(host) for host in fleet.hosts]
    check(sorted(fleet.registered(fleet.shared)) == sorted(shared_names),
          "the shared folder lost blocks: %s" % fleet.registered(fleet.shared))
    check(fleet.verified(fleet.shared) == {name: "matches" for name in shared_names},
          "shared folder: %s" % fleet.verified(fleet.shared))
    check(user_lines_kept(fleet.shared), "the shared folder lost the user's lines")
    installed = {target: snapshot(target) for target in targets}

    # The same run again: nothing changes, not even a backup.
    run, results = fleet.play("second run", "-e", "fleet_archive=%s" % fleet.v1)
    expect_played(run)
    check(results and not any(r.get("changed") for r in results),
          "second run changed:\n" + brief([r for r in results if r.get("changed")]))
    for target in targets:
        check(snapshot(target) == installed[target], "second run changed %s" % target)

    # Upgrade: every artist's folder changes; the tools stay as they are.
    run, results = fleet.play("upgrade", "-e", "fleet_archive=%s" % fleet.v2)
    expect_played(run)
    for host in fleet.hosts:
        own = [r for r in module_results(results, host)
               if r["item"] == str(fleet.nuke_home(host))]
        check(len(own) == 1 and own[0]["changed"], "upgrade on %s: %s" % (host, own))
        tool = [r for r in module_results(results, host)
                if r.get("plugin_name") == fleet.tool_name(host)]
        check(len(tool) == 1 and not tool[0]["changed"], "upgrade on %s: %s" % (host, tool))
    for target in targets:
        check((target / "Tarnwick" / "strings.py").read_bytes() == fleet.v2_strings,
              "not upgraded: %s" % target)
    upgraded = {target: snapshot(target) for target in targets}

    # A damaged archive: every host fails with the installer's own message and
    # exit code (what the installer says for that archive and target), and no
    # target changes.
    run, results = fleet.play("damaged archive", "-e", "fleet_archive=%s" % fleet.damaged)
    expect_played(run, failed_hosts=fleet.hosts)
    failed = [r for r in module_results(results) if r["status"] == "failed"]
    check(sorted((r["host"], r["item"]) for r in failed) == sorted(
        (host, str(target)) for host in fleet.hosts for target in (fleet.nuke_home(host),
                                                                    fleet.shared)),
          "damaged archive:\n" + brief(module_results(results)))
    for result in failed:
        staged = fleet.scratch / result["host"] / "stage" / fleet.damaged.name
        code, said = fleet.installer_json("--install", "--dry-run", "--zip", str(staged),
                                          "--target", result["item"])
        check(code == 1 and said["error"], "the damaged archive passed: %s" % said)
        check(result["rc"] == 1 and result["msg"] == said["error"],
              "damaged archive on %s: %s, the installer says %s"
              % (result["host"], result, said["error"]))
    check(not any(r.get("changed") for r in module_results(results)), "damaged: changed")
    for target in targets:
        check(snapshot(target) == upgraded[target], "the damaged archive changed %s" % target)

    # Uninstall: exactly the plug-in goes; every artist's folder is as seeded
    # but for the backups, the shared folder keeps the tools.
    run, results = fleet.play("uninstall", "-e", "fleet_state=absent")
    expect_played(run)
    for host in fleet.hosts:
        own = [r for r in module_results(results, host)
               if r["item"] == str(fleet.nuke_home(host))]
        check(len(own) == 1 and own[0]["changed"], "uninstall on %s: %s" % (host, own))
    check(any(r["changed"] for r in module_results(results)
              if r["item"] == str(fleet.shared)), "uninstall: the shared folder unchanged")
    backups = ".twk_installer_backups"
    for host in fleet.hosts:
        home = fleet.nuke_home(host)
        check(snapshot_without_times(home, {backups}) == {
            path: entry[:3] for path, entry in seeded[home].items()
            if path.split(os.sep)[0] != backups},
            "uninstall did not leave %s as it was seeded" % home)
    check(sorted(fleet.registered(fleet.shared)) == sorted(shared_names[1:]),
          "uninstall in the shared folder: %s" % fleet.registered(fleet.shared))
    check(not (fleet.shared / "Tarnwick").exists(), "Tarnwick still in the shared folder")
    check(fleet.verified(fleet.shared) == {name: "matches" for name in shared_names[1:]},
          "uninstall touched the tools")
    check(user_lines_kept(fleet.shared), "uninstall lost the user's lines")
    removed = {target: snapshot(target) for target in targets}

    # The same uninstall again: nothing changes.
    run, results = fleet.play("uninstall again", "-e", "fleet_state=absent")
    expect_played(run)
    check(results and not any(r.get("changed") for r in results),
          "second uninstall changed:\n" + brief([r for r in results if r.get("changed")]))
    for target in targets:
        check(snapshot(target) == removed[target], "second uninstall changed %s" % target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("installer", type=Path)
    parser.add_argument("sample_zip", type=Path)
    parser.add_argument("--hosts", type=int, default=3)
    parser.add_argument("--ansible-playbook", default=shutil.which("ansible-playbook"))
    parser.add_argument("--ansible-arg", action="append", default=[],
                        help="passed on to every ansible-playbook run")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="twk_fleet_") as scratch:
        fleet = Fleet(Path(scratch), options.installer.resolve(), options.sample_zip,
                      options.hosts, [options.ansible_playbook], options.ansible_arg)
        started = time.monotonic()
        try:
            run_passes(fleet)
        except Failure as failure:
            print("FAILED: %s" % str(failure)[:4000], file=sys.stderr)
            for label, seconds in fleet.timings:
                print("  %-16s %5.1f s" % (label, seconds), file=sys.stderr)
            return 1
        total = time.monotonic() - started
    print("%d hosts, %d target folders (one shared by all), %d passes in %.1f s:"
          % (len(fleet.hosts), len(fleet.hosts) + 1, len(fleet.timings), total))
    for label, seconds in fleet.timings:
        print("  %-16s %5.1f s" % (label, seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
