#!/bin/bash
# check_completion.sh ATTRHOST COMPLETION FILE: attrhost's bash completion, called as bash
# calls it, offers what attrhost's --help names (every command; every option, a command's
# own among them) and what the program itself says of FILE (its parameters, their keys).
attrhost=$1
source "$2"
file=$3

# complete_words WORD...: what the completion offers for the last word (which may be
# empty), one a line, in order.
complete_words() {
    COMP_WORDS=("$attrhost" "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _attrhost
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
words() { tr ' ' '\n' <<<"$*" | sed '/^$/d' | sort -u; }

help=$("$attrhost" --help)
commands=$(sed -n 's/^ *attrhost FILE \([a-z]*\).*/\1/p' <<<"$help")
# The options of the Options section: the words that begin its lines.
global_options=$(sed -n '/^Options/,/^$/p' <<<"$help" | grep -oE -- '^ +(-[a-z], )?--[a-z-]*' |
    tr ',' ' ')
long_options=$(words "$global_options" | grep -- '^--')
parameters=$("$attrhost" "$file" list | sed 1d | cut -d ' ' -f 1)
keys=$("$attrhost" "$file" keys)

failures=0
# expect WHAT EXPECTED WORD...: the completion of WORD... offers exactly EXPECTED.
expect() {
    local what=$1 expected got
    expected=$(words "$2")
    shift 2
    got=$(complete_words "$@" | sed '/^$/d' | sort -u)
    if [[ $got != "$expected" ]]; then
        echo "FAILED: $what: attrhost $*<TAB> offers"
        diff <(echo "$expected") <(echo "$got") | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

expect "the commands after FILE" "$commands" "$file" ""
expect "a command's start" "$(grep '^s' <<<"$commands")" "$file" s
expect "the options before FILE" "$global_options" -
expect "the long options before FILE" "$long_options" --
expect "the parameters after show" "$parameters" "$file" show ""
expect "the parameters after --plugin and options" "$parameters" \
    --plugin "$(dirname "$attrhost")/../lib/libattrplug.so.1" --json "$file" attrs ""
expect "a parameter's start" "$(grep '^P' <<<"$parameters")" "$file" get P
expect "the keys after get PARAM" "$keys" "$file" get "$(head -n 1 <<<"$parameters")" ""
expect "a key's start" "$(grep '^Cu' <<<"$keys")" "$file" set Region Cu
expect "no name for a new parameter" "" "$file" add ""
expect "nothing after --wait" "" "$file" set --wait ""
# Each command's own options beside the global ones, as its line in --help has them.
for command in $commands; do
    own=$(grep -E "^ +attrhost FILE $command( |\$)" <<<"$help" | grep -oE -- '--[a-z-]+')
    expect "the options of $command" "$long_options $own" "$file" "$command" --
done
# What the program offers must be something: an empty --help would make every list empty.
[[ -n $commands && -n $global_options && -n $parameters && -n $keys ]] ||
    { echo "FAILED: attrhost named no commands, options, parameters or keys"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
