#!/usr/bin/python3
"""scripts/package-windows against a real Windows build, osslsigncode,
openssl, sha256sum and Python's zipfile.

Usage: release_package_test.py SOURCE_DIR WINDOWS_BUILD_DIR
"""

import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE_DIR = ""
BUILD_DIR = ""
PACKAGE = "Vellorin-1.0-win64.zip"
EPOCH = 1700000000
PASSWORD = "p w$1'\""


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def package(dist, plugin_zip=None, sign=None, epoch=EPOCH, extra_env=None):
    """Runs the script into dist; sign is (p12, password, cafile) or None."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("TWK_SIGN_")}
    env.update(TWK_WINDOWS_BUILD=BUILD_DIR, TWK_DIST_DIR=dist)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    if sign:
        env.update(TWK_SIGN_PKCS12=sign[0], TWK_SIGN_PASSWORD=sign[1])
        if sign[2]:
            env["TWK_SIGN_CAFILE"] = sign[2]
    env.update(extra_env or {})
    args = [os.path.join(SOURCE_DIR, "scripts", "package-windows")]
    if plugin_zip:
        args.append(plugin_zip)
    return run(args, env=env)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def snapshot(folder):
    """Each file's name and SHA-256 (an executable in a failure message says nothing)."""
    return {n: digest(pathlib.Path(folder, n).read_bytes()) for n in sorted(os.listdir(folder))}


class ReleasePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        t = cls.tmp.name
        cls.cert = os.path.join(t, "cert.pem")
        key = os.path.join(t, "key.pem")
        cls.p12 = os.path.join(t, "cert.p12")
        made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cls.cert, "-days", "2", "-subj", "/CN=Vellorin throwaway signing",
                    "-addext", "extendedKeyUsage=codeSigning"])
        assert made.returncode == 0, made.stderr
        made = run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.cert,
                    "-out", cls.p12, "-passout", "pass:" + PASSWORD])
        assert made.returncode == 0, made.stderr
        cls.exe = pathlib.Path(BUILD_DIR, "src", "app", "twk_installer.exe").read_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def dist(self):
        return tempfile.mkdtemp(dir=self.tmp.name)

    def test_signed_package_holds_three_files_a_readable_signature_and_matching_sums(self):
        dist = self.dist()
        result = package(dist, sign=(self.p12, PASSWORD, self.cert))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("signed and verified", result.stdout)
        self.assertEqual(sorted(os.listdir(dist)), sorted([PACKAGE, "SHA256SUMS"]))

        checked = run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout.strip(), PACKAGE + ": OK")

        with zipfile.ZipFile(os.path.join(dist, PACKAGE)) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(archive.namelist(),
                             ["twk_installer.exe", "Tarnwick-sample.zip", "使用说明.txt"])
            signed = archive.read("twk_installer.exe")
            sample = archive.read("Tarnwick-sample.zip")
            guide = archive.read("使用说明.txt")
            self.assertTrue(all(i.date_time == time.gmtime(EPOCH)[:6] for i in archive.infolist()))

        self.assertNotEqual(digest(signed), digest(self.exe))
        # Info-ZIP's unzip, a second reader, gets the same three names (the guide's in UTF-8).
        unpacked = os.path.join(dist, "unpacked")
        unzipped = run(["unzip", "-q", os.path.join(dist, PACKAGE), "-d", unpacked])
        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        self.assertEqual(sorted(os.listdir(unpacked)),
                         sorted(["twk_installer.exe", "Tarnwick-sample.zip", "使用说明.txt"]))
        exe_path = os.path.join(dist, "extracted.exe")
        pathlib.Path(exe_path).write_bytes(signed)
        read_back = run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", exe_path])
        self.assertEqual(read_back.returncode, 0, read_back.stdout + read_back.stderr)
        self.assertIn("Signature verification: ok", read_back.stdout)
        self.assertIn("Vellorin throwaway signing", read_back.stdout)
        self.assertIn("Text description: Vellorin", read_back.stdout)
        # The build's own executable carries no signature: the one read back is the script's.
        unsigned = run(["osslsigncode", "verify", "-CAfile", self.cert, "-in",
                        os.path.join(BUILD_DIR, "src", "app", "twk_installer.exe")])
        self.assertNotEqual(unsigned.returncode, 0)

        sample_path = os.path.join(dist, "sample.zip")
        pathlib.Path(sample_path).write_bytes(sample)
        with zipfile.ZipFile(sample_path) as plugin:
            names = plugin.namelist()
        for required in ("Tarnwick/__init__.py", "Tarnwick/init.py", "Tarnwick/menu.py"):
            self.assertIn(required, names)

        # Notepad's form: a byte order mark and CR LF; the facts an artist and IT need.
        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", guide.replace(b"\r\n", b""))
        text = guide.decode("utf-8-sig")
        for fact in (".twk_installer_backups", "撤销本次操作", "--restore", "重新启动 Nuke",
                     "--dry-run", "--json", "--status", "--verify", "TWK_INSTALLER_LOCK_WAIT",
                     "退出码", "双击"):
            self.assertIn(fact, text)

    def test_unsigned_package_says_so_and_ships_the_build_executable(self):
        dist = self.dist()
        result = package(dist, epoch=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("UNSIGNED", result.stdout)
        commit_time = int(run(["git", "log", "-1", "--format=%ct"], cwd=SOURCE_DIR).stdout)
        with zipfile.ZipFile(os.path.join(dist, PACKAGE)) as archive:
            self.assertEqual(digest(archive.read("twk_installer.exe")), digest(self.exe))
            # ZIP keeps even seconds.
            self.assertEqual(archive.infolist()[0].date_time, time.gmtime(commit_time // 2 * 2)[:6])

    def test_a_given_plugin_archive_goes_in_byte_for_byte(self):
        dist = self.dist()
        plugin = os.path.join(self.dist(), "OtherTool-2.0.zip")
        with zipfile.ZipFile(plugin, "w") as archive:
            for name in ("__init__.py", "init.py", "menu.py"):
                archive.writestr("OtherTool/" + name, "# " + name + "\n")
        result = package(dist, plugin_zip=plugin)
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(os.path.join(dist, PACKAGE)) as archive:
            self.assertEqual(archive.namelist(),
                             ["twk_installer.exe", "OtherTool-2.0.zip", "使用说明.txt"])
            self.assertEqual(archive.read("OtherTool-2.0.zip"), pathlib.Path(plugin).read_bytes())

    def test_packing_twice_gives_the_same_bytes(self):
        for sign in (None, (self.p12, PASSWORD, self.cert)):
            with self.subTest(signed=bool(sign)):
                first, second = self.dist(), self.dist()
                self.assertEqual(package(first, sign=sign).returncode, 0)
                time.sleep(2.1)  # past the two-second grain of ZIP times
                again = package(second, sign=sign, extra_env={"TZ": "Pacific/Kiritimati"})
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(snapshot(first), snapshot(second))
        # ... and the date is SOURCE_DATE_EPOCH's, not a constant.
        later = self.dist()
        self.assertEqual(package(later, epoch=EPOCH + 86400).returncode, 0)
        self.assertNotEqual(snapshot(first)[PACKAGE], snapshot(later)[PACKAGE])

    def test_failures_name_the_cause_and_leave_dist_as_it_was(self):
        not_zip = os.path.join(self.dist(), "notes.zip")
        pathlib.Path(not_zip).write_text("not an archive")
        cases = [
            ("wrong password", {"sign": (self.p12, "wrong", self.cert)}, "signing failed"),
            ("untrusted certificate", {"sign": (self.p12, PASSWORD, None)},
             "the signature does not verify"),
            ("missing archive", {"plugin_zip": "/nonexistent/Tarnwick.zip"},
             "no such plug-in archive: /nonexistent/Tarnwick.zip"),
            ("not a zip", {"plugin_zip": not_zip}, "not a ZIP archive: " + not_zip),
            ("bad epoch", {"epoch": "yesterday"}, "SOURCE_DATE_EPOCH is not a number"),
        ]
        for label, kwargs, message in cases:
            with self.subTest(label):
                dist = self.dist()
                old = {PACKAGE: b"previous release", "SHA256SUMS": b"previous sums\n"}
                for name, data in old.items():
                    pathlib.Path(dist, name).write_bytes(data)
                result = package(dist, **kwargs)
                self.assertEqual(result.returncode, 1)
                self.assertIn("package-windows: " + message, result.stderr)
                self.assertEqual(snapshot(dist), {n: digest(d) for n, d in old.items()})


if __name__ == "__main__":
    SOURCE_DIR, BUILD_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
