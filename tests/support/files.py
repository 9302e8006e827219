"""Reading the files that the programs under test write, while they may still be writing them."""


def read(path):
    """The file's text so far (undecodable bytes replaced), or "" while it does not exist."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""
