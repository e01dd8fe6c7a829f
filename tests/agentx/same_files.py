"""The table of same_files.json: the fabric status files, local status
files and core directories given to swmgmt and to the subagent alike, with
the verdict and numbers both must answer.  swmgmt's own tests read the same
table (frontend/swmgmt_fabric_test.cpp, frontend/swmgmt_space_test.cpp);
here the cases' files are laid out for the subagent's twin
(same_files_test.py) and watch's (watch_test.py).  Inside scripts/netns.sh.
"""

import json
import os
import shutil
import subprocess

FABRIC_PATH = "/mnt/pss/fabric_copy_r_s_status"
LOCAL_STATUS = "/tmp/cfg_status.log_1"
TABLE = os.path.join(os.path.dirname(__file__) or ".", "same_files.json")

# fabricStatus's values by name.
FABRIC_STATUS = {"ok": 1, "localOnly": 2, "walkFailed": 3,
                 "fileUnreadable": 4, "fileMalformed": 5}


def table():
    with open(TABLE) as f:
        return json.load(f)


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def _patch(path, patches):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for p in patches:
        if p[0] == "cut":
            del data[p[1]:]
        else:
            _, at, add = p
            word = int.from_bytes(data[at:at + 4], "big")
            data[at:at + 4] = ((word + add) & 0xFFFFFFFF).to_bytes(4, "big")
    with open(path, "wb") as f:
        f.write(data)


def make_case(case, build, source, work):
    """Lays a fabric case's files out: the local status file first, then
    the fabric status file, made whole beside its place and renamed into it
    (so that a watcher sees it arrive once), or removed.  work: a folder for
    write-fabric-status's descriptions."""
    local = case["local"]
    _remove(LOCAL_STATUS)
    if local == "sample":
        shutil.copyfile(os.path.join(source, "examples/switch/cfg_status.log"),
                        LOCAL_STATUS)
    elif local is not None:
        with open(LOCAL_STATUS, "w") as f:
            f.write(local)

    file = case["file"]
    kind = file["from"]
    staged = os.path.join(os.path.dirname(FABRIC_PATH), ".same-files-staged")
    _remove(staged)
    if kind == "absent":
        _remove(FABRIC_PATH)
        return
    if kind in ("sample", "description"):
        description = os.path.join(source, "examples/switch/fabric.txt")
        if kind == "description":
            description = os.path.join(work, "same-files.txt")
            with open(description, "w") as f:
                f.writelines(line + "\n" for line in file["lines"])
        subprocess.run([os.path.join(build, "run-target"), os.path.join(
            build, "tools/write-fabric-status/write-fabric-status"),
            description, staged], check=True, timeout=30)
    elif kind == "empty":
        open(staged, "wb").close()
    elif kind == "junk":
        with open(staged, "wb") as f:
            f.write(bytes((i * 37 + 11) & 0xFF for i in range(file["size"])))
    elif kind == "directory":
        os.mkdir(staged)
    elif kind == "fifo":
        os.mkfifo(staged)
    else:
        raise ValueError("no such fabric file: %s" % kind)
    if case.get("patch"):
        _patch(staged, case["patch"])
    if "mtime" in case:
        os.utime(staged, (case["mtime"], case["mtime"]))
    # A folder cannot be renamed over a file, nor a file over a folder.
    if os.path.isdir(staged) or os.path.isdir(FABRIC_PATH):
        _remove(FABRIC_PATH)
    os.rename(staged, FABRIC_PATH)


def lay_out_cores(folder, archives):
    """The space case's archives in folder: each name's file of its size (a
    sparse one past what the test writes) dated the time taken."""
    os.makedirs(folder, exist_ok=True)
    for name, taken, size in archives:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.truncate(size)
        os.utime(path, (taken, taken))
