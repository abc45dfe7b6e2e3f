#!/usr/bin/env python3
"""Runs a renderer script inside the shipped page: Xvfb, WebKitWebDriver and the executable in automation mode.

Usage: webkit_bench.py <voxantra executable> <script> <expression>
The script is loaded into the page, then <expression> (which must give a list of text lines, or a promise of one)
is evaluated and its lines printed. Everything started here is stopped by its own process handle.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def call(method, url, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=600) as answer:
            return json.loads(answer.read())
    except urllib.error.HTTPError as e:
        return json.loads(e.read())


def main():
    binary, script_path, expression = sys.argv[1:4]
    runtime = tempfile.mkdtemp(prefix="vox-bench-")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = os.read(read_fd, 16).decode().strip()
    env = dict(os.environ, DISPLAY=":" + display, GDK_BACKEND="x11", HOME=runtime, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=runtime + "/config", XDG_DATA_HOME=runtime + "/data", XDG_CACHE_HOME=runtime + "/cache")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    driver = subprocess.Popen(["/usr/bin/WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}"
    try:
        for _ in range(200):
            try:
                call("GET", base + "/status")
                break
            except OSError:
                time.sleep(0.05)
        options = {"binary": binary, "args": ["--automation"]}
        created = call("POST", base + "/session", {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        session = base + "/session/" + created["value"]["sessionId"]
        call("POST", session + "/timeouts", {"script": 600000})
        script = open(script_path, encoding="utf-8").read()
        body = script + f"\nconst done = arguments[arguments.length - 1];\nsetTimeout(() => {{ try {{ Promise.resolve({expression}).then(done, (e) => done(['error ' + e])); }} catch (e) {{ done(['error ' + e]); }} }}, 500);"
        answer = call("POST", session + "/execute/async", {"script": body, "args": []})
        for line in answer.get("value") or []:
            print(line)
        call("DELETE", session)
    finally:
        driver.terminate()
        driver.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    main()
