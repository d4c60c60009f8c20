#!/usr/bin/env python3
"""The Windows deployment files against the real executable's JSON.

There is no PowerShell here, so detect.ps1's decision is transcribed below,
reading the same fields (checked against the script's text), and run on the
real --status/--verify JSON through a target's life: installs, an upgrade, a
change by hand, a damaged archive, a restore and the uninstall, each with
the install and uninstall command lines install.cmd and uninstall.cmd use.

Usage: windows_detection_test.py INSTALLER SAMPLE_ZIP
"""

import hashlib
import json
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

WINDOWS = Path(__file__).resolve().parents[2] / "deploy" / "windows"
INSTALLER = None
SAMPLE_ZIP = None

# What the transcription below reads: the script must read the same.
FIELDS = {"blocks", "plugin_name", "plugin_dir_exists", "plugins", "state", "record",
          "backups", "id", "operation", "archive.sha256"}


def detected(status, verify, plugin, archive_sha256):
    """detect.ps1's decision: this archive's plug-in installed and unchanged."""
    block = [b for b in status["blocks"] if b["plugin_name"] == plugin and b["plugin_dir_exists"]]
    found = [p for p in verify["plugins"] if p["plugin_name"] == plugin and p["state"] == "matches"]
    if not block or not found:
        return False
    origin = [b for b in status["backups"]
              if b["id"] == found[0]["record"] and b["operation"] == "install"]
    # PowerShell's -eq ignores letter case; a missing archive is $null.
    return bool(origin) and ((origin[0]["archive"] or {}).get("sha256") or "").lower() == \
        archive_sha256.lower()


def command_options(script, executable_variable):
    """The options a .cmd file passes to the installer, before %*."""
    for line in script.splitlines():
        if line.startswith('"%s"' % executable_variable):
            return line.split('"', 2)[2].replace("%*", "").split()
    raise AssertionError("no installer command line in the script")


