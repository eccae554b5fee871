#!/bin/sh
# Stands in for vlarc when help2man writes vlarc(1): "--help" gathers the help of every command
# into one text, so the manual follows the program's own help as commands and options are added.
#   Usage:/or: lines   the usage line of each command (help2man makes them the SYNOPSIS)
#   the text of "vlarc --help" after its usage line
#   *Commands*         a COMMANDS section with one sub-section per command ("=NAME=" lines, which
#                      make-man-page.sh turns into .SS headings) holding that command's help
# The program is named by $VLARC.
set -eu
vlarc=${VLARC:?VLARC names the vlarc program}

if [ "${1-}" != --help ]; then
  exec "$vlarc" "$@"
fi

# The commands, from the "Commands:" list of the top-level help.
commands=$("$vlarc" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p')
[ -n "$commands" ] || { echo "vlarc-help.sh: no commands in 'vlarc --help'" >&2; exit 1; }

# A command's usage, its continuation lines joined: "vlarc bundle --stub PROGRAM ... -o OUTPUT".
usage() {
  "$vlarc" "$1" --help | awk '
    NR == 1 { sub(/^Usage: /, ""); line = $0; next }
    /^ +[^ ]/ && !done { sub(/^ +/, " "); line = line $0; next }
    { done = 1 }
    END { print line }'
}

prefix="Usage:"
for command in $commands; do
  echo "$prefix $(usage "$command")"
  prefix="  or: "
done
echo "  or:  vlarc --help | --version"
echo
"$vlarc" --help | sed '1,/^$/d'
echo
echo "*Commands*"
for command in $commands; do
  echo
  echo "=$command="
  echo
  # The help without its usage lines (they are in the SYNOPSIS).
  "$vlarc" "$command" --help | awk 'NR == 1 { next } /^ +[^ ]/ && !body { next } { body = 1 } body'
done
