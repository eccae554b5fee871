#!/bin/sh
# make-man-page.sh OUTPUT INCLUDE PROGRAM
# Writes the manual page OUTPUT, compressed with gzip as Debian installs them (OUTPUT ends in
# .gz), with help2man from "PROGRAM --help" and "PROGRAM --version" and the sections in INCLUDE.
# Lines "=NAME=" in the help (see vlarc-help.sh) become sub-section headings. $HELP2MAN names
# help2man when it is not on the PATH.
set -eu
[ $# -eq 3 ] || { echo "usage: make-man-page.sh OUTPUT INCLUDE PROGRAM" >&2; exit 2; }
output=$1 include=$2 program=$3

page=${output%.gz}.tmp
trap 'rm -f "$page" "$output.tmp"' EXIT
"${HELP2MAN:-help2man}" --no-info --section=1 --include="$include" --output="$page" "$program"
perl -0pi -e 's/^(?:\.PP\n)?=([a-z\\-]+)=\n(?:\.PP\n)?/.SS "$1"\n/mg' "$page"
gzip -9n -c "$page" > "$output.tmp"
mv "$output.tmp" "$output"
