#!/bin/sh
# Runs every benchmark of the project and prints one table of the figures
# (ours against SQLite and DuckDB, with the peak memory).
#
# DuckDB, the second yardstick of the fair benchmark, comes as the npm
# package @duckdb/node-api (its engine ships inside it), installed once into
# the build folder; without node or npm its columns say why it did not run.
build=$1
duck="$build/duckdb"
if [ -z "$COSTREL_DUCKDB_SKIP" ]; then
    if ! command -v node >/dev/null 2>&1; then
        COSTREL_DUCKDB_SKIP="node is not installed"
    elif [ ! -d "$duck/node_modules/@duckdb/node-api" ]; then
        mkdir -p "$duck"
        if ! command -v npm >/dev/null 2>&1; then
            COSTREL_DUCKDB_SKIP="npm is not installed"
        elif ! npm install --prefix "$duck" --no-audit --no-fund @duckdb/node-api >"$duck/npm.log" 2>&1; then
            COSTREL_DUCKDB_SKIP="npm could not install @duckdb/node-api (see $duck/npm.log)"
        fi
    fi
fi
if [ -z "$COSTREL_DUCKDB_SKIP" ]; then
    COSTREL_DUCKDB_DIR=$(cd "$duck" && pwd)
    export COSTREL_DUCKDB_DIR
else
    export COSTREL_DUCKDB_SKIP
fi
exec python3 "$(dirname "$0")/bench_table.py" "$build"
