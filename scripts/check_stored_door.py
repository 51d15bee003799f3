#!/usr/bin/env python3
"""What the agent stores is opened, written, made, moved, removed and walked only through the
file layer (platform/files) and its three faces: the store's door (StoredDoor, every call naming
its inventory row), the computer's files that relevance reads (ComputerFiles, read only) and
the paths an action or an administrator names (ActionPaths). The layer's lower level is private
to it: its headers do not compile elsewhere. This test finds the rest: a system call that
opens, makes, moves, removes, links or changes a file or folder by name, a file stream, a
database open, or a std::filesystem maker, mover, remover or walk, in any source outside the
layer. Each file that must make such a call is on the list below with the reason it touches
neither the store nor the computer's files. Prints each call found elsewhere and fails when
there is one.

Usage: check_stored_door.py SOURCE_ROOT
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
CALL = re.compile(
    r"(^|[^A-Za-z0-9_.>:])(::)?(open|open64|openat|openat64|creat|creat64|fopen|fopen64|freopen|fdopen|fdopendir|"
    r"opendir|mkdir|mkdirat|mkfifo|mkfifoat|mknod|mknodat|mkstemp|mkstemps|mkostemp|mkostemps|mkdtemp|tmpfile|"
    r"rename|renameat|renameat2|unlink|unlinkat|remove|rmdir|link|linkat|symlink|symlinkat|chmod|fchmodat|chown|"
    r"lchown|fchownat|truncate|truncate64|utime|utimes|utimensat|lutimes|sqlite3_open|sqlite3_open_v2|"
    r"Open64RetryingEintr|BIO_new_file|BIO_read_filename|BIO_write_filename|BIO_append_filename|BIO_rw_filename|"
    r"OpenFileBIO\w*)\s*\(|"
    r"std::(i|o)?fstream\b|std::(fopen|freopen|rename|tmpfile)\s*\(|"
    # The C library's remove of one path, not the algorithm over a range.
    r"std::remove\s*\(\s*[^,()]*(\([^()]*\))?[^,()]*\)|"
    r"(std::filesystem|fs)::(create_directory|create_directories|create_symlink|create_directory_symlink|"
    r"create_hard_link|directory_iterator|recursive_directory_iterator|remove|remove_all|rename|copy|copy_file|"
    r"permissions|resize_file|last_write_time)\b")

# The layer itself: its lower level and its three faces.
LAYER = "platform/files/"
# Files that must open or make something by name themselves, each with its reason: none touches
# what the agent stores or the computer's files that relevance reads.
OUTSIDE = {
    "platform/memory/resident_memory.cpp": "reads the process's own /proc/self entries, below the file layer",
    "platform/threads/event.cpp": "an event's own pipe or eventfd, no file",
    "platform/threads/thread_local_key.cpp": "no file: a thread key's own calls",
    "agent/daemon_start.cpp": "opens /dev/null for the daemon's standard streams",
    "uichannel/transport/io_channel_launch.cpp": "opens /dev/null for the user-interface client's streams",
    "sites/testing/test_pki.cpp": "builds the test deployment's keys and certificates in a folder of the test's own",
    "data/system/child_descriptors.cpp": "lists the process's own descriptors (/proc/<pid>/fd) before a fork, no file",
    "settings/sqlite_access.cpp": "the SQLite layer's opens: a stored database only by the name the door gives for it "
                                  "(StoredDoor::DatabaseName, its writer having prepared it through its row), an "
                                  "in-memory one, or one an inspector reads read-only",
    "tools/evalq/interactive_interrupt.cpp": "opens a second description of the terminal the tool reads (/proc/self/fd/N), "
                                             "no file",
}


def allowed(relative):
    return relative in OUTSIDE


def checked(relative):
    parts = relative.split("/")
    return not relative.startswith(LAYER) and "tests" not in parts and "bench" not in parts and \
        "fuzz" not in parts and parts[0] not in ("testsupport", "build", "scripts", "cmake")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    found = []
    for folder, folders, files in os.walk(root):
        folders[:] = [name for name in folders if not name.startswith(".") and name != "build"]
        for name in files:
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if not checked(relative) or allowed(relative):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if line.lstrip().startswith("//"):
                        continue
                    if CALL.search(line):
                        found.append("%s:%d: %s" % (relative, number, line.strip()))
    for line in found:
        print(line)
    if found:
        print("check_stored_door: %d calls on files by name outside the file layer (platform/files); use StoredDoor, "
              "ComputerFiles or ActionPaths, or add the file with its reason when it touches neither the store nor "
              "the computer's files" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
