#!/usr/bin/env bash
# Times our LH5 expansion and compression against the LHA tools of Debian, in one run on one file.
#
#   bench/peers.sh [-b BUILD_DIR] [-n RUNS] [FILE]
#
# Without FILE it builds an 8 MB file of generated text, program code and tables. It makes an .lzh of
# the file with jlha (-lh5-) and our archive of it (vlarc create -m lh5), then times
#   expansion:   vlarc test (every entry expanded into a sink and verified) against bsdtar -xOf,
#                7zz e -so and lhasa p, all writing to /dev/null;
#   compression: vlarc create -m lh5 against jlha creating the same archive, the two run in turns
#                (one of each per round, so that a shared machine's drifting speed hits both alike);
# and prints the ratios (peer time / our time; above 1 means we are faster) and the peak memory of
# our runs beyond that of the program doing nothing. Expansion uses hyperfine when installed, else a
# loop timed with date; peak memory comes from /usr/bin/time (Debian package time).
# Targets: expansion at least 1.5 x the fastest peer, compression at least 2 x jlha, peak memory
# below 4 MB beyond the program.
set -euo pipefail

build="build/release"
runs=5
while getopts "b:n:h" option; do
  case "$option" in
    b) build="$OPTARG" ;;
    n) runs="$OPTARG" ;;
    *) awk 'NR > 1 && !/^#/ { exit } NR > 1 { print }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cd "$(dirname "$0")/.."
vlarc="$(realpath "$build/src/tools/vlarc/vlarc")"
[ -x "$vlarc" ] || { echo "peers.sh: no vlarc in $build (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
for tool in jlha bsdtar 7zz lhasa /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ $# -ge 1 ]; then
  cp "$1" data.bin
else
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
fi
size=$(stat -c %s data.bin)

jlha co5q ref.lzh data.bin >/dev/null
lhasa v ref.lzh | grep -q -- '-lh5-' || { echo "peers.sh: jlha did not make an -lh5- member" >&2; exit 1; }
"$vlarc" create ours.vla -m lh5 data.bin >/dev/null
"$vlarc" test ours.vla >/dev/null
ours_packed=$(( $(stat -c %s ours.vla) - 21 - 25 - 8 ))
echo "file: $size bytes; packed by vlarc (LH5): $ours_packed bytes; by jlha: $(stat -c %s ref.lzh) bytes (.lzh)"

# mean seconds of a command over the runs (after one warm-up run); $2 is run before each timing
mean_seconds() {
  local command="$1" prepare="${2:-true}"
  if command -v hyperfine >/dev/null; then
    hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "$prepare" --export-csv t.csv "$command" >/dev/null 2>&1 \
      || hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" --export-csv t.csv "$command" >/dev/null
    awk -F, 'NR == 2 { print $2 }' t.csv
  else
    bash -c "$prepare; $command" >/dev/null 2>&1
    local total=0 start end
    for _ in $(seq "$runs"); do
      bash -c "$prepare" >/dev/null 2>&1
      start=$(date +%s.%N); bash -c "$command" >/dev/null 2>&1; end=$(date +%s.%N)
      total=$(echo "$total + $end - $start" | bc -l)
    done
    echo "$total / $runs" | bc -l
  fi
}
# Wall seconds of a command ($2 runs before it, untimed).
wall_seconds() {
  eval "$2" >/dev/null 2>&1
  local start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

mb_per_s() { awk -v s="$size" -v t="$1" 'BEGIN { printf "%8.1f MB/s", s / t / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "expansion ($runs runs each, mean):"
ours_x=$(mean_seconds "$vlarc test ours.vla")
printf "  %-28s %8.4f s %s\n" "vlarc test (ours)" "$ours_x" "$(mb_per_s "$ours_x")"
fastest=""
fastest_name=""
for peer in "bsdtar -xOf ref.lzh" "7zz e -so ref.lzh" "lhasa p ref.lzh"; do
  t=$(mean_seconds "$peer")
  printf "  %-28s %8.4f s %s   ours is %sx\n" "$peer" "$t" "$(mb_per_s "$t")" "$(ratio "$t" "$ours_x")"
  if [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then fastest=$t; fastest_name=$peer; fi
done
x_ratio=$(ratio "$fastest" "$ours_x")
echo "  LH5 expansion: ${x_ratio}x the fastest peer ($fastest_name); target 1.5x"

echo
echo "compression ($runs rounds of one run each, in turns after a warm-up round; mean):"
ours_cmd="$vlarc create new.vla -m lh5 data.bin"
jlha_cmd="jlha co5q new.lzh data.bin"
wall_seconds "$ours_cmd" "rm -f new.vla" >/dev/null
wall_seconds "$jlha_cmd" "rm -f new.lzh" >/dev/null
: > rounds.txt
for _ in $(seq "$runs"); do
  echo "$(wall_seconds "$ours_cmd" "rm -f new.vla") $(wall_seconds "$jlha_cmd" "rm -f new.lzh")" >> rounds.txt
done
ours_c=$(awk '{ s += $1 } END { printf "%.6f", s / NR }' rounds.txt)
jlha_c=$(awk '{ s += $2 } END { printf "%.6f", s / NR }' rounds.txt)
median_ratio=$(awk '{ print $2 / $1 }' rounds.txt | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf "  %-28s %8.4f s %s\n" "vlarc create -m lh5 (ours)" "$ours_c" "$(mb_per_s "$ours_c")"
printf "  %-28s %8.4f s %s\n" "jlha co5" "$jlha_c" "$(mb_per_s "$jlha_c")"
c_ratio=$(ratio "$jlha_c" "$ours_c")
echo "  LH5 compression: ${c_ratio}x jlha (median of the rounds' ratios ${median_ratio}x); target 2x"

echo
echo "peak memory (maximum resident set, /usr/bin/time):"
peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
base=$(peak_kb "$vlarc" --version)
test_kb=$(peak_kb "$vlarc" test ours.vla)
rm -f new.vla
create_kb=$(peak_kb "$vlarc" create new.vla -m lh5 data.bin)
printf "  %-28s %6d KB\n" "vlarc --version (program)" "$base"
printf "  %-28s %6d KB   %5d KB beyond the program\n" "vlarc test" "$test_kb" $((test_kb - base))
printf "  %-28s %6d KB   %5d KB beyond the program\n" "vlarc create -m lh5" "$create_kb" $((create_kb - base))
echo "  target: below 4096 KB beyond the program"
