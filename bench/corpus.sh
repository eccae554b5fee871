#!/usr/bin/env bash
# Gathers a realistic benchmark input from the files of this machine: text (documentation texts,
# licences, C headers), documents (HTML, PDF, images, compressed manuals) and programs (/usr/bin),
# picked in a fixed order, so the same machine always gives the same input.
#
#   bench/corpus.sh [-s SIZE] [-k TEXT:DOCUMENTS:PROGRAMS] [-o FILE] [DIR]
#
# SIZE (bytes; K, M and G suffixes, powers of 1024; default 16M) is shared among the three kinds by
# the weights of -k (default 34:21:45: about 45 % packed by LH5 on Debian 12).
# Each kind's files (regular files of 1 MiB or less whose paths are plain ASCII, bytewise sorted,
# one of each set of names that differ only in case) are taken at an even stride through the sorted
# list until the kind's share is reached (passing over files that would overshoot it by more than
# 64 KiB), so every part of the list is represented.
#   DIR     receives the chosen files under their own paths (DIR/usr/bin/..., DIR/usr/include/...);
#           its total is SIZE to SIZE plus 64 KiB per kind.
#   -o FILE receives the chosen files concatenated, the kinds taken in turn file by file, cut to
#           exactly SIZE bytes.
# At least one of the two must be given. The chosen files, their kinds and a SHA-256 of FILE go to
# FILE.txt (or DIR.txt), so that runs on two machines can be compared.
set -euo pipefail
export LC_ALL=C

size_arg="16M"
weights="34:21:45"
out_file=""
while getopts "s:k:o:h" option; do
  case "$option" in
    s) size_arg="$OPTARG" ;;
    k) weights="$OPTARG" ;;
    o) out_file="$OPTARG" ;;
    *) awk 'NR > 1 && !/^#/ { exit } NR > 1 { print }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out_dir="${1:-}"
[ -n "$out_file" ] || [ -n "$out_dir" ] || { echo "corpus.sh: give -o FILE, DIR or both (-h for help)" >&2; exit 2; }
if [ -n "$out_dir" ] && [ -e "$out_dir" ] && [ -n "$(ls -A "$out_dir")" ]; then
  echo "corpus.sh: $out_dir exists and is not empty" >&2
  exit 2
fi

size=$(awk -v s="$size_arg" 'BEGIN {
  n = s + 0; u = toupper(substr(s, length(s)));
  if (s !~ /^[0-9]+[KMGkmg]?$/) { print "bad"; exit }
  print n * (u == "K" ? 1024 : u == "M" ? 1048576 : u == "G" ? 1073741824 : 1) }')
[ "$size" != "bad" ] && [ "$size" -gt 0 ] || { echo "corpus.sh: bad size: $size_arg" >&2; exit 2; }
IFS=: read -r w_text w_doc w_prog <<<"$weights"
for w in "$w_text" "$w_doc" "$w_prog"; do
  [[ "$w" =~ ^[0-9]+$ ]] || { echo "corpus.sh: bad weights: $weights (e.g. 40:15:45)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Candidates of one kind: "size path" lines, bytewise sorted by path (folders that are missing
# here are passed over).
candidates() {
  { find "$@" -type f -size -1025k -size +0 -printf '%s %p\n' 2>/dev/null || true; } \
    | awk '$2 ~ /^[A-Za-z0-9._+\/-]+$/ && length($2) < 160 && NF == 2' | sort -k2,2
}
candidates /usr/share/doc /usr/share/common-licenses /usr/include \
    \( -name copyright -o -name '*.txt' -o -name '*.md' -o -name '*.rst' -o -name 'README*' -o -name 'NEWS*' \
       -o -name '*.h' -o -name '*.c' -o -name '*.pl' -o -name '*.pas' -o -name '*.pp' -o -path '*/common-licenses/*' \) \
    > "$work/text"
candidates /usr/share/doc /usr/share/man /usr/share/icons /usr/share/pixmaps \
    \( -name '*.html' -o -name '*.pdf' -o -name '*.png' -o -name '*.gif' -o -name '*.jpg' -o -name '*.gz' \) \
    > "$work/documents"
candidates /usr/bin > "$work/programs"

# Picks from each list at an even stride until the kind's share is reached; a path already taken
# (the same name in another case, or from another kind) is skipped.
awk -v size="$size" -v w1="$w_text" -v w2="$w_doc" -v w3="$w_prog" -v dir="$work" '
  BEGIN {
    split("text documents programs", kinds, " "); wt[1] = w1; wt[2] = w2; wt[3] = w3; total_w = w1 + w2 + w3;
    for (k = 1; k <= 3; k++) {
      share = int(size * wt[k] / total_w); if (k == 3) share = size - taken_shares; taken_shares += share;
      n = 0; bytes = 0;
      file = dir "/" kinds[k];
      while ((getline line < file) > 0) { n++; split(line, f, " "); sz[n] = f[1]; path[n] = f[2]; bytes += f[1] }
      close(file);
      if (share <= 0) continue;
      if (n == 0) { print "corpus.sh: no " kinds[k] " files on this machine" > "/dev/stderr"; exit 1 }
      stride = bytes / share; if (stride < 1) stride = 1;
      got = 0; count[k] = 0;
      for (pass = 0; got < share && pass < stride + 1; pass++) {
        for (pos = 1 + pass; pos <= n && got < share; pos += stride) {
          i = int(pos); key = tolower(path[i]);
          if (key in seen || (got > 0 && got + sz[i] > share + 65536)) continue;
          seen[key] = 1; got += sz[i]; pick[k, ++count[k]] = path[i];
        }
      }
      if (got < share) { print "corpus.sh: only " got " bytes of " kinds[k] " on this machine, " share " wanted" > "/dev/stderr"; exit 1 }
    }
    # The kinds in turn, file by file.
    for (i = 1; ; i++) {
      more = 0;
      for (k = 1; k <= 3; k++) if (i <= count[k]) { print kinds[k], pick[k, i]; more = 1 }
      if (!more) break;
    }
  }' > "$work/chosen"

if [ -n "$out_dir" ]; then
  mkdir -p "$out_dir"
  awk '{ print substr($2, 2) }' "$work/chosen" \
    | tar -cf - -C / --no-recursion --verbatim-files-from -T - | tar -xf - -C "$out_dir"
  cp "$work/chosen" "$out_dir.txt"
  echo "corpus.sh: $out_dir: $(wc -l < "$work/chosen") files, $(find "$out_dir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') bytes"
fi
if [ -n "$out_file" ]; then
  # head stops reading at SIZE bytes, which ends cat early.
  { awk '{ printf "%s%c", $2, 0 }' "$work/chosen" | xargs -0 cat 2>/dev/null || true; } | head -c "$size" > "$out_file"
  sum=$(sha256sum < "$out_file" | cut -d' ' -f1)
  { cat "$work/chosen"; echo "sha256 $sum"; } > "$out_file.txt"
  echo "corpus.sh: $out_file: $(stat -c %s "$out_file") bytes, sha256 ${sum:0:16}..."
fi
