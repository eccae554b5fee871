#!/usr/bin/env bash
# How the cost grows with the number of files: trees of 1,000, 10,000 and 100,000 small text files
# (bench/smalltree.sh) through vlarc create, list, test and extract, and through the setup's
# installation of an archive of them, into new folders and over its own installation.
#
#   bench/scale.sh [-b BUILD_DIR] [-s COUNT,COUNT...] [-n RUNS] [-T SECONDS] [-w WORK_DIR]
#
# For each COUNT (default 1000,10000,100000; e.g. -s 1000,10000 for a quick run) it times, as whole
# processes, each the median of RUNS runs (default 3):
#   create   vlarc create ARCHIVE -C TREE . (LH5), into a new archive each run;
#   list     vlarc list ARCHIVE;
#   test     vlarc test ARCHIVE;
#   extract  vlarc extract -C NEW_FOLDER ARCHIVE;
#   setup    a setup bundled with vlarc bundle from the built vlsetup, the demo support record and
#            dictionary, and ARCHIVE as its tool archive, run as
#            `SETUP --unattended --no-open --tool-dir D --dictionary-dir D2` with HOME, the XDG
#            folders and VERBOLANTE_PROGRAM_FILES, VERBOLANTE_REGISTRY and VERBOLANTE_APPLICATIONS
#            all inside the work folder, into new folders each run;
#   update   the same setup again over the installation it made (untimed) just before: every file
#            is then on disk, and the setup looks each one up among the archive's entries.
# A run that takes longer than SECONDS (default 900) is stopped; the step then shows ">SECONDS" and
# is not run again at larger counts. A step whose first run takes over a minute is run only once
# (marked "*"). Then it prints the table of times and peak memory (maximum resident set, from
# /usr/bin/time) and, for each step, time(10 x N) / time(N) between counts ten times apart.
# Target: at most about 11 (cost linear in the number of files).
# WORK_DIR (default: a new folder under /tmp, removed at the end) holds about 250 MB per 100,000 files.
# Removing the installed trees between runs is untimed, but on a file system mounted with "discard"
# it can take minutes at 100,000 files.
set -euo pipefail
export LC_ALL=C

build="build/release"
sizes="1000,10000,100000"
runs=3
limit=900
work_arg=""
while getopts "b:s:n:T:w:h" option; do
  case "$option" in
    b) build="$OPTARG" ;;
    s) sizes="$OPTARG" ;;
    n) runs="$OPTARG" ;;
    T) limit="$OPTARG" ;;
    w) work_arg="$OPTARG" ;;
    *) awk 'NR > 1 && !/^#/ { exit } NR > 1 { print }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || { echo "scale.sh: no arguments beyond the options (-h for help)" >&2; exit 2; }
