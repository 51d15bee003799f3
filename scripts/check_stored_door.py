#!/usr/bin/env python3
"""What the agent stores is opened, written, made and walked only through its door: the file
layer (platform/files), where each stored thing's row says how. Every other source that opens a
file or folder by name itself (open, openat, fopen, opendir, mkdir, a file stream, sqlite3_open,
std::filesystem's folder makers and walks)
must be on the list below, each with the reason it is no stored thing of the agent's. Prints
each call found elsewhere and fails when there is one.

Usage: check_stored_door.py SOURCE_ROOT
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
CALL = re.compile(
    r"(^|[^A-Za-z0-9_.>])(::)?(open|open64|openat|fopen|fdopendir|opendir|mkdir|mkdirat|sqlite3_open|sqlite3_open_v2)"
    r"\s*\(|std::(i|o)?fstream\b|"
    r"(std::filesystem|fs)::(create_directory|create_directories|directory_iterator|recursive_directory_iterator)\b")

# The door and the layer it stands on.
DOOR = "platform/files/"
# Folders and files that never touch what the agent stores, each with its reason.
OUTSIDE = {
    "platform/sys/": "reads the computer's own facts (/proc, /sys, the mount table)",
    "platform/memory/": "reads the process's own /proc entries",
    "platform/net/": "reads the computer's interface tables under /proc",
    "inspectors/": "the inspectors read the computer's files that relevance names, never the agent's store",
    "tools/evalq/": "the query tool's terminal and the output files its user names",
    "sites/testing/": "builds the test deployment's keys and certificates in a folder of the test's own",
    "data/system/child_descriptors.cpp": "lists the process's own descriptors in /proc/self/fd",
    "data/system/user_file_read.cpp": "reads a file of the computer a user's session names, never waiting",
    "agent/daemon_start.cpp": "opens /dev/null for the daemon's standard streams",
    "uichannel/transport/io_channel_launch.cpp": "opens /dev/null for the user-interface client's streams",
    "agent/command_line_actions.cpp": "writes the output file an administrator names on the command line",
    "agent/formats/report_copies.cpp": "writes carbon copies into the folders the settings name, outside the store",
    "http/server/document_root_files.cpp": "holds the served folder as a directory descriptor; files below it are "
                                           "opened relative to it, never through a link",
    "settings/ini_file_format.cpp": "the INI reader's own open of a path its caller gives (another component's "
                                    "file), never waiting and never through a link",
    "settings/settings_file_chain.cpp": "the settings chain reads the place the door gives the agent's own file "
                                        "(StoredDoor::FollowedLocation) and the other components' files, never "
                                        "waiting and never through a link",
    "settings/settings_file_save.cpp": "the settings file's own write form, which the door names for it: written "
                                       "beside the place the door gives and renamed over it",
    "settings/sqlite_access.cpp": "the database layer: every opener of a stored database prepares its row "
                                  "(StoredDoor::PrepareDatabase) before this open",
    "sites/content/open_file_set.cpp": "calls a member named open() of its own, no system call",
    "actions/client_action_downloads.cpp": "sums the sizes of the files below an action's download folder: opens, "
                                           "makes and converts nothing",
    "uichannel/session/ui_client_files.cpp": "the user interface's own folders: a user's session folder is made 0700 "
                                             "and given to that user after what stands there of another kind or "
                                             "user is removed; its walks pass over a name that is not text with one "
                                             "line (UIFileTextName) and copy only regular files",
    "uichannel/session/ui_client_startup.cpp": "lists the user interface's cache for its clients: regular files only, "
                                               "a name that is not text passed over with one line (UIFileTextName)",
}


def allowed(relative):
    return any(relative == key or (key.endswith("/") and relative.startswith(key)) for key in OUTSIDE)


def checked(relative):
    parts = relative.split("/")
    return not relative.startswith(DOOR) and "tests" not in parts and "bench" not in parts and \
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
        print("check_stored_door: %d opens of files outside the door (platform/files); use StoredDoor, or add the "
              "file with its reason when it is no stored thing of the agent's" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
