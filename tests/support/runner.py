"""Running a Python test script under CTest, whose SKIP_RETURN_CODE is 77."""
import sys
import unittest


def main():
    """Runs the calling script's tests: exit status 1 on a failure, 77 when every test was skipped
    (the desktop or a tool it needs is missing), 0 otherwise."""
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and not result.testsRun - len(result.skipped):
        sys.exit(77)