[[ "$sizes" =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] || { echo "scale.sh: -s wants counts such as 1000,10000" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "scale.sh: -n wants a number of runs" >&2; exit 2; }
[[ "$limit" =~ ^[1-9][0-9]*$ ]] || { echo "scale.sh: -T wants seconds" >&2; exit 2; }
IFS=, read -r -a counts <<<"$sizes"

cd "$(dirname "$0")/.."
source_dir="$(pwd)"
vlarc="$(realpath "$build/src/tools/vlarc/vlarc")"
vlsetup="$(realpath "$build/src/setup/vlsetup")"
dictionary="$(realpath "$build/demo/dictionary.vla")"
for f in "$vlarc" "$vlsetup" "$dictionary"; do
  [ -e "$f" ] || { echo "scale.sh: $f is missing (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
done
command -v /usr/bin/time >/dev/null || { echo "scale.sh: /usr/bin/time is missing (scripts/install-deps.sh)" >&2; exit 2; }

if [ -n "$work_arg" ]; then
  mkdir -p "$work_arg"
  work="$(realpath "$work_arg")"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# time_run NAME PREPARE COMMAND: RUNS runs of COMMAND, PREPARE untimed before each; sets the globals
# seconds (median wall time, or ">LIMIT" when a run was stopped; "*" after it when a first run over a
# minute was not repeated) and peak_kb (largest resident set).
time_run() {
  local name="$1" prepare="$2" command="$3" start end status r
  : > "times.$name"
  peak_kb=0
  for ((r = 0; r < runs; r++)); do
    eval "$prepare" >/dev/null 2>&1
    start=$EPOCHREALTIME
    status=0
    eval "/usr/bin/time -f %M -o mem.txt timeout $limit $command" >"out.$name" 2>&1 || status=$?
    end=$EPOCHREALTIME
    if [ "$status" -eq 124 ]; then
      seconds=">$limit"
      return 0
    fi
    if [ "$status" -ne 0 ]; then
      echo "scale.sh: $name failed (exit status $status): $command" >&2
      tail -n 5 "out.$name" >&2
      exit 1
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' >> "times.$name"
    peak_kb=$(awk -v p="$peak_kb" '{ print ($1 > p ? $1 : p) }' mem.txt)
    if awk -v a="$start" -v b="$end" 'BEGIN { exit !(b - a > 60) }'; then
      seconds="$(awk '{ printf "%.4f", $1 }' "times.$name")*"
      return 0
    fi
  done
  seconds=$(sort -g "times.$name" | awk '{ v[NR] = $1 } END { printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
}

steps=(create list test extract setup update)
declare -A result memory stopped
cp "$source_dir/demo/package/support.txt" support.txt
for n in "${counts[@]}"; do
  echo "scale.sh: $n files: making the tree" >&2
  rm -rf tree archive.vla
  "$source_dir/bench/smalltree.sh" "$n" tree
  "$vlarc" create archive.vla -C tree . >/dev/null
  rm -f setup
  "$vlarc" bundle --stub "$vlsetup" --support support.txt --dictionary "$dictionary" --lexorium archive.vla -o setup >/dev/null
  setup_env="env HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config"
  setup_env+=" VERBOLANTE_PROGRAM_FILES=$work/home/programs VERBOLANTE_REGISTRY=$work/home/registry"
  setup_env+=" VERBOLANTE_APPLICATIONS=$work/home/applications"
  setup_run="$setup_env ./setup --unattended --no-open --tool-dir $work/home/tool --dictionary-dir $work/home/dictionary"
  for step in "${steps[@]}"; do
    if [ -n "${stopped[$step]:-}" ]; then
      result[$n,$step]="-" memory[$n,$step]="-"
      continue
    fi
    echo "scale.sh: $n files: $step" >&2
    case "$step" in
      create) time_run create "rm -f new.vla" "$vlarc create new.vla -C tree ." ;;
      list) time_run list "true" "$vlarc list archive.vla" ;;
      test) time_run test "true" "$vlarc test archive.vla" ;;
      extract) time_run extract "rm -rf out" "$vlarc extract -C out archive.vla" ;;
      setup) time_run setup "rm -rf home && mkdir home" "$setup_run" ;;
      update) time_run update "rm -rf home && mkdir home && $setup_run" "$setup_run" ;;
    esac
    result[$n,$step]=$seconds
    memory[$n,$step]=$((peak_kb / 1024))
    if [[ "$seconds" == ">"* ]]; then
      stopped[$step]=1 memory[$n,$step]="-"
    fi
  done
  rm -rf out home new.vla
done

echo
echo "wall seconds, median of $runs runs (* one run; peak memory in MB, largest of the runs):"
printf "  %8s" "files"
for step in "${steps[@]}"; do printf " %17s" "$step"; done
echo
for n in "${counts[@]}"; do
  printf "  %8s" "$n"
  for step in "${steps[@]}"; do printf " %10s (%4s)" "${result[$n,$step]}" "${memory[$n,$step]}"; done
  echo
done
echo
echo "time(10 x N) / time(N); target: at most about 11"
for n in "${counts[@]}"; do
  m=$((n * 10))
  [ -n "${result[$m,create]:-}" ] || continue
  printf "  %8s" "$m/$n"
  for step in "${steps[@]}"; do
    printf " %17s" "$(awk -v a="${result[$m,$step]}" -v b="${result[$n,$step]}" 'BEGIN {
      sub(/\*$/, "", a); sub(/\*$/, "", b);
      if (a == "-" || b ~ /^[->]/) print "-"; else if (a ~ /^>/) printf ">%.1f\n", substr(a, 2) / b; else printf "%.1f\n", a / b }')"
  done
  echo
done
