#!/bin/sh
# Runs every benchmark of the project and prints one table of the figures
# (ours against SQLite, with the peak memory).
exec python3 "$(dirname "$0")/bench_table.py" "$1"
