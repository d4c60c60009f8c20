# Writes one JSON line per task result (one per loop item) to the file named
# by FLEET_LOG, so that the test reads what every host did without parsing
# ansible-playbook's screen output.
import json
import os
import time

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r"""
name: fleet_log
type: aggregate
short_description: task results as JSON lines in $FLEET_LOG
"""

KEPT = ("changed", "failed", "skipped", "msg", "rc", "plugin_name", "target", "changes",
        "record", "archive_sha256", "message")


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "fleet_log"
    CALLBACK_NEEDS_ENABLED = True

    def write(self, result, status):
        outcome = result._result
        if "results" in outcome:
            return  # a loop: its items were written one by one
        line = {"host": result._host.get_name(), "task": result._task.get_name(),
                "status": status, "item": outcome.get("item"), "time": time.time()}
        line.update({key: outcome[key] for key in KEPT if key in outcome})
        with open(os.environ["FLEET_LOG"], "a", encoding="utf-8") as log:
            log.write(json.dumps(line, ensure_ascii=False) + "\n")

    def v2_runner_on_ok(self, result):
        self.write(result, "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.write(result, "failed")

    def v2_runner_on_skipped(self, result):
        self.write(result, "skipped")

    def v2_runner_item_on_ok(self, result):
        self.write(result, "ok")

    def v2_runner_item_on_failed(self, result):
        self.write(result, "failed")
