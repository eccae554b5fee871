#!/usr/bin/env bash
# Times our LH5 expansion and compression, as whole processes, against the LHA tools of Debian and
# against general-purpose references, all in one run on the same data.
#
#   bench/peers.sh [-b BUILD_DIR] [-n ROUNDS] [-t THREADS] [-g | FILE]
#
# The data: by default the 16 MiB mix of text, documents and programs that bench/corpus.sh gathers
# from this machine (about 45 % packed), both as one file and as the tree of its files; -g the 8 MB
# file of generated text, program code and tables used before; or FILE. For -g and FILE the tree is
# the file cut into 256 KiB pieces. Compressed forms: our archive (vlarc create -m lh5), an .lzh made
# by jlha (-lh5-), gzip -6 and zstd at its default level.
#   expansion:   vlarc test (every entry expanded into a sink and verified) against the LHA peers
#                bsdtar -xOf, 7zz e -so and lhasa pq on the .lzh, and the references libdeflate-gunzip
#                and gzip -d on the .gz and zstd -d on the .zst, all writing to /dev/null;
#   compression: vlarc create -m lh5 against jlha creating the same archive, of the one file and of
#                the tree; when `vlarc create --help` lists -j, the file with -j 1 and the tree with
#                -j THREADS (default 2).
# Every command's output is checked once against the data. Then ROUNDS rounds (default 5) after a
# warm-up round each run every command once, in an order that turns by one each round, so that a
# shared machine's drifting speed hits all alike. Each figure is the median over the rounds: times,
# and ratios taken within a round (its time / our time: above 1 means we are faster).
# Peak memory of our runs beyond that of the program doing nothing comes from /usr/bin/time.
# Targets: vlarc test at least 3 x the fastest LHA peer; compression at least 2.5 x jlha single-
# threaded, and at least 4 x jlha on the tree with -j on two cores; peak memory below 4 MB beyond the
# program for one thread, and no more than that per added thread.
set -euo pipefail
export LC_ALL=C

build="build/release"
rounds=5
threads=2
generated=0
while getopts "b:n:t:gh" option; do
  case "$option" in
    b) build="$OPTARG" ;;
    n) rounds="$OPTARG" ;;
    t) threads="$OPTARG" ;;
    g) generated=1 ;;
    *) awk 'NR > 1 && !/^#/ { exit } NR > 1 { print }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "peers.sh: -n wants a number of rounds" >&2; exit 2; }
