#!/usr/bin/env bash
# Times the setup's unattended installation of a package of about 100 MB against bsdtar extracting
# the same content from an .lzh, as whole processes, in one run.
#
#   bench/install.sh [-b BUILD_DIR] [-n ROUNDS] [-s SIZE] [-w WORK_DIR]
#
# The package: SIZE (default 95M, about 100 MB; K, M, G as in bench/corpus.sh) of text, documents and
# programs that bench/corpus.sh gathers from this machine, some 9,000 files in folders. It is packed
# as the tool archive of a setup (vlarc create -m lh5, bundled by vlarc bundle with the built vlsetup,
# the demo support record and dictionary) and by jlha into an .lzh (-lh5-). Commands:
#   setup            SETUP --unattended --no-open --tool-dir D --dictionary-dir D2, with HOME, the XDG
#                    folders and VERBOLANTE_PROGRAM_FILES, VERBOLANTE_REGISTRY and
#                    VERBOLANTE_APPLICATIONS inside the work folder (the setup checks the archive,
#                    installs all or nothing and syncs what it wrote);
#   bsdtar -xf       the .lzh into a new folder;
#   vlarc extract    the tool archive into a new folder (the same expansion and writing, without the
#                    setup's own work);
#   vlarc test       the tool archive expanded into a sink (expansion and checks alone).
# Both installs are compared once with the package (diff -r). Then ROUNDS rounds (default 5) after a
# warm-up round each run every command once, in an order that turns by one each round, each into
# new folders after the old ones were removed and `sync` wrote everything out (untimed). Figures are
# medians over the rounds: times, and ratios taken within a round (its time / bsdtar's).
# Target: the setup takes no longer than 1.5 x bsdtar's extraction.
# WORK_DIR (default: a new folder under /tmp, removed at the end) holds about 5 x SIZE.
set -euo pipefail
export LC_ALL=C

build="build/release"
rounds=5
size="95M"
work_arg=""
while getopts "b:n:s:w:h" option; do
  case "$option" in
    b) build="$OPTARG" ;;
    n) rounds="$OPTARG" ;;
    s) size="$OPTARG" ;;
    w) work_arg="$OPTARG" ;;
    *) awk 'NR > 1 && !/^#/ { exit } NR > 1 { print }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || { echo "install.sh: no arguments beyond the options (-h for help)" >&2; exit 2; }
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "install.sh: -n wants a number of rounds" >&2; exit 2; }

cd "$(dirname "$0")/.."
source_dir="$(pwd)"
vlarc="$(realpath "$build/src/tools/vlarc/vlarc")"
vlsetup="$(realpath "$build/src/setup/vlsetup")"
dictionary="$(realpath "$build/demo/dictionary.vla")"
for f in "$vlarc" "$vlsetup" "$dictionary"; do
  [ -e "$f" ] || { echo "install.sh: $f is missing (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
done
for tool in jlha bsdtar; do
  command -v "$tool" >/dev/null || { echo "install.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

if [ -n "$work_arg" ]; then
  mkdir -p "$work_arg"
  work="$(realpath "$work_arg")"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
rm -rf package tool.vla ref.lzh setup home out

echo "install.sh: gathering the package" >&2
"$source_dir/bench/corpus.sh" -s "$size" package >/dev/null
files=$(find package -type f | wc -l)
bytes=$(find package -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "install.sh: packing it (vlarc, then jlha)" >&2
"$vlarc" create tool.vla -m lh5 -C package . >/dev/null
(cd package && jlha co5q ../ref.lzh .) >/dev/null
cp "$source_dir/demo/package/support.txt" support.txt
"$vlarc" bundle --stub "$vlsetup" --support support.txt --dictionary "$dictionary" --lexorium tool.vla -o setup >/dev/null
echo "package: $files files, $bytes bytes; tool archive $(stat -c %s tool.vla) bytes, .lzh (jlha) $(stat -c %s ref.lzh) bytes"

setup_cmd="env HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config"
setup_cmd+=" VERBOLANTE_PROGRAM_FILES=$work/home/programs VERBOLANTE_REGISTRY=$work/home/registry"
setup_cmd+=" VERBOLANTE_APPLICATIONS=$work/home/applications"
setup_cmd+=" ./setup --unattended --no-open --tool-dir $work/home/tool --dictionary-dir $work/home/dictionary"
commands=("$setup_cmd" "bsdtar -xf ref.lzh -C out" "$vlarc extract -C out tool.vla" "$vlarc test tool.vla")
labels=("setup --unattended" "bsdtar -xf (.lzh)" "vlarc extract" "vlarc test")
prepare=("rm -rf home && mkdir home && sync" "rm -rf out && mkdir out && sync" "rm -rf out && sync" "sync")

echo "install.sh: checking both installs" >&2
eval "${prepare[0]}"; eval "${commands[0]}" >/dev/null
# Beside the package's files the tool folder holds the setup's own two: the install log and the
# uninstaller.
diff -r -x install.log -x uninstall package home/tool/LX >/dev/null || { echo "install.sh: the setup did not install the package" >&2; exit 1; }
eval "${prepare[1]}"; eval "${commands[1]}" >/dev/null
diff -r package out >/dev/null || { echo "install.sh: bsdtar did not extract the package" >&2; exit 1; }

count=${#commands[@]}
: > rounds.txt
for ((round = 0; round <= rounds; round++)); do
  echo "install.sh: round $round of $rounds (0: warm-up)" >&2
  line=()
  for ((k = 0; k < count; k++)); do
    i=$(( (k + round) % count ))
    eval "${prepare[$i]}" >/dev/null 2>&1
    start=$EPOCHREALTIME
    eval "${commands[$i]}" >/dev/null 2>&1 || { echo "install.sh: failed: ${commands[$i]}" >&2; exit 1; }
    end=$EPOCHREALTIME
    line[i]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  done
  [ "$round" -gt 0 ] && echo "${line[*]}" >> rounds.txt
done
rm -rf home out

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "medians of $rounds interleaved rounds (ratio: its time / bsdtar's within a round):"
for ((i = 1; i <= count; i++)); do
  t=$(awk -v n="$i" '{ print $n }' rounds.txt | median)
  r=$(awk -v n="$i" '{ print $n / $2 }' rounds.txt | median)
  printf "  %-22s %8.3f s %7.1f MB/s   %5.2fx bsdtar\n" "${labels[$((i - 1))]}" "$t" \
         "$(awk -v s="$bytes" -v t="$t" 'BEGIN { print s / t / 1e6 }')" "$r"
done
echo "  the setup takes $(awk '{ print $1 / $2 }' rounds.txt | median | xargs printf %.2f)x bsdtar's time; target at most 1.5x"
