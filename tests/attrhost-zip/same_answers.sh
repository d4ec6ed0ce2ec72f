#!/usr/bin/env bash
# same_answers.sh LINUX_ATTRHOST WORK EXAMPLE SCRIPTS WINDOWS_COMMAND...
# Each command of the table below is run by the Linux attrhost and by the
# Windows one (WINDOWS_COMMAND: Wine and attrhost.exe) in two folders of WORK,
# each on its own copy of the same file: both must end with the same status,
# print the same standard output and error (line endings aside) and leave the
# same file, byte for byte. EXAMPLE is the example settings file; SCRIPTS one
# whose values are in several scripts, copied under a name in several scripts
# too, which reaches attrhost.exe on its command line.
set -uo pipefail
linux=$1 work=$2 example=$3 scripts=$4
shift 4
windows=("$@")

rm -rf "$work"
mkdir -p "$work"
printf '%s\n' 'set Region Prompt "Sales region, please"' 'add Discount --id 7 --type Number' \
    'unset PricingServer DefaultValue' 'remove PriceGrid' >"$work/batch-example"
printf '%s\n' 'set Kakaku Description "税抜き"' 'set Region Prompt "Région ? Ωμέγα"' \
    'add Zeta --id 16 --type Text' >"$work/batch-scripts"

named=Ωmega-Цена-価格-سعر.ini
# file | standard input | arguments (as a shell would split them)
cases=$(
    cat <<'TABLE'
example||list
example||--json list
example||show
example||show --all
example||show PricingServer
example||--json show --all
example||show ApiToken
example||value ApiToken --reveal
example||get Region ParamName
example||get Region Prompt
example||--json get PricingServer Prompt
example||value CustomerNote
example||value CustomerNote --refresh --json
example||attrs PricingServer
example||--json attrs OrderLines
example||keys
example||set Region Prompt "Sales region, please"
example||set Region CurrentValue EMEA --json
example||set Region value abc --len 2
example||set Region Prompt "Sales region" --dry-run
example||add Discount --id 7 --type Number --mode 2
example||remove PriceGrid
example||remove PriceGrid --dry-run --json
example||unset PricingServer DefaultValue
example||unset PricingServer NoSuchKey
example||get NoSuchParameter ParamName
example|batch-example|batch
example|batch-example|batch --dry-run
example|batch-example|--json batch
scripts||list
scripts||show --all
scripts||--json show --all
scripts||get Price ParamName
scripts||value Omega
scripts||attrs Kakaku
scripts||set Kakaku Description "税抜き Цена ريال"
scripts||set Omega CurrentValue "Σύνολο ωμέγα" --json
scripts||unset Sir CurrentValue --dry-run
scripts|batch-scripts|batch
TABLE
)

failed=0
count=0
while IFS='|' read -r which input words; do
    count=$((count + 1))
    eval "args=($words)"
    for side in linux windows; do
        folder="$work/$count/$side"
        mkdir -p "$folder"
        if [ "$which" = example ]; then
            file=parameters.ini
            cp "$example" "$folder/$file"
        else
            file=$named
            cp "$scripts" "$folder/$file"
        fi
        stdin=/dev/null
        [ -n "$input" ] && stdin="$work/$input"
        if [ $side = linux ]; then
            (cd "$folder" && "$linux" "$file" "${args[@]}" <"$stdin" >out 2>err)
        else
            (cd "$folder" && "${windows[@]}" "$file" "${args[@]}" <"$stdin" >out 2>err)
        fi
        echo $? >"$folder/status"
        sed -i 's/\r$//' "$folder/out" "$folder/err"
    done
    for part in status out err "$file"; do
        if ! cmp -s "$work/$count/linux/$part" "$work/$count/windows/$part"; then
            echo "FAILED: attrhost FILE ${words} ($which): $part differs"
            diff -u "$work/$count/linux/$part" "$work/$count/windows/$part" | head -20
            failed=$((failed + 1))
        fi
    done
done <<<"$cases"
echo "$count commands, $failed differences"
[ $failed -eq 0 ]
