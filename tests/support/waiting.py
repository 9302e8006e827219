"""Waiting for a condition in the Python tests that drive real programs."""
import time


def wait_for(check, timeout=30.0, step=0.1):
    """Calls `check` until it returns something true or `timeout` seconds have passed; its last value."""
    until = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > until:
            return value
        time.sleep(step)
