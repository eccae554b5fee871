#!/bin/bash
# completion-test.sh COMPLETION VLARC
# Loads the bash completion of vlarc into this bash (with bash-completion's helpers), completes
# command lines against the real program VLARC and compares the candidates.
set -u
completion=$1
vlarc=$(realpath "$2")
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p sub/inner notes
touch a.vla setup.lx2 b.txt sub/x.txt "sub/with space.txt"

failures=0 cases=0

# candidates LINE: the sorted candidates for the end of LINE, one a line. COMP_WORDS is split as
# readline splits it (blanks, and "=" as a word of its own).
candidates() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vlarc vlarc "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "ARGUMENTS" CANDIDATE...: completing "vlarc ARGUMENTS" offers exactly the CANDIDATEs.
expect() {
    local arguments=$1
    shift
    local got want
    got=$(candidates "$vlarc $arguments")
    want=$( (($#)) && printf '%s\n' "$@" | sort)
    cases=$((cases + 1))
    if [[ $got != "$want" ]]; then
        failures=$((failures + 1))
        printf 'FAIL: vlarc %s|\n  want: %s\n  got:  %s\n' "$arguments" "$(echo $want)" "$(echo $got)"
    fi
}

# Commands and top-level options.
expect "" bundle create extract list test
expect "ex" extract
expect "-" --help --version

# Options per command, from the command's help.
expect "create -" --directory --help --key --method --threads --verbose -C -j -m -v
expect "test --" --help --json --key --threads --verbose
expect "list -" --help --json
expect "bundle --s" --show --stub --support

# Methods for -m, also in the --method=VALUE form.
expect "create a.vla -m " lh5 lzh rle store
expect "create a.vla sub -m l" lh5 lzh
expect "create a.vla --method=l" lh5 lzh

# Folders for -C; archives for the archive operand (an option's value is no operand).
expect "extract -C " notes sub
expect "extract --directory=s" sub
expect "list " a.vla notes setup.lx2 sub
expect "test --key 7 " a.vla notes setup.lx2 sub
expect "bundle --dictionary " a.vla notes setup.lx2 sub
expect "list a.vla "
expect "extract a.vla "

# Files for create's PATHs, relative to the folder -C names; files for bundle's file options;
# bundle takes no operands, so its options.
expect "create new.vla b" b.txt
expect "create -C sub new.vla " inner/ x.txt "with space.txt"
expect "create --directory sub new.vla -m store w" "with space.txt"
expect "bundle --stub b" b.txt
expect "bundle --show s" setup.lx2 sub
expect "bundle --author "
expect "bundle " --author --created --description --dictionary --dictionary-folder --help --lexorium --note \
    --output --show --stub --support -o

echo "$((cases - failures)) passed, $failures failed"
((failures == 0))
