#!/bin/sh
# Checks for the tools the build needs. As root on Debian the missing ones are
# installed with apt-get; otherwise the exact command to run is printed and the
# script fails.
missing=""
need() { # need <package> <test command...>
    pkg=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}
need g++ command -v g++
need cmake command -v cmake
need ninja-build command -v ninja
need pkg-config command -v pkg-config
need libncurses-dev test -f /usr/include/ncursesw/curses.h
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libgmock-dev test -f /usr/include/gmock/gmock.h
need libsqlite3-dev test -f /usr/include/sqlite3.h
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need tmux command -v tmux
# PDF reports: cairo's PDF surface, the monospace font it embeds, and the
# poppler tools the tests read the PDFs back with.
need libcairo2-dev pkg-config --exists cairo
need libfontconfig-dev pkg-config --exists fontconfig
need libfreetype-dev pkg-config --exists freetype2
need zlib1g-dev pkg-config --exists zlib
# libdeflate makes the PDF's compressed streams in place of zlib.
need libdeflate-dev pkg-config --exists libdeflate
need fonts-dejavu-core test -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
need poppler-utils command -v pdftotext
need sqlite3 command -v sqlite3
# Code pages are converted through glibc's iconv; the tests check against
# its program.
need libc-bin command -v iconv
# An independent dBASE reader for the tests: memo files read by another program.
need python3-dbfread sh -c 'for p in python3 /usr/bin/python3; do "$p" -c "import dbfread" && exit 0; done; exit 1'
# Other programs that write dBASE tables, for the tests of their changes being
# noticed and of the FoxPro and dBASE IV tables read: python3-dbf and Perl's
# XBase.
need python3-dbf sh -c 'for p in python3 /usr/bin/python3; do "$p" -c "import dbf" && exit 0; done; exit 1'
need libdbd-xbase-perl perl -MXBase -e 1
# Stopping a program at a chosen write (the all-or-nothing tests of imports).
need strace command -v strace
# The continuous integration (CI=true) runs every stage: the end-to-end tests
# need Python 3, the fuzz stage clang, and the format check Python 3 too.
if [ "$CI" = true ]; then
    need python3 command -v python3
    need clang command -v clang++
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && [ -f /etc/debian_version ]; then
    echo "Installing missing build tools:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get update -q && \
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing && exit 0
    echo "apt-get could not install:$missing" >&2
    exit 1
fi
echo "Missing build tools:$missing" >&2
echo "Install them with:" >&2
echo "    sudo apt-get install -y$missing" >&2
exit 1
