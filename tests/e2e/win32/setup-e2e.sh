#!/usr/bin/env bash
# End-to-end test of the Windows setup under Wine: bundles the demo setup with vlarc.exe (the
# resource-update API), drives vlsetup.exe's wizard by keyboard through its three pages, installs,
# and checks what the run left in the Wine prefix. Screenshots of the pages go to BUILD/screenshots.
#
# Usage: tests/e2e/win32/setup-e2e.sh BUILD_DIR
# Runs inside scripts/wine-tests.sh, which provides WINEPREFIX (a fresh prefix, 32- or 64-bit as the
# build is), DISPLAY (Xvfb), "wine" for the build, TZ=UTC and the other Wine settings; VL_E2E_WORK
# names a scratch folder.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=${VL_E2E_WORK:?}
shots=$build/screenshots
: "${WINEPREFIX:?}" "${DISPLAY:?}"
mkdir -p "$work" "$shots"
rm -f "$shots"/*.png

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "  ok    $what"
  else
    failed=$((failed + 1))
    echo "  FAIL  $what"
  fi
}
fail_now() {
  echo "  FAIL  $*"
  failed=$((failed + 1))
  finish
}
finish() {
  echo "e2e: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

drive_c=$WINEPREFIX/drive_c
wait_uninstaller_gone() {  # wait_uninstaller_gone TOOL_DIR: the uninstaller and the copy its helper deletes
  for _ in $(seq 50); do
    [ -e "$1/uninstall.exe" ] || [ -n "$(find "$1" -maxdepth 1 -name '*.vlsetup-gone' 2>/dev/null)" ] || break
    sleep 0.2
  done
}
unix_path() {  # a C:\ path of the prefix as a Linux path
  local p=${1#C:\\}
  printf '%s/%s' "$drive_c" "${p//\\//}"
}

# Waits for a visible window whose title matches the pattern and prints its id.
wait_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1
}
shot() {  # shot WINDOW NAME
  sleep 0.3
  import -window "$1" "$shots/$2.png"
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.25; }
# Waits until the window has the keyboard focus: keys sent to a window that has just been mapped
# may otherwise be lost (a slow machine, Wine still setting the window up).
# Wine does not always report a message box as the focus window although it takes the keys: after
# 3 seconds the keys are sent anyway.
focus() {  # focus WINDOW
  for _ in $(seq 30); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && { sleep 0.2; return 0; }
    sleep 0.1
  done
  return 0
}
# Waits up to SECONDS for a started program to end and sets status to its exit status; one that
# hangs is ended (and reported as 124). It runs in this shell, never in $(...): a subshell cannot wait
# for its parent's child and reports -1 for one still running.
wait_exit() {  # wait_exit PID SECONDS
  local pid=$1
  status=0
  for _ in $(seq $(($2 * 5))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    status=124
    return
  fi
  wait "$pid" || status=$?
}

# ---------------------------------------------------------------------------------------------------
# The demo setup, bundled the Windows way
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: bundling the demo setup with vlarc.exe"
package=$root/demo/package
cd "$work"
mkdir -p stage dictionary
cp -r "$package/lexorium/." stage/
cp "$build/demo/lexor.exe" stage/
cp -r "$package/dictionary/." dictionary/
cp "$build/src/tools/vlarc/vlarc.exe" "$build/src/setup/vlsetup.exe" "$package/support.txt" .
tool_files=(lexor.exe lexor.pdf linguist.pdf lexor.vlm lexor.vll lexor.hlp lexor.cnt linguist.hlp linguist.cnt
  lexor.ini readme.txt license.txt 'data\grammar.dat' 'data\morph.dat' 'data\stems.dat' 'data\charset.dat')
wine vlarc.exe create dictionary.vla -C dictionary -m lh5 demo.lxp demo.lxd >/dev/null
wine vlarc.exe create lexorium.vla -C stage -m lh5 "${tool_files[@]}" >/dev/null
wine vlarc.exe bundle --stub vlsetup.exe --support support.txt --dictionary dictionary.vla --lexorium lexorium.vla \
  -o verbolante-demo-setup.exe
wine vlarc.exe bundle --stub vlsetup.exe --dictionary dictionary.vla --lexorium lexorium.vla -o no-support.exe >/dev/null
mkdir -p "$build/demo"
cp verbolante-demo-setup.exe "$build/demo/"

# ---------------------------------------------------------------------------------------------------
# The wizard, by keyboard
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: the wizard"
wine verbolante-demo-setup.exe >setup.log 2>&1 &
setup_pid=$!
w=$(wait_window '^Verbolante Dictionary Setup - Welcome$') || true
[ -n "$w" ] || fail_now "the Welcome page did not appear"
shot "$w" 1-welcome
focus "$w"
key Return
w=$(wait_window '^Verbolante Dictionary Setup - Lexorium$') || true
[ -n "$w" ] || fail_now "Next did not lead to the Lexorium page"
focus "$w"
# The tool root folder, typed: Alt+D reaches the edit of "&Destination Directory".
key alt+d Home shift+End
xdotool type --delay 20 'C:\VL Test'
sleep 0.3
shot "$w" 2-lexorium
# Browse and cancel: the dictionary folder follows the tool root folder again.
key alt+b
b=$(wait_window '^Browse for Folder$') || true
check "Browse opens the folder dialog" test -n "$b"
if [ -n "$b" ]; then
  shot "$b" 2b-browse
  focus "$b"
  key Escape
  for _ in $(seq 50); do xdotool getwindowname "$b" >/dev/null 2>&1 || break; sleep 0.1; done
  sleep 0.3
fi
key Return
w=$(wait_window '^Verbolante Dictionary Setup - Dictionary$') || true
[ -n "$w" ] || fail_now "Next did not lead to the Dictionary page"
shot "$w" 3-dictionary
focus "$w"
# Enter in the dictionary folder's edit presses the default button, "&Install".
key alt+d Return
m=$(wait_window '^Information$') || true
check "the run ends with its information message" test -n "$m"
[ -n "$m" ] && shot "$m" 4-complete && focus "$m" && key Return
wait_exit "$setup_pid" 60
check "vlsetup.exe exits with 0 after a complete run (got $status)" test "$status" -eq 0

# ---------------------------------------------------------------------------------------------------
# What the run left
# ---------------------------------------------------------------------------------------------------
tool=$(unix_path 'C:\VL Test\LX')
dict=$(unix_path 'C:\VL Test\Demo')

# Every entry of both archives: the bytes of its source and the date the archive holds for it.
check_payload() {  # check_payload ARCHIVE SOURCE_DIR TARGET_DIR
  local archive=$1 source=$2 target=$3 ok=0 count=0 size packed ratio method date time attr lock name file
  while read -r size packed ratio method date time attr lock name; do
    case $date in [0-9][0-9][0-9][0-9]-*) ;; *) continue ;; esac
    file=$target/${name//\\//}
    count=$((count + 1))
    # The project file gets its Deployed mark: checked on its own below.
    case $name in *.lxp) [ -f "$file" ] || { echo "        $name: missing"; ok=1; }; continue ;; esac
    if ! cmp -s "$source/${name//\\//}" "$file"; then
      echo "        $name: missing or different"; ok=1; continue
    fi
    if [ "$(date -u -r "$file" '+%Y-%m-%d %H:%M:%S')" != "$date $time" ]; then
      echo "        $name: dated $(date -u -r "$file" '+%Y-%m-%d %H:%M:%S'), the archive says $date $time"; ok=1
    fi
  done < <(wine vlarc.exe list "$archive" | tr -d '\r')
  echo "        $count entries"
  [ "$count" -gt 0 ] && [ "$ok" -eq 0 ]
}
check "the dictionary's files are installed with their dates" check_payload dictionary.vla dictionary "$dict"
check "the tool's 16 files are installed with their dates" check_payload lexorium.vla stage "$tool"

reg_value() {
  wine reg query 'HKLM\Software\Verbolante\Lexorium\4.0' /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v v="$1" '$1 == v && $2 == "REG_SZ" { sub(/^ *[^ ]+ +REG_SZ +/, ""); print }'
}
check "RootDir in the registry is the tool folder" test "$(reg_value RootDir)" = 'C:\VL Test\LX'
check "Vendor in the registry is 0" test "$(reg_value Vendor)" = 0

menu=$(find "$drive_c/users" -path '*/Start Menu/Programs/Verbolante' -type d | head -n1)
links=$(cd "$menu" 2>/dev/null && ls)
check "the Start-menu folder Verbolante holds the three shortcuts and the uninstaller's" \
  test "$links" = "$(printf '%s\n' "Lexorium User's Manual.lnk" Lexorium.lnk "Translator's Manual.lnk" "Uninstall Lexorium.lnk")"
