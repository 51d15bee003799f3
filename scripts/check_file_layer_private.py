#!/usr/bin/env python3
"""The file layer (platform/files) keeps its lower level to itself, and the build proves it: a
source outside the layer that includes one of the lower level's headers, or calls an opener of
a reading or writing path, a folder loop or a location, does not compile; one that uses the
door and the faces does. Compiles small probes the way the project's sources are compiled
(syntax only) and fails when a probe that must not compile does, or one that must does not.

Usage: check_file_layer_private.py CXX SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile

FACES = """
#include "platform/files/action_paths.h"
#include "platform/files/computer_files.h"
#include "platform/files/stored_door.h"
void Probe() {
  UnixPlatform::FileReadingPath path;
  ComputerFiles::OpenRegular(FileLocation("/etc/hostname"), path);
  UnixPlatform::FileLoop loop;
  ComputerFiles::StartListing(FileLocation("/etc"), loop, UText("*"));
}
"""

# What must not compile outside the layer, each with what the compiler must say of it.
REFUSED = [
    ("the named file operations", '#include "platform/files/file_operations.h"\n', "private to it"),
    ("the retry loop", '#include "platform/files/retry.h"\n', "private to it"),
    ("the whole-file replacer", '#include "platform/files/replace_file_contents.h"\n', "private to it"),
    ("the tree walk", '#include "platform/files/tree_walk.h"\n', "private to it"),
    ("the contained opens", '#include "platform/files/contained_open.h"\n', "private to it"),
    ("the unique names", '#include "platform/files/temp_names.h"\n', "private to it"),
    ("the scratch names", '#include "platform/files/pending_files.h"\n', "private to it"),
    ("a reading path's opener",
     '#include "platform/files/file_paths.h"\n'
     'void Probe() { UnixPlatform::FileReadingPath p; p.OpenRegularFile(FileLocation("/x")); }\n', "private"),
    ("a writing path's opener",
     '#include "platform/files/file_paths.h"\n'
     'void Probe() { UnixPlatform::FileWritingPath p; p.CreateOrTruncate(FileLocation("/x")); }\n', "private"),
    ("a folder loop's start",
     '#include "platform/files/file_loop.h"\n'
     'void Probe() { UnixPlatform::FileLoop l(FileLocation("/x"), UText("*")); }\n', "private"),
    ("a location's maker",
     '#include "platform/files/file_location.h"\n'
     'void Probe() { FileLocation("/x").CreateNewDirectory(0700); }\n', "private"),
]


def compile_probe(cxx, root, text):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as probe:
        probe.write(text)
        name = probe.name
    try:
        done = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", root, name], capture_output=True, text=True)
        return done.returncode, done.stderr
    finally:
        os.unlink(name)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cxx, root = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    code, errors = compile_probe(cxx, root, FACES)
    if code != 0:
        failures.append("the door and the faces do not compile outside the layer:\n" + errors)
    for what, text, said in REFUSED:
        code, errors = compile_probe(cxx, root, text)
        if code == 0:
            failures.append("%s compiles outside the layer" % what)
        elif said not in errors:
            failures.append("%s fails outside the layer, but not for being private:\n%s" % (what, errors))
    for failure in failures:
        print("check_file_layer_private: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