def sha256_of(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


class ScriptText(unittest.TestCase):
    def test_the_detection_script_reads_the_fields_the_transcription_reads(self):
        script = (WINDOWS / "detect.ps1").read_text()
        read = set(re.findall(r"\$(?:_|status|verify|plugin|origin)\.([a-z_]+(?:\.[a-z0-9_]+)*)",
                              script))
        self.assertEqual(read, FIELDS)
        self.assertIn("& $Installer --status --json --target $Target", script)
        self.assertIn("& $Installer --verify --json --target $Target", script)

    def test_the_command_lines(self):
        install = (WINDOWS / "install.cmd").read_text()
        uninstall = (WINDOWS / "uninstall.cmd").read_text()
        self.assertEqual(command_options(install, "%~dp0twk_installer.exe"), ["--install"])
        self.assertEqual(command_options(uninstall, "%installer%"),
                         ["--uninstall", "--plugin", "Tarnwick"])
        for script in (install, uninstall):
            self.assertIn("exit /b %", script)  # the installer's exit code goes on


class TargetLife(unittest.TestCase):
    """One target through installs and undo, detection asked after each step."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="twk_detect_"))
        self.target = self.scratch / "nuke"
        # The package: the installer with the archive beside it, as Intune
        # unpacks it; install.cmd names no archive.
        self.package = self.scratch / "package"
        self.package.mkdir()
        self.executable = self.package / INSTALLER.name
        shutil.copy2(INSTALLER, self.executable)
        self.v1 = self.package / "Tarnwick-1.0.zip"
        shutil.copyfile(SAMPLE_ZIP, self.v1)
        with zipfile.ZipFile(self.v1) as archive:
            self.files = {i.filename: archive.read(i) for i in archive.infolist() if not i.is_dir()}
        self.v2 = self.scratch / "Tarnwick-1.1.zip"
        self.write_zip(self.v2, {**self.files, "Tarnwick/strings.py":
                                 self.files["Tarnwick/strings.py"] + b"\n# 1.1\n"})
        self.install_options = command_options((WINDOWS / "install.cmd").read_text(),
                                               "%~dp0twk_installer.exe")
        self.uninstall_options = command_options((WINDOWS / "uninstall.cmd").read_text(),
                                                 "%installer%")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    @staticmethod
    def write_zip(path, files, stored=False):
        method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
        with zipfile.ZipFile(path, "w", method) as archive:
            for name, data in files.items():
                archive.writestr(name, data)

    def run_installer(self, *options):
        run = subprocess.run([str(self.executable), *options, "--target", str(self.target)],
                             capture_output=True, text=True)
        return run.returncode, run.stdout

    def query(self, option):
        code, out = self.run_installer(option, "--json")
        report = json.loads(out)
        self.assertIsNone(report["error"], report)
        self.assertEqual(report["ok"], code == 0)
        return report

    def detects(self, archive):
        return detected(self.query("--status"), self.query("--verify"), "Tarnwick",
                        sha256_of(archive))

    def step(self, *options, code=0):
        got, out = self.run_installer(*options)
        self.assertEqual(got, code, out)

    def test_detection_through_a_targets_life(self):
        self.assertFalse(self.detects(self.v1), "nothing installed")

        self.step(*self.install_options)  # the archive beside the executable
        self.assertTrue(self.detects(self.v1))
        self.assertTrue(detected(self.query("--status"), self.query("--verify"), "Tarnwick",
                                 sha256_of(self.v1).upper()), "Get-FileHash's upper case")
        self.assertFalse(self.detects(self.v2))

        # Another plug-in beside it changes nothing for Tarnwick.
        other = self.scratch / "OtherTool.zip"
        self.write_zip(other, {"OtherTool/__init__.py": b"", "OtherTool/init.py": b"",
                               "OtherTool/menu.py": b""})
        self.step("--install", "--zip", str(other))
        self.assertTrue(self.detects(self.v1))

        # A file changed by hand: not this version any more; put back, it is.
        strings = self.target / "Tarnwick" / "strings.py"
        original = strings.read_bytes()
        strings.write_bytes(original + b"# local fix\n")
        self.assertFalse(self.detects(self.v1))
        strings.write_bytes(original)
        self.assertTrue(self.detects(self.v1))

        self.step("--install", "--zip", str(self.v2))
        self.assertTrue(self.detects(self.v2))
        self.assertFalse(self.detects(self.v1))

        # A damaged archive's install fails after its backup: the plug-in is
        # still the upgrade's, whatever the newest backup records.
        damaged = self.scratch / "Tarnwick-1.2.zip"
        self.write_zip(damaged, {**self.files, "Tarnwick/strings.py": b"# 1.2\n" * 64},
                       stored=True)
        data = bytearray(damaged.read_bytes())
        at = data.find(b"# 1.2\n# 1.2\n")
        data[at] ^= 0xFF
        damaged.write_bytes(bytes(data))
        self.step("--install", "--zip", str(damaged), code=1)
        self.assertEqual(self.query("--status")["backups"][-1]["archive"]["sha256"],
                         sha256_of(damaged))
        self.assertFalse(self.detects(damaged))
        self.assertTrue(self.detects(self.v2))

        # Undoing the upgrade (the backup the failed install made is undone
        # first) brings 1.0 back: detection follows the restore.
        self.step("--restore")
        self.step("--restore", "--backup", self.query("--status")["backups"][-3]["id"])
        self.assertTrue(self.detects(self.v1))
        self.assertFalse(self.detects(self.v2))

        self.step(*self.uninstall_options)
        self.assertFalse(self.detects(self.v1))
        self.assertEqual([b["plugin_name"] for b in self.query("--status")["blocks"]],
                         ["OtherTool"])


if __name__ == "__main__":
    INSTALLER = Path(sys.argv[1]).resolve()
    SAMPLE_ZIP = Path(sys.argv[2]).resolve()
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
