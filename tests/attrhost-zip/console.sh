#!/usr/bin/env bash
# console.sh WORK SCRIPTS WINDOWS_COMMAND...
# attrhost.exe with a console for standard output and error (Wine makes one
# when they are a terminal: script(1) gives it one) shows every character of
# a file whose values are in several scripts as it is written, and so does an
# error that names a file in several scripts. The console's own code page
# would show the UTF-8 bytes as other characters.
set -uo pipefail
work=$1 scripts=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
cp "$scripts" "$work/Ωmega-価格.ini"
failed=0
# command | texts the console must show
while IFS='|' read -r words texts; do
    eval "args=($words)"
    command=$(printf '%q ' "$@" "${args[@]}")
    (cd "$work" && LANG=C.UTF-8 script -qec "$command" typescript >/dev/null 2>&1)
    eval "wanted=($texts)"
    for text in "${wanted[@]}"; do
        if ! grep -qF -- "$text" "$work/typescript"; then
            echo "FAILED: attrhost.exe ${words}: the console does not show \"$text\""
            failed=$((failed + 1))
        fi
    done
done <<'TABLE'
Ωmega-価格.ini show --all|"Île-de-France" "Ωmega Σύνολο" "αβγ δεζ" "Цена товара" "価格表" "税込み" "سعر البيع"
Ωmega-価格.ini get Kakaku Description|"税込み"
Нет-файла.ini list|"Нет-файла.ini does not exist"
TABLE
if [ $failed -ne 0 ]; then
    cat -v "$work/typescript"
    exit 1
fi
echo "every text shown on the console"
