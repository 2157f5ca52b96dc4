#!/bin/sh
# Runs every benchmark of the project and prints its figures.
build=$1
found=0
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$b" || exit 1
done
[ $found = 1 ] || echo "No benchmarks have been built."
