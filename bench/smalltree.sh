#!/usr/bin/env bash
# Writes a tree of COUNT small text files, the same for the same COUNT on every machine: prose, INI
# sections, CSV tables and HTML fragments of 64 bytes to about 2 KB, a hundred files to a folder
# (DIR/d0000/f000000.txt, ...). The first N files of a larger tree are those of the tree of N.
#
#   bench/smalltree.sh COUNT DIR
set -euo pipefail
export LC_ALL=C

[ $# -eq 2 ] && [[ "$1" =~ ^[1-9][0-9]*$ ]] || { awk 'NR > 1 && !/^#/ { exit } NR > 1 { print }' "$0"; exit 2; }
count="$1" dir="$2"
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "smalltree.sh: $dir exists and is not empty" >&2
  exit 2
fi
mkdir -p "$dir"
cd "$dir"
awk -v n="$count" 'BEGIN { for (i = 0; i * 100 < n; i++) printf "d%04d\n", i }' | xargs mkdir -p

# A 32-bit linear congruential generator seeded by the file number (products stay below 2^53, so
# every awk computes the same numbers).
awk -v n="$count" '
  function next_random() { s = (s * 69069 + 12345) % 4294967296; return int(s / 65536) }
  function word() { return words[next_random() % nwords + 1] }
  BEGIN {
    nwords = split("archive setup dictionary the of translation tool and file folder entry method window a an is " \
                   "to in for with Lexorium Verbolante entries manual grammar stems morphology charset user " \
                   "project deployed version language Latin English noun verb adjective", words, " ");
    split("txt ini csv htm", ext, " ");
    for (i = 0; i < n; i++) {
      s = i * 2654435761 % 4294967296; next_random();
      kind = i % 4; target = 64 + next_random() % 2000;
      path = sprintf("d%04d/f%06d.%s", int(i / 100), i, ext[kind + 1]);
      text = "";
      while (length(text) < target) {
        if (kind == 0) {
          line = word(); for (k = next_random() % 12; k > 0; k--) line = line " " word(); text = text line ".\n";
        } else if (kind == 1) {
          if (next_random() % 6 == 0) text = text "[" word() "]\n";
          text = text word() "=" (next_random() % 2 ? next_random() : word()) "\n";
        } else if (kind == 2) {
          text = text next_random() "," word() "," (next_random() % 1000) / 10 "," word() " " word() "\n";
        } else {
          text = text "<p class=\"" word() "\">" word() " <b>" word() "</b> " word() " " word() "</p>\n";
        }
      }
      printf "%s", text > path;
      close(path);
    }
  }'
