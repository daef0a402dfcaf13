#!/usr/bin/env python3
"""Compiles sources with clang++-14 -fsyntax-only, with the flags a configured
build gives them (its compile_commands.json), and prints what clang says.
A precompiled header the build uses is left out: every source must include
what it uses.

  clang-syntax-check.py COMPILE_COMMANDS JOBS SOURCE...

Each source is compiled once, with the flags of its first entry in the
database; sources without an entry are left out. The GCC-only flags of an
entry are dropped; warnings stay errors where the build made them so.
Exit status: 0 when every source compiled without a message, 1 otherwise.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

CLANG = "clang++-14"
# Flags that only change the code made, not what compiles.
DROPPED = {"-O2", "-O3", "-Os", "-g", "-c"}
DROPPED_PREFIXES = ("-flto", "-ffat-lto", "-fno-fat-lto", "-fuse-linker-plugin")
# CMake's precompiled header of a target and its compiled forms.
PCH_SUFFIXES = ("cmake_pch.hxx", "cmake_pch.hxx.pch", "cmake_pch.hxx.gch")


def without_precompiled_header(args):
    """The arguments without CMake's precompiled header (GCC's -include of
    cmake_pch.hxx, clang's -Xclang pairs), so that each source shows it
    includes what it uses."""
    out = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "-Winvalid-pch":
            i += 1
            continue
        if arg == "-include" and i + 1 < len(args) and args[i + 1].endswith(PCH_SUFFIXES):
            i += 2
            continue
        if (arg == "-Xclang" and i + 3 < len(args) and args[i + 1] in ("-include", "-include-pch")
                and args[i + 3].endswith(PCH_SUFFIXES)):
            i += 4
            continue
        out.append(arg)
        i += 1
    return out


def clang_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [CLANG, "-fsyntax-only", "-Wno-unknown-warning-option"]
    skip = False
    for arg in without_precompiled_header(args[1:]):
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg in DROPPED or arg.startswith(DROPPED_PREFIXES):
            continue
        out.append(arg)
    return out


def main():
    database, jobs, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    with open(database, encoding="utf-8") as f:
        entries = {}
        for entry in json.load(f):
            path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            entries.setdefault(path, entry)
    wanted = [entries[p] for p in (os.path.realpath(s) for s in sources) if p in entries]

    def run(entry):
        done = subprocess.run(clang_command(entry), cwd=entry["directory"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, check=False)
        return done.returncode, done.stdout

    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for code, text in pool.map(run, wanted):
            if code != 0 or text:
                failed = True
                sys.stdout.write(text)
    print(f"({len(wanted)} sources)", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