check "the shortcuts are shell links" \
  bash -c 'for f in "$1"/*.lnk; do [ "$(head -c4 "$f" | od -An -tx1 | tr -d " ")" = 4c000000 ] || exit 1; done' _ "$menu"

check "the project file has Deployed=1 in [Project]" \
  bash -c 'tr -d "\r" <"$1" | awk "/^\\[/ { s = \$0 } s == \"[Project]\" && \$0 == \"Deployed=1\" { f = 1 } END { exit !f }"' _ "$dict/demo.lxp"
# Wine's profile writer drops the blank lines between sections (Windows keeps them).
check "the rest of the project file is unchanged" \
  bash -c 'diff <(tr -d "\r" <"$1" | grep -v -e "^Deployed=1$" -e "^$") <(tr -d "\r" <"$2" | grep -v "^$")' _ "$dict/demo.lxp" dictionary/demo.lxp

check "the uninstaller and the install log lie in the tool folder" test -f "$tool/uninstall.exe" -a -f "$tool/install.log"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Verbolante Lexorium'
uninstall_value() {
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v v="$1" '$1 == v { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}
check "the list of programs shows Verbolante Lexorium" test "$(uninstall_value DisplayName)" = 'Verbolante Lexorium'
check "its UninstallString starts uninstall.exe" test "$(uninstall_value UninstallString)" = '"C:\VL Test\LX\uninstall.exe"'
check "its QuietUninstallString adds /SILENT" \
  test "$(uninstall_value QuietUninstallString)" = '"C:\VL Test\LX\uninstall.exe" /SILENT'
check "InstallLocation is the tool folder" test "$(uninstall_value InstallLocation)" = 'C:\VL Test\LX'
check "NoModify and NoRepair are 1" test "$(uninstall_value NoModify)$(uninstall_value NoRepair)" = 0x10x1
check "EstimatedSize is given in KB" test -n "$(uninstall_value EstimatedSize)"

for _ in $(seq 50); do [ -s "$tool/lexor.log" ] && break; sleep 0.2; done
check "the demo tool was started on the project" grep -qF 'C:\VL Test\Demo\demo.lxp' "$tool/lexor.log"

# ---------------------------------------------------------------------------------------------------
# A second run over the first: the existing installation is proposed, lexor.vll is kept, and a
# newer file on disk is kept when the question is answered No.
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: a second run over the first"
echo "the user's own" >"$tool/lexor.vll"
echo "edited later" >"$tool/readme.txt"
touch -d '+1 day' "$tool/readme.txt"
wine verbolante-demo-setup.exe >setup2.log 2>&1 &
setup_pid=$!
w=$(wait_window '^Verbolante Dictionary Setup - Welcome$') || true
[ -n "$w" ] || fail_now "the second run did not show its Welcome page"
focus "$w"
key Return
wait_window '^Verbolante Dictionary Setup - Lexorium$' >/dev/null || true
key Return
wait_window '^Verbolante Dictionary Setup - Dictionary$' >/dev/null || true
key Return
# Two files are newer on disk now: the project file (its Deployed mark) and readme.txt. Each
# question is answered No, until the run ends with its message.
questions=0
for _ in 1 2 3 4 5; do
  d=$(wait_window '^(Confirm|Information)$') || true
  [ -n "$d" ] || break
  focus "$d"
  if [ "$(xdotool getwindowname "$d")" = Information ]; then
    key Return
    break
  fi
  questions=$((questions + 1))
  [ "$questions" -eq 1 ] && shot "$d" 5-newer-question
  key alt+n
  for _ in $(seq 50); do xdotool getwindowname "$d" >/dev/null 2>&1 || break; sleep 0.1; done
done
check "each newer file on disk brings the overwrite question (asked $questions times)" test "$questions" -eq 2
wait_exit "$setup_pid" 60
check "the second run ends with 0 (got $status)" test "$status" -eq 0
check "the previous tool folder was proposed and used" test "$(grep -c 'demo.lxp' "$tool/lexor.log")" -ge 2
check "the newer file was kept after No" grep -qx 'edited later' "$tool/readme.txt"
check "lexor.vll was kept" grep -qx "the user's own" "$tool/lexor.vll"

# ---------------------------------------------------------------------------------------------------
# Escape on a page before the run: the wizard closes and installs nothing
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: cancelled with Escape"
before=$(find "$drive_c/VL Test" -newer "$tool/lexor.log" | wc -l)
wine verbolante-demo-setup.exe >cancel.log 2>&1 &
setup_pid=$!
w=$(wait_window '^Verbolante Dictionary Setup - Welcome$') || true
if [ -n "$w" ]; then
  focus "$w"
  key Return
  wait_window '^Verbolante Dictionary Setup - Lexorium$' >/dev/null || true
  key Escape
fi
wait_exit "$setup_pid" 30
check "Escape ends the wizard with status 3, cancelled (got $status)" test "$status" -eq 3
check "and nothing was installed" test "$(find "$drive_c/VL Test" -newer "$tool/lexor.log" | wc -l)" -eq "$before"

# ---------------------------------------------------------------------------------------------------
# The uninstaller: No keeps everything; Yes removes what is still as installed
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: the uninstaller"
# Each run writes its exit status into a file of its own once it has ended.
run_uninstaller() {  # run_uninstaller STATUS_FILE ARGS...
  local file=$1
  shift
  rm -f "$file"
  (
    status=0
    wine 'C:\VL Test\LX\uninstall.exe' "$@" >>uninstall.log 2>&1 || status=$?
    echo "$status" >"$file"
  ) &
}
uninstall_status() {  # uninstall_status STATUS_FILE SECONDS
  for _ in $(seq $(($2 * 5))); do [ -s "$1" ] && break; sleep 0.2; done
  cat "$1" 2>/dev/null || echo none
}
# Answers a message box with Return until it is gone (a key sent while it is still being drawn, or
# before the box has the focus, is lost).
dismiss() {  # dismiss WINDOW
  for _ in 1 2 3 4 5; do
    local shown
    shown=$(xdotool search --onlyvisible --name . 2>/dev/null || true)
    grep -qx "$1" <<<"$shown" || return 0
    # A box without an owner window need not get the focus by itself.
    xdotool windowfocus "$1" 2>/dev/null || true
    focus "$1"
    key Return
    sleep 1
  done
}
run_uninstaller "$work/uninstall1.status"
q=$(wait_window '^Confirm$') || true
check "the uninstaller asks first" test -n "$q"
[ -n "$q" ] && shot "$q" 7-uninstall-question && focus "$q" && key alt+n
status=$(uninstall_status "$work/uninstall1.status" 30)
check "No ends it with status 3 (got $status)" test "$status" = 3
check "and nothing was removed" test -f "$tool/lexor.exe" -a -n "$(reg_value RootDir)"

run_uninstaller "$work/uninstall2.status" --log 'C:\uninstall-record.txt'
q=$(wait_window '^Confirm$') || true
[ -n "$q" ] && dismiss "$q"
m=$(wait_window '^Information$') || true
check "Yes removes, and a message closes the run" test -n "$m"
if [ -n "$m" ]; then
  shot "$m" 8-uninstall-complete || true
  dismiss "$m"
fi
status=$(uninstall_status "$work/uninstall2.status" 60)
check "the uninstaller ends with 0 (got $status)" test "$status" = 0
left() { (cd "$drive_c/VL Test" 2>/dev/null && find . -type f | sort | tr '\n' ' '); }
wait_uninstaller_gone "$tool"
check "only the changed and the user's files remain (left: $(left))" \
  test "$(left)" = "./LX/lexor.log ./LX/lexor.vll ./LX/lexor.vlm ./LX/readme.txt "
check "the dictionary folder is gone" test ! -e "$dict"
check "the Start-menu folder is gone" test ! -e "$menu"
check "the registry values are gone" test -z "$(reg_value RootDir)$(reg_value Vendor)"
check "the list of programs no longer shows it" test -z "$(uninstall_value DisplayName)"
check "the record names the kept file" grep -q 'Kept C:\\VL Test\\LX\\readme.txt: changed since it was installed' \
  "$drive_c/uninstall-record.txt"

# Silent, as the list of programs' QuietUninstallString runs it.
status=0
wine verbolante-demo-setup.exe /SILENT --no-open '/DIR=C:\VL Quiet' >quiet.log 2>&1 || status=$?
check "a silent install ends with 0 (got $status)" test "$status" -eq 0
status=0
wine 'C:\VL Quiet\LX\uninstall.exe' /SILENT >quiet-uninstall.log 2>&1 || status=$?
check "a silent uninstall ends with 0 (got $status)" test "$status" -eq 0
wait_uninstaller_gone "$drive_c/VL Quiet/LX"
quiet_left=$(cd "$drive_c/VL Quiet" 2>/dev/null && find . | sort | tr '\n' ' ')
check "and leaves the user's files only (left: $quiet_left)" \
  test "$quiet_left" = ". ./LX ./LX/lexor.vll ./LX/lexor.vlm "
# Installed again at once, while the helper of the last uninstall still waits to delete its program:
# the new uninstaller stays.
wine verbolante-demo-setup.exe /SILENT --no-open '/DIR=C:\VL Quiet' >>quiet.log 2>&1 || true
wine 'C:\VL Quiet\LX\uninstall.exe' /SILENT >>quiet-uninstall.log 2>&1 || true
wine verbolante-demo-setup.exe /SILENT --no-open '/DIR=C:\VL Quiet' >>quiet.log 2>&1 || true
sleep 6
check "an uninstaller installed right after an uninstall stays" test -f "$drive_c/VL Quiet/LX/uninstall.exe"

# ---------------------------------------------------------------------------------------------------
# No support record, neither as resource nor as side file
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: a setup without its support record"
wine no-support.exe >missing.log 2>&1 &
setup_pid=$!
e=$(wait_window '^Error$') || true
check "the missing record is reported in an error message" test -n "$e"
[ -n "$e" ] && shot "$e" 6-file-missing && focus "$e" && key Return
wait_exit "$setup_pid" 30
check "and the setup ends with status 1 (got $status)" test "$status" -eq 1
status=0
wine no-support.exe /SILENT >missing-out.log 2>missing-err.log || status=$?
expected="$(winepath -w "$work/no-support.lx1" 2>/dev/null | tr -d '\r') file is missing!"
check "its text is the side file's path and \" file is missing!\"" grep -qxF "$expected" <(tr -d '\r' <missing-err.log)

# ---------------------------------------------------------------------------------------------------
# A damaged setup program, and an upgrade that fails: nothing changes
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: a damaged setup program"
status=0
wine verbolante-demo-setup.exe /CHECK >check.log 2>&1 || status=$?
check "/CHECK finds the intact program intact (got $status)" test "$status" -eq 0
cp verbolante-demo-setup.exe damaged.exe
offset=$(grep -boa 'lexor.hlp' damaged.exe | head -1 | cut -d: -f1)
byte=$(dd if=damaged.exe bs=1 skip=$((offset + 200)) count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of=damaged.exe bs=1 seek=$((offset + 200)) conv=notrunc 2>/dev/null
status=0
wine damaged.exe /CHECK >damaged-check.log 2>&1 || status=$?
check "/CHECK refuses the damaged program (got $status)" test "$status" -eq 1
status=0
wine damaged.exe /SILENT '/DIR=C:\VL Damaged' >damaged.log 2>&1 || status=$?
check "a damaged program installs nothing and ends with 1 (got $status)" test "$status" -eq 1
check "its message says it is damaged" grep -q 'is damaged' damaged.log
check "and no folder was made" test ! -e "$drive_c/VL Damaged"

# ---------------------------------------------------------------------------------------------------
# A run that fails over an older installation leaves it exactly as it was
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: an upgrade over a read-only file"
wine verbolante-demo-setup.exe /SILENT --no-open '/DIR=C:\VL Old' >old.log 2>&1 || true
old=$(unix_path 'C:\VL Old')
old_menu=$(find "$drive_c/users" -path '*/Start Menu/Programs/Verbolante' -type d | head -n1)
# Made older: an earlier readme, dated long ago and read-only, and a project without its Deployed mark.
echo "an older readme" >"$old/LX/readme.txt"
touch -d '2000-01-01' "$old/LX/readme.txt"
chmod a-w "$old/LX/readme.txt" # Wine shows a file nobody may write as read-only
sed -i '/^Deployed=1\r\?$/d' "$old/Demo/demo.lxp"
# Files and menu entries with size, date and content, the folders and links; the registry values of
# both keys. (A folder's own date changes with any name made and removed in it.)
state() {
  find "$old" "$old_menu" \( -type f -printf '%p %s %T@\n' \) -o -printf '%p %y\n' 2>&1 | sort
  find "$old" "$old_menu" -type f -exec sha256sum {} + 2>&1 | sort
  wine reg query 'HKLM\Software\Verbolante\Lexorium\4.0' 2>&1 | tr -d '\r'
  wine reg query "$uninstall_key" 2>&1 | tr -d '\r'
  return 0
}
before=$(state)
check "the older installation is there" test -f "$old/LX/lexor.exe" -a -n "$(reg_value RootDir)"
status=0
# Without --no-open: a run that fails starts nothing.
wine verbolante-demo-setup.exe /SILENT '/DIR=C:\VL Old' >readonly.log 2>readonly.err || status=$?
check "a read-only target fails the run (got $status)" test "$status" -eq 1
check "the reason names the file" grep -q 'readme.txt' readonly.err
sleep 2
after=$(state)
check "files, dates, menu entries and registry values stay as they were" test "$after" = "$before"
[ "$after" = "$before" ] || diff <(echo "$before") <(echo "$after") | head -n 20
check "no temporary file or journal is left" \
  test -z "$(find "$old" "$old_menu" -name '*.vlsetup-*' -o -name '.vlsetup-journal' -o -name '*.tmp')"
check "no Deployed mark was written" bash -c '! grep -q "^Deployed" "$1"' _ "$old/Demo/demo.lxp"
check "and nothing was started" test ! -e "$old/LX/lexor.log"
chmod u+w "$old/LX/readme.txt"

# A folder link below the tool folder (Wine shows a Linux link to a folder as a reparse point): the
# run refuses it before anything is written, and nothing reaches the folder it leads to.
echo "setup-e2e: a planted folder link below the tool folder"
mkdir -p "$work/outside"
mv "$old/LX/data" "$work/data-kept"
ln -s "$work/outside" "$old/LX/data"
before=$(state)
status=0
wine verbolante-demo-setup.exe /SILENT --no-open '/DIR=C:\VL Old' >link.log 2>link.err || status=$?
check "a folder link below the tool folder fails the run (got $status)" test "$status" -eq 1
check "the reason names the entry" grep -q 'data' link.err
check "nothing was written where the link leads" test -z "$(ls -A "$work/outside")"
check "and the installation stays as it was" test "$(state)" = "$before"
rm "$old/LX/data"
mv "$work/data-kept" "$old/LX/data"

# ---------------------------------------------------------------------------------------------------
# An uninstall killed at any moment completes on the next run
# ---------------------------------------------------------------------------------------------------
echo "setup-e2e: a killed uninstall"
# Stopped half-way by hand first: files, a menu entry and a registry value already gone.
rm -f "$old/Demo/demo.lxd" "$old/LX/data/grammar.dat" "$old_menu/Lexorium.lnk"
wine reg delete 'HKLM\Software\Verbolante\Lexorium\4.0' /v Vendor /f >/dev/null 2>&1
status=0
wine 'C:\VL Old\LX\uninstall.exe' /SILENT >killed0.log 2>&1 || status=$?
check "an uninstall stopped half-way completes (got $status)" test "$status" -eq 0
wait_uninstaller_gone "$old/LX"
old_left=$(cd "$old" 2>/dev/null && find . | sort | tr '\n' ' ')
# The project file (without its Deployed mark) and readme.txt were changed above: they stay.
check "and leaves the changed and the user's files only (left: $old_left)" \
  test "$old_left" = ". ./Demo ./Demo/demo.lxp ./LX ./LX/lexor.vll ./LX/lexor.vlm ./LX/readme.txt " \
  -a -z "$(reg_value RootDir)"
# Killed at whatever moment. Each round has a folder of its own: an uninstaller that was killed or
# run again may leave a helper that deletes uninstall.exe a few seconds later.
round=0
# Under Wine the program starts in well under a second and its work takes a fraction of one, so the
# kills come early; the description tells where each landed.
for delay in 0.2 0.3 0.4 0.6 1; do
  round=$((round + 1))
  dir="C:\\VL Kill $round"
  kill_dir=$(unix_path "$dir")
  wine verbolante-demo-setup.exe /SILENT --no-open "/DIR=$dir" >>killed.log 2>&1 || true
  installed=$(find "$kill_dir" -type f | wc -l)
  wine "$dir\\LX\\uninstall.exe" /SILENT >>killed.log 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  remaining=$(find "$kill_dir" -type f | wc -l)
  how="none left to run again"
  if [ -e "$kill_dir/LX/uninstall.exe" ]; then
    status=0
    wine "$dir\\LX\\uninstall.exe" /SILENT >>killed.log 2>&1 || status=$?
    how="run again: status $status"
  fi
  wait_uninstaller_gone "$kill_dir/LX"
  kill_left=$(cd "$kill_dir" 2>/dev/null && find . | sort | tr '\n' ' ')
  check "killed after $delay s ($remaining of $installed files left; $how): only the user's files remain (left: $kill_left)" \
    test "$kill_left" = ". ./LX ./LX/lexor.vll ./LX/lexor.vlm " -a -z "$(reg_value RootDir)$(uninstall_value DisplayName)" \
    -a ! -e "$old_menu"
done

finish
