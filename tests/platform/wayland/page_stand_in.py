#!/usr/bin/python3
"""Stands in for the tracker's window program in the desktop tests: posts the page's messages
to the real tracker over the window channel (descriptor 3) and writes down its answers, so a
test clicks the page's buttons without a web engine in the desktop.

Messages to post are JSON lines written to the FIFO ORBANEL_SESSION_ROOT/page-in (each as the
page's bridge sends it: {"id": N, "cmd": "...", "args": {...}}); each answer is appended to
ORBANEL_SESSION_ROOT/page-out as {"id": N, "ok": true|false, "value": ...}. The window is
"shown" whenever the tracker asks, without a window."""
import json
import os
import re
import threading

root = os.environ["ORBANEL_SESSION_ROOT"]
channel = os.fdopen(3, "rb+", buffering=0)
answers = open(os.path.join(root, "page-out"), "a", buffering=1)
REPLY = re.compile(r"^r window\.__orbanelReply && window\.__orbanelReply\((\d+),(true|false),(.*)\);$")
lock = threading.Lock()


def send(line):
    with lock:
        channel.write(line.encode() + b"\n")


def post_messages():
    # Opened for writing too, so the FIFO never reads as ended between two writers.
    fifo = os.open(os.path.join(root, "page-in"), os.O_RDWR)
    for line in os.fdopen(fifo, "r", buffering=1):
        if line.strip():
            send("m " + line.strip())


threading.Thread(target=post_messages, daemon=True).start()
for raw in iter(channel.readline, b""):
    text = raw.decode().rstrip("\n")
    if text == "p":
        send("s")
    elif text == "c":
        break
    elif match := REPLY.match(text):
        answers.write(json.dumps({"id": int(match[1]), "ok": match[2] == "true", "value": json.loads(match[3])}) + "\n")
