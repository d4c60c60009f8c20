#!/usr/bin/python3
# Installs, upgrades or uninstalls the Tarnwick plug-in in one target folder
# through twk_installer's command line (--json). It asks the installer what is
# there first (--status, --verify) and changes nothing when the target already
# holds what was asked for.

DOCUMENTATION = r"""
module: tarnwick_plugin
short_description: Install, upgrade or uninstall a Nuke plug-in with twk_installer
description:
  - Present: installs the archive unless the target already holds it, that is
    its registration block is in init.py, its folder exists and matches the
    record of the install it comes from, and that install was made from an
    archive with the same SHA-256.
  - Absent: uninstalls the plug-in when its block or its folder is there.
  - Check mode runs the installer with --dry-run, which checks everything and
    changes nothing.
  - A failure carries the installer's own message and exit code.
options:
  installer:
    description: Path of twk_installer on the host.
    required: true
    type: path
  archive:
    description: The plug-in archive on the host; needed for state=present.
    type: path
  target:
    description: The target folder; empty for the installer's default
      (the user's .nuke folder).
    type: str
    default: ""
  state:
    type: str
    choices: [present, absent]
    default: present
  plugin_name:
    description: The plug-in folder that state=absent removes (--plugin),
      whatever else init.py registers.
    type: str
    default: Tarnwick
  lock_wait:
    description: Seconds to wait for another install on the same target
      (TWK_INSTALLER_LOCK_WAIT); the installer's default when unset.
    type: int
"""

RETURN = r"""
rc: {description: the installer's exit code of the last call, type: int}
target: {description: the target folder as the installer shows it, type: str}
plugin_name: {description: the plug-in folder's name, type: str}
archive_sha256: {description: SHA-256 of the archive, type: str}
record: {description: the backup whose install record the plug-in matches, type: str}
changes: {description: the installer's changes object (plugin_dir, init_py), type: dict}
backup: {description: the backup the operation made, type: dict}
message: {description: the installer's message, type: str}
installer_report: {description: the installer's JSON object of the last call, type: dict}
"""

import hashlib
import json
import os

from ansible.module_utils.basic import AnsibleModule


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for chunk in iter(lambda: stream.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


class Installer:
    def __init__(self, module):
        self.module = module
        self.params = module.params

    def run(self, *action, expect_codes=(0,)):
        """The installer's JSON object for one action; fails the task on an error."""
        command = [self.params["installer"], *action, "--json"]
        if self.params["target"]:
            command += ["--target", self.params["target"]]
        environment = {}
        if self.params["lock_wait"] is not None:
            environment["TWK_INSTALLER_LOCK_WAIT"] = str(self.params["lock_wait"])
        rc, out, err = self.module.run_command(command, environ_update=environment)
        try:
            report = json.loads(out)
        except ValueError:
            self.module.fail_json(msg="twk_installer gave no JSON report", rc=rc,
                                  cmd=command, stdout=out, stderr=err)
        if rc not in expect_codes or report.get("error"):
            self.module.fail_json(msg=report.get("error") or report.get("message") or
                                  "twk_installer failed", rc=rc, cmd=command,
                                  installer_report=report)
        return rc, report


def installed_from(status, verification, sha256):
    """The plug-in of `verification` that is installed from an archive with
    this SHA-256 and unchanged since, or None."""
    registered = {block["plugin_name"]: block for block in status["blocks"]
                  if block["plugin_name"]}
    backups = {backup["id"]: backup for backup in status["backups"]}
    for plugin in verification["plugins"]:
        block = registered.get(plugin["plugin_name"])
        origin = backups.get(plugin["record"])
        if (block and block["plugin_dir_exists"] and plugin["state"] == "matches" and origin
                and origin["operation"] == "install" and origin["archive"]
                and origin["archive"]["sha256"] == sha256):
            return plugin
    return None


def report_fields(report):
    return {key: report.get(key) for key in
            ("target", "plugin_name", "plugin_dir", "changes", "backup", "message")}


def ensure_present(module, installer):
    archive = module.params["archive"]
    if not archive:
        module.fail_json(msg="state=present needs archive")
    if not os.path.isfile(archive):
        module.fail_json(msg="archive not found on the host: %s" % archive)
    sha256 = file_sha256(archive)
    _, status = installer.run("--status")
    # Exit code 1 with a report: another plug-in changed since its install.
    _, verification = installer.run("--verify", expect_codes=(0, 1))
    current = installed_from(status, verification, sha256)
    if current:
        module.exit_json(changed=False, rc=0, target=status["target"],
                         plugin_name=current["plugin_name"], plugin_dir=current["plugin_dir"],
                         record=current["record"], archive_sha256=sha256,
                         message="already installed from this archive")
    # The dry run checks everything the install meets (the whole archive, its
    # checksums, the room on disk) and writes nothing, not even a backup.
    rc, report = installer.run("--install", "--zip", archive, "--dry-run")
    if not module.check_mode:
        rc, report = installer.run("--install", "--zip", archive)
    module.exit_json(changed=True, rc=rc, archive_sha256=sha256, installer_report=report,
                     **report_fields(report))


def ensure_absent(module, installer):
    name = module.params["plugin_name"]
    # The dry run names the plug-in and says what the uninstall would change.
    rc, plan = installer.run("--uninstall", "--plugin", name, "--dry-run")
    changes = plan["changes"]
    if changes["plugin_dir"] == "absent" and changes["init_py"] in ("unchanged", "absent"):
        module.exit_json(changed=False, rc=rc, target=plan["target"],
                         plugin_name=plan["plugin_name"], message="not installed")
    if not module.check_mode:
        rc, plan = installer.run("--uninstall", "--plugin", name)
    module.exit_json(changed=True, rc=rc, installer_report=plan, **report_fields(plan))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            installer=dict(type="path", required=True),
            archive=dict(type="path"),
            target=dict(type="str", default=""),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            plugin_name=dict(type="str", default="Tarnwick"),
            lock_wait=dict(type="int"),
        ),
        supports_check_mode=True,
    )
    if module.params["target"]:
        module.params["target"] = os.path.expanduser(module.params["target"])
    installer = Installer(module)
    if module.params["state"] == "present":
        ensure_present(module, installer)
    else:
        ensure_absent(module, installer)


if __name__ == "__main__":
    main()
