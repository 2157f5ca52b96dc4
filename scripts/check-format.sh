#!/bin/sh
# The layout every C++ file under src/ and tools/ keeps: lines of at most 100
# characters (the ColumnLimit of .clang-format), indentation with blanks, no
# blank at a line's end, Unix line ends, and a newline at the end of the
# file. Prints each line that breaks a rule and fails when there is one.
#
# Why not clang-format --dry-run: clang-format lays out some lines
# differently from the code as it stands (long conditions, lambdas passed as
# arguments, a few comment blocks), so running it would mean reformatting
# files other work is changing. These rules are the part of .clang-format the
# whole tree already keeps; new code formatted with clang-format keeps them
# too.
cd "$(dirname "$0")/.." || exit 2
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 2>/dev/null)
[ -n "$files" ] || files=$(find src tools -name '*.cpp' -o -name '*.h')
# shellcheck disable=SC2086
exec /usr/bin/env python3 - $files <<'PY'
import sys
bad = 0
def say(path, number, what):
    global bad
    bad += 1
    print(f"{path}:{number}: {what}")
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    if data and not data.endswith(b"\n"):
        say(path, data.count(b"\n") + 1, "no newline at the end of the file")
    for number, raw in enumerate(data.split(b"\n"), 1):
        line = raw.decode("utf-8", "replace")
        if line.endswith("\r"):
            say(path, number, "a carriage return (DOS line end)")
            line = line[:-1]
        if "\t" in line:
            say(path, number, "a tab")
        if line != line.rstrip(" "):
            say(path, number, "blanks at the end of the line")
        if len(line) > 100:
            say(path, number, f"{len(line)} characters (at most 100)")
sys.exit(1 if bad else 0)
PY
