#!/usr/bin/python3
"""Stands in for the window program in tests of the tracker's side: speaks the channel on
descriptor 3 and records what it hears in the file named by ORBANEL_STAND_IN_LOG.
On start it posts two page messages (one good, one malformed); "c" ends it like a closed
window; "p" is recorded; every answer ("r ...") is recorded."""
import os
import sys

log = open(os.environ["ORBANEL_STAND_IN_LOG"], "a", buffering=1)
log.write("started " + " ".join(sys.argv[1:]) + "\n")
channel = os.fdopen(3, "rb+", buffering=0)
channel.write(b'm {"id":7,"cmd":"shell:app_version"}\n')
channel.write(b'm {"id":8}\n')
channel.write(b'm not json\n')
for line in iter(channel.readline, b""):
    text = line.decode().rstrip("\n")
    log.write(text + "\n")
    if text == "c":
        break
    if text == "p" and os.environ.get("ORBANEL_STAND_IN_EXIT_ON_PRESENT"):
        break
log.write("ended\n")
