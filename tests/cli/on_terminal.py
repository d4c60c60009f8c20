"""Runs a program with its standard error on a terminal (a pseudo-terminal)
or on a pipe, its standard output on a pipe, and prints what each received
and the exit code as JSON: {"exit": n, "out": "...", "err": "..."}.

Usage: on_terminal.py terminal|pipe PROGRAM [ARGS...]
"""
import json
import os
import pty
import subprocess
import sys


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal's other side has closed
            break
        if not chunk:
            break
        data += chunk
    return data


def main():
    mode, command = sys.argv[1], sys.argv[2:]
    if mode == "terminal":
        master, slave = pty.openpty()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=slave)
        os.close(slave)
        out = child.stdout.read()
        err = read_all(master)
        os.close(master)
    else:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        out, err = child.communicate()
    code = child.wait()
    json.dump({"exit": code, "out": out.decode("utf-8", "replace"),
               "err": err.decode("utf-8", "replace")}, sys.stdout, ensure_ascii=True)


main()
