#!/usr/bin/env python3
"""The build order is the architecture: a library folder of TVK_FOLDERS may include headers of
the folders listed before it, never of one listed after it. Reads the list from the top
CMakeLists.txt and every quoted #include of every source below the listed folders; prints each
offending include and fails when there is one.

Usage: check_layering.py SOURCE_ROOT
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(rb'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)


def folder_order(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"set\(TVK_FOLDERS\s+([^)]*)\)", text)
    if not match:
        sys.exit("check_layering: no set(TVK_FOLDERS ...) in CMakeLists.txt")
    words = re.sub(r"#[^\n]*", "", match.group(1)).split()
    return {folder: position for position, folder in enumerate(words)}


def owner(path, order):
    """The listed folder a relative path belongs to: the longest listed prefix."""
    parts = path.split("/")
    for length in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:length])
        if folder in order:
            return folder
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    order = folder_order(root)
    tops = sorted({folder.split("/")[0] for folder in order})
    offences = []
    for top in tops:
        for directory, subdirectories, files in os.walk(os.path.join(root, top)):
            subdirectories[:] = [d for d in subdirectories if not d.startswith(".")]
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                own = owner(relative, order)
                if own is None:
                    continue
                with open(path, "rb") as f:
                    content = f.read()
                for include in INCLUDE.finditer(content):
                    header = include.group(1).decode("utf-8", "replace")
                    used = owner(header, order)
                    if used is not None and order[used] > order[own]:
                        line = content.count(b"\n", 0, include.start()) + 1
                        offences.append(f"{relative}:{line}: includes {header} of {used}, "
                                        f"which TVK_FOLDERS lists after {own}")
    for offence in offences:
        print(offence)
    if offences:
        print(f"check_layering: {len(offences)} include(s) against the folder order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