[[ "$threads" =~ ^[1-9][0-9]*$ ]] || { echo "peers.sh: -t wants a number of threads" >&2; exit 2; }
if [ $# -gt 1 ] || { [ $# -eq 1 ] && [ "$generated" -eq 1 ]; }; then
  echo "peers.sh: give -g or one FILE, not both" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
bench="$(pwd)/bench"
vlarc="$(realpath "$build/src/tools/vlarc/vlarc")"
[ -x "$vlarc" ] || { echo "peers.sh: no vlarc in $build (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
for tool in jlha bsdtar 7zz lhasa libdeflate-gunzip gzip zstd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
input_file="${1:+$(realpath "$1")}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ -n "$input_file" ]; then
  cp "$input_file" data.bin
  what="$input_file"
elif [ "$generated" -eq 1 ]; then
  # 6 MB of word text, then program code and a table with runs, to 8 MB in all.
  awk 'BEGIN { split("archive setup dictionary the of translation tool and file folder entry method window a an is to in for with LH5 expansion Verbolante Lexorium", w, " ");
               s = 42; n = 0;
               while (n < 6291456) { s = (s * 1103515245 + 12345) % 2147483648; x = w[int(s / 65536) % 25 + 1];
                                     x = x (s % 13 == 0 ? ".\n" : " "); printf "%s", x; n += length(x) } }' > text.part
  head -c 6291456 text.part > data.bin
  cat "$vlarc" /usr/bin/bsdtar /usr/bin/7zz > code.part
  head -c 1572864 code.part >> data.bin
  awk 'BEGIN { for (i = 0; i < 8192; i++) { printf "%08d|%-40s|", i, "record " i; for (k = 0; k < 15; k++) printf "%c", 0 } }' > table.part
  head -c $((8388608 - $(stat -c %s data.bin))) table.part >> data.bin
  rm -f text.part code.part table.part
  what="generated text, program code and tables"
else
  "$bench/corpus.sh" -o data.bin tree >/dev/null
  what="the mix of text, documents and programs of bench/corpus.sh, sha256 $(awk '$1 == "sha256" { print substr($2, 1, 16) }' data.bin.txt)..."
fi
if [ ! -d tree ]; then
  mkdir tree
  split -b 256K -a 4 data.bin tree/piece.
fi
size=$(stat -c %s data.bin)
tree_size=$(find tree -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
tree_files=$(find tree -type f | wc -l)

# -j where vlarc create has it.
jobs_one="" jobs_n=""
if "$vlarc" create --help | grep -qE '(^|[ ,])-j([ ,=]|$)'; then
  jobs_one="-j 1" jobs_n="-j $threads"
fi

jlha co5q ref.lzh data.bin >/dev/null
lhasa v ref.lzh | grep -q -- '-lh5-' || { echo "peers.sh: jlha did not make an -lh5- member" >&2; exit 1; }
"$vlarc" create ours.vla -m lh5 data.bin >/dev/null
gzip -6 -c data.bin > data.bin.gz
zstd -q -c data.bin > data.bin.zst
packed() { awk -v p="$1" -v s="$size" 'BEGIN { printf "%d (%.1f %%)", p, 100 * p / s }'; }
echo "data: $size bytes: $what; tree: $tree_files files, $tree_size bytes"
echo "packed: vlarc LH5 $(packed $(( $(stat -c %s ours.vla) - 21 - 25 - 8 ))), jlha .lzh $(packed "$(stat -c %s ref.lzh)")," \
     "gzip -6 $(packed "$(stat -c %s data.bin.gz)"), zstd $(packed "$(stat -c %s data.bin.zst)")"

# Each command's output, checked once.
"$vlarc" test ours.vla >/dev/null
for check in "bsdtar -xOf ref.lzh" "7zz e -so ref.lzh" "lhasa pq ref.lzh" "libdeflate-gunzip -c data.bin.gz" \
             "gzip -dc data.bin.gz" "zstd -dcq data.bin.zst"; do
  eval "$check" 2>/dev/null | cmp -s - data.bin || { echo "peers.sh: $check does not give the data back" >&2; exit 1; }
done

# rounds NAME COMMAND...: runs the commands ROUNDS times after a warm-up round, in an order that turns
# by one each round, with PREPARE_i (if set) run untimed before command i; writes one line of seconds
# per round, in the order of the commands, to NAME.
run_rounds() {
  local name="$1"; shift
  local -a commands=("$@")
  local count=${#commands[@]} round i k start end
  local -a line
  : > "$name"
  for ((round = 0; round <= rounds; round++)); do
    line=()
    for ((k = 0; k < count; k++)); do
      i=$(( (k + round) % count ))
      eval "${prepare[$i]:-true}" >/dev/null 2>&1
      start=$EPOCHREALTIME
      eval "${commands[$i]}" >/dev/null 2>&1 || { echo "peers.sh: failed: ${commands[$i]}" >&2; exit 1; }
      end=$EPOCHREALTIME
      line[i]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    done
    [ "$round" -gt 0 ] && echo "${line[*]}" >> "$name"
  done
  return 0
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# column_median FILE N: median of the Nth column; ratio_median FILE N M: median of column N / column M.
column_median() { awk -v n="$2" '{ print $n }' "$1" | median; }
ratio_median() { awk -v n="$2" -v m="$3" '{ print $n / $m }' "$1" | median; }
mb_per_s() { awk -v s="$1" -v t="$2" 'BEGIN { printf "%7.1f MB/s", s / t / 1e6 }'; }

echo
echo "expansion: medians of $rounds interleaved rounds (ratio: its time / ours within a round; above 1: ours is faster)"
expansion=("$vlarc test ours.vla" "bsdtar -xOf ref.lzh" "7zz e -so ref.lzh" "lhasa pq ref.lzh"
           "libdeflate-gunzip -c data.bin.gz" "gzip -dc data.bin.gz" "zstd -dcq data.bin.zst")
labels=("vlarc test" "bsdtar -xOf (LHA peer)" "7zz e -so (LHA peer)" "lhasa pq (LHA peer)"
        "libdeflate-gunzip -c (reference)" "gzip -dc (reference)" "zstd -dc (reference)")
prepare=()
run_rounds x.txt "${expansion[@]}"
ours_x=$(column_median x.txt 1)
printf "  %-34s %8.4f s %s\n" "${labels[0]}" "$ours_x" "$(mb_per_s "$size" "$ours_x")"
fastest="" fastest_i=0
for i in 2 3 4 5 6 7; do
  t=$(column_median x.txt "$i")
  printf "  %-34s %8.4f s %s   ours is %5.2fx\n" "${labels[$((i - 1))]}" "$t" "$(mb_per_s "$size" "$t")" "$(ratio_median x.txt "$i" 1)"
  if [ "$i" -le 4 ] && { [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; }; then
    fastest=$t fastest_i=$i
  fi
done
echo "  LH5 expansion: $(ratio_median x.txt "$fastest_i" 1 | xargs printf %.2f)x the fastest LHA peer" \
     "(${labels[$((fastest_i - 1))]%% (*}); target 3x"

echo
echo "compression: medians of $rounds interleaved rounds (ratio: jlha's time / ours within a round)"
compression=("$vlarc create new.vla -m lh5 $jobs_one data.bin" "jlha co5q new.lzh data.bin"
             "$vlarc create new.vla -m lh5 $jobs_n -C tree ." "(cd tree && exec jlha co5q ../new.lzh .)")
prepare=("rm -f new.vla" "rm -f new.lzh" "rm -f new.vla" "rm -f new.lzh")
run_rounds c.txt "${compression[@]}"
rm -f new.vla new.lzh
printf "  %-34s %8.4f s %s\n" "vlarc create -m lh5 ${jobs_one:+$jobs_one }(one file)" "$(column_median c.txt 1)" \
       "$(mb_per_s "$size" "$(column_median c.txt 1)")"
printf "  %-34s %8.4f s %s\n" "jlha co5 (one file)" "$(column_median c.txt 2)" "$(mb_per_s "$size" "$(column_median c.txt 2)")"
printf "  %-34s %8.4f s %s\n" "vlarc create -m lh5 ${jobs_n:+$jobs_n }(tree)" "$(column_median c.txt 3)" \
       "$(mb_per_s "$tree_size" "$(column_median c.txt 3)")"
printf "  %-34s %8.4f s %s\n" "jlha co5 (tree)" "$(column_median c.txt 4)" "$(mb_per_s "$tree_size" "$(column_median c.txt 4)")"
echo "  LH5 compression, one file: $(ratio_median c.txt 2 1 | xargs printf %.2f)x jlha; target 2.5x single-threaded"
if [ -n "$jobs_n" ]; then
  echo "  LH5 compression, tree with $jobs_n: $(ratio_median c.txt 4 3 | xargs printf %.2f)x jlha; target 4x on two cores"
else
  echo "  LH5 compression, tree: $(ratio_median c.txt 4 3 | xargs printf %.2f)x jlha (vlarc create has no -j yet;" \
       "target 4x with -j on two cores)"
fi

echo
echo "peak memory (maximum resident set, /usr/bin/time):"
peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
base=$(peak_kb "$vlarc" --version)
printf "  %-34s %6d KB\n" "vlarc --version (the program)" "$base"
memory_row() {
  local label="$1" kb; shift
  rm -f new.vla
  kb=$(peak_kb "$@")
  printf "  %-34s %6d KB   %5d KB beyond the program\n" "$label" "$kb" $((kb - base))
}
memory_row "vlarc test" "$vlarc" test ours.vla
# shellcheck disable=SC2086
memory_row "vlarc create -m lh5 ${jobs_one:+$jobs_one }(one file)" "$vlarc" create new.vla -m lh5 $jobs_one data.bin
# shellcheck disable=SC2086
memory_row "vlarc create -m lh5 ${jobs_n:+$jobs_n }(tree)" "$vlarc" create new.vla -m lh5 $jobs_n -C tree .
echo "  target: below 4096 KB beyond the program for one thread, and at most that more per added thread"
