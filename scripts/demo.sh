#!/bin/sh
# Copies the example data set of a program into a scratch folder and starts
# the program there. Usage: demo.sh <build dir> <jobcost|timecost>
build=$1; prog=${2:-jobcost}
src="$build/data/example/$prog"
if [ ! -d "$src" ]; then
    echo "The example data set for $prog has not been built ($src)." >&2
    exit 1
fi
dir=demo/$prog
rm -rf "$dir" && mkdir -p "$dir" && cp "$src"/* "$dir"/
echo "Starting $prog in $dir (a fresh copy of the example data)."
cd "$dir" && exec "../../$build/src/$prog/$prog"
