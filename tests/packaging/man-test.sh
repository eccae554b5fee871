#!/bin/bash
# man-test.sh MANDIR VLARC VLSETUP
# The manual pages vlarc(1) and vlsetup(1) in MANDIR render without a warning from groff, have
# their sections, a sub-section for every vlarc command, and every option the programs' help lists.
set -u
mandir=$1 vlarc=$2 vlsetup=$3
failures=0 cases=0

# expect MESSAGE COMMAND...: one check; MESSAGE tells what failed.
expect() {
    local message=$1
    shift
    cases=$((cases + 1))
    "$@" && return
    failures=$((failures + 1))
    echo "FAIL: $message"
}

# render PAGE: the page as plain text, wide and without hyphenation.
render() { LC_ALL=C MANWIDTH=200 man --nh --nj -E ascii -l -P cat "$1" 2>&1; }

# The options in a help text: "  -m, --method METHOD  text" gives -m and --method.
options() { grep -oE '^ {1,10}-[^ ,]+(, -[^ ,]+)*' | tr -d ','; }

# check PAGE SECTION... HELP-TEXT
check_page() {
    local page=$1 help=${!#} text warnings section option
    expect "$page is missing" test -f "$page" || return
    # As lintian checks a page.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    expect "$page: $warnings" test -z "$warnings"
    text=$(render "$page")
    for section in "${@:2:$#-2}"; do
        expect "$page has no section $section" grep -qx "$section" <<<"$text"
    done
    for option in $(options <<<"$help"); do
        expect "$page does not describe $option" grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$text"
    done
}

vlarc_help=$("$vlarc" --help)
commands=$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p' <<<"$vlarc_help")
all_help=$vlarc_help
for command in $commands; do
    all_help+=$'\n'$("$vlarc" "$command" --help)
done
check_page "$mandir/vlarc.1.gz" NAME SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" EXAMPLES "SEE ALSO" "$all_help"
text=$(render "$mandir/vlarc.1.gz")
for command in $commands; do
    expect "vlarc.1.gz has no sub-section for $command" grep -qx "   $command" <<<"$text"
done
check_page "$mandir/vlsetup.1.gz" NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO" \
    "$("$vlsetup" --help)"

echo "$((cases - failures)) passed, $failures failed"
((failures == 0))
