#!/usr/bin/python3
"""Stands in for the window program in tests of the tracker's side: speaks the channel on
descriptor 3 and records what it hears in the file named by ORBANEL_STAND_IN_LOG.
On start it posts three page messages (one good, one without a command, one not JSON); "p" is
recorded and answered with "s"; "c" ends it like a closed window; every answer ("r ...") is
recorded. Ways to end by itself, as a user closing the window would:
  ORBANEL_STAND_IN_EXIT_AFTER_ANSWERS  ends once both answers are in
  ORBANEL_STAND_IN_EXIT_ON_PRESENT     ends on "p" without showing (a close racing a second start)
  ORBANEL_STAND_IN_LEAVE_HELPER        leaves a helper holding the channel (a lingering web
                                       engine process)"""
import os
import subprocess
import sys

log = open(os.environ["ORBANEL_STAND_IN_LOG"], "a", buffering=1)
log.write("started " + " ".join(sys.argv[1:]) + "\n")
channel = os.fdopen(3, "rb+", buffering=0)
channel.write(b'm {"id":7,"cmd":"shell:app_version"}\n')
channel.write(b'm {"id":8}\n')
channel.write(b'm not json\n')
answers = 0
for line in iter(channel.readline, b""):
    text = line.decode().rstrip("\n")
    log.write(text + "\n")
    if text == "c":
        break
    if text == "p":
        if os.environ.get("ORBANEL_STAND_IN_EXIT_ON_PRESENT"):
            break
        channel.write(b"s\n")
    if text.startswith("r "):
        answers += 1
        if answers == 2 and os.environ.get("ORBANEL_STAND_IN_EXIT_AFTER_ANSWERS"):
            break
if os.environ.get("ORBANEL_STAND_IN_LEAVE_HELPER"):
    subprocess.Popen(["sleep", "10"], pass_fds=(3,))
log.write("ended\n")
