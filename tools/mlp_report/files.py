"""Writing the files the report tool makes, so that none is ever left half written: each
is written whole to a temporary file beside it, then renamed over it.

    pending = begin(path, data)     # may raise OSError; nothing is replaced yet
    commit(pending)                 # or discard(pending) to leave path as it was
"""

import os
import stat
import tempfile
from dataclasses import dataclass


@dataclass(frozen=True)
class PendingFile:
    path: str           # where the data goes (through a symbolic link: its target)
    temporary: str | None   # the data, whole, beside path; None: written at commit
    device: int | None      # an open descriptor of a device or pipe, written in place
    data: bytes             # what commit writes there
    created: bool       # path did not exist before begin: discard removes it


def begin(path, data):
    """Make path ready to take data; raise OSError as writing it would fail.

    Opening path for writing first gives the errors writing it gives (no such folder, a
    folder, no permission) and the mode a new file gets. A device or pipe, which no
    rename can stand in for, is written in place at commit."""
    created = not os.path.lexists(path)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT, 0o666)
    try:
        target = os.fstat(descriptor)
        if not stat.S_ISREG(target.st_mode):
            return PendingFile(path, None, descriptor, data, created)
        real = os.path.realpath(path)
        folder, name = os.path.split(real)
        handle, temporary = tempfile.mkstemp(prefix=f".{name}.", dir=folder)
        try:
            with os.fdopen(handle, "wb") as out:
                os.fchmod(out.fileno(), stat.S_IMODE(target.st_mode))
                out.write(data)
        except OSError:
            os.remove(temporary)
            raise
    except OSError:
        os.close(descriptor)
        if created:
            os.remove(path)
        raise
    os.close(descriptor)
    return PendingFile(real, temporary, None, data, created)


def commit(pending):
    """Put the data in place; raise OSError, leaving the path as it was."""
    if pending.temporary is None:
        with os.fdopen(pending.device, "wb") as out:
            out.write(pending.data)
        return
    try:
        os.replace(pending.temporary, pending.path)
    except OSError:
        os.remove(pending.temporary)
        raise


def discard(pending):
    """Leave the path as it was before begin."""
    if pending.temporary is None:
        os.close(pending.device)
    else:
        os.remove(pending.temporary)
    if pending.created:
        os.remove(pending.path)
