#!/usr/bin/env python3
"""`make run` builds the query tool and what it loads, not the whole tree: asks make which
preset and targets its run recipe builds, configures that preset in a folder of its own, asks
ninja which commands building those targets from nothing runs, and fails on any test or
benchmark among them, any program or library linked beside the tool's, and any precompiled
header but the one the libraries share.

Usage: check_run_build_set.py SOURCE_ROOT
"""
import os
import re
import subprocess
import sys
import tempfile

# What evalq needs beside itself: the service configuration library's stand-in it opens.
EXPECTED_LINKS = {"bin/evalq", "bin/libscf.so"}


def run_targets(source):
    # Asked afresh, not as a part of the make that may be running the tests.
    environment = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    recipe = subprocess.run(["make", "-n", "-s", "-C", source, "run"], check=True, capture_output=True, text=True,
                            env=environment).stdout
    for line in recipe.splitlines():
        match = re.search(r"cmake --build --preset (\S+) .*--target (.+)$", line)
        if match:
            return match.group(1), match.group(2).split()
    sys.exit("check_run_build_set: `make -n run` builds no named target of a preset:\n" + recipe)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]
    preset, targets = run_targets(source)
    with tempfile.TemporaryDirectory() as build:
        subprocess.run(["cmake", "--preset", preset, "-S", source, "-B", build], check=True, capture_output=True,
                       cwd=source)
        commands = subprocess.run(["ninja", "-C", build, "-t", "commands"] + targets, check=True,
                                  capture_output=True, text=True).stdout.splitlines()
        faults = check(build, commands)
    print("make run builds %s of preset %s: %d commands from nothing" % (" ".join(targets), preset, len(commands)))
    for fault in faults:
        print("  " + fault)
    sys.exit(1 if faults else 0)


def check(build, commands):
    faults = []
    linked = set()
    precompiled = []
    for command in commands:
        compiled = re.search(r" -c (\S+)", command)
        if compiled and re.search(r"/(tests|bench|fuzz)/|gtest|gmock|benchmark", compiled.group(1)):
            faults.append("compiles " + compiled.group(1))
        if " -x c++-header " in command:
            precompiled.append(re.search(r" -o (\S+)", command).group(1))
            header = re.search(r" -include (\S+)", command).group(1)
            with open(os.path.join(build, header)) as text:
                if re.search(r"gtest|gmock|benchmark", text.read()):
                    faults.append("precompiles the test headers " + header)
        if " -c " not in command:
            output = re.search(r" -o (\S+)", command)
            if output and not output.group(1).endswith((".o", ".a")) and "CMakeFiles/" not in output.group(1):
                linked.add(output.group(1))
    # The libraries share one precompiled header; one of each library's own would be built too.
    if len(precompiled) > 1:
        faults.append("precompiles %d headers, not one shared: %s ..." % (len(precompiled), " ".join(sorted(precompiled)[:3])))
    faults += ["links " + name for name in sorted(linked - EXPECTED_LINKS)]
    faults += ["does not build " + name for name in sorted(EXPECTED_LINKS - linked)]
    return faults


if __name__ == "__main__":
    main()
