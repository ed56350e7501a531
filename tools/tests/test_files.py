"""Writing files whole through a temporary file beside them (files)."""

import os
import stat

import pytest

from mlp_report import files


@pytest.mark.parametrize("existing_mode", [None, 0o600, 0o664], ids=["new", "0600", "0664"])
def test_a_file_is_replaced_whole_and_keeps_its_mode(tmp_path, existing_mode):
    path = tmp_path / "f.csv"
    if existing_mode is not None:
        path.write_text("earlier figures, longer than the new ones\n")
        path.chmod(existing_mode)
    umask = os.umask(0o022)
    try:
        files.commit(files.begin(str(path), b"new\n"))
    finally:
        os.umask(umask)
    assert path.read_bytes() == b"new\n"
    assert stat.S_IMODE(path.stat().st_mode) == (existing_mode or 0o644)
    assert [p.name for p in tmp_path.iterdir()] == ["f.csv"]


def test_nothing_changes_before_commit_and_discard_leaves_things_as_they_were(tmp_path):
    kept, new = tmp_path / "kept.csv", tmp_path / "new.csv"
    kept.write_text("earlier figures\n")
    pending = [files.begin(str(p), b"new\n") for p in (kept, new)]
    assert kept.read_text() == "earlier figures\n"
    for ready in pending:
        files.discard(ready)
    assert kept.read_text() == "earlier figures\n"
    assert [p.name for p in tmp_path.iterdir()] == ["kept.csv"]


def test_a_symbolic_link_stays_and_its_target_is_written(tmp_path):
    target, link = tmp_path / "target.csv", tmp_path / "link.csv"
    target.write_text("old\n")
    link.symlink_to(target.name)
    files.commit(files.begin(str(link), b"new\n"))
    assert link.is_symlink() and target.read_text() == "new\n"


def test_a_device_is_written_in_place():
    files.commit(files.begin(os.devnull, b"new\n"))
    assert stat.S_ISCHR(os.stat(os.devnull).st_mode)


@pytest.mark.parametrize("name,error", [("no/such/f.csv", FileNotFoundError),
                                        (".", IsADirectoryError)])
def test_what_cannot_be_written_raises_and_leaves_nothing(tmp_path, name, error):
    with pytest.raises(error):
        files.begin(str(tmp_path / name), b"new\n")
    assert list(tmp_path.iterdir()) == []
