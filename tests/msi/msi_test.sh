#!/usr/bin/env bash
# msi_test.sh PREFIX OLD.msi OLD_VERSION NEW.msi NEW_VERSION EXAMPLE [CA.pem]
# The MSI in a Wine prefix of its own, as a user without administrator rights
# runs it: OLD.msi (an older version of the same package) installed with its
# default features, then NEW.msi over it with every feature, which must
# replace it (the older product is no longer installed, the files are the new
# ones, the second feature's are there too); the installed attrhost.exe run on
# the example with the installed DLLs; then NEW.msi uninstalled, leaving
# nothing of it behind. With CA.pem (NEW.msi signed), every DLL and program
# NEW.msi installed carries a signature that verifies against that authority.
set -uo pipefail
prefix=$1 old=$2 old_version=$3 new=$4 new_version=$5 example=$6 ca=${7-}
source "$(dirname "$0")/../../scripts/wine-env.sh" "$prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
trap 'wineserver -k 2>/dev/null || true' EXIT

failed=0
fail() {
    echo "FAILED: $*"
    failed=$((failed + 1))
}
# The versions of attrplug the system lists as installed (Wine lists a per-user product with
# the machine's), one a line.
installed() {
    for root in HKCU HKLM; do
        wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null
    done | tr -d '\r' | sed -n 's/^ *DisplayName *REG_SZ *attrplug \(.*\)$/\1/p' | sort
}
user=$(wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
home="$prefix/drive_c/users/$user/AppData/Local/attrplug"

wine msiexec /i "$old" /qn || fail "installing $(basename "$old") ended with $?"
[ -f "$home/bin/attrhost.exe" ] || fail "the older package put no bin/attrhost.exe in $home"
[ "$(installed)" = "$old_version" ] || fail "installed after the older package: $(installed)"
[ ! -e "$home/include" ] || fail "the older package's default install holds the headers"

wine msiexec /i "$new" /qn ADDLOCAL=ALL || fail "upgrading to $(basename "$new") ended with $?"
[ "$(installed)" = "$new_version" ] || fail "installed after the upgrade: $(installed)"
for file in bin/attrhost.exe bin/attrplug.dll bin/settingsfile.dll bin/attrplug.pdb lib/attrplug.lib \
    include/attrplug/attrplug.h examples/parameters.ini docs/windows.md; do
    [ -f "$home/$file" ] || fail "no $file after the upgrade with every feature"
done
if [ -n "$ca" ]; then
    for file in "$home"/bin/*.dll "$home"/bin/*.exe; do
        osslsigncode verify -CAfile "$ca" -in "$file" 2>&1 | grep -q "Signature verification: ok" ||
            fail "the installed bin/$(basename "$file") has no signature of $(basename "$ca")"
    done
fi

# The installed program, on a copy of the installed example, with the installed DLLs.
work=$(mktemp -d)
cp "$example" "$work/parameters.ini"
(cd "$work" && wine "$home/bin/attrhost.exe" parameters.ini list >list.out 2>&1) ||
    fail "the installed attrhost.exe list ended with $?: $(cat "$work/list.out")"
grep -q '^Region ' "$work/list.out" || fail "the installed attrhost.exe listed no Region"
version=$(wine "$home/bin/attrhost.exe" --version 2>&1 | tr -d '\r')
case $version in
*"AppData\\Local\\attrplug\\bin/attrplug.dll: objects in the MSVC C++ ABI"*) ;;
*) fail "the installed attrhost.exe did not load the installed MSVC-ABI plug-in: $version" ;;
esac
rm -rf "$work"

wine msiexec /x "$new" /qn || fail "uninstalling ended with $?"
[ ! -e "$home" ] || fail "the uninstall left $(find "$home" | head -5 | tr '\n' ' ')"
[ -z "$(installed)" ] || fail "installed after the uninstall: $(installed)"
cache=$(ls -A "$prefix/drive_c/windows/Installer" 2>/dev/null)
[ -z "$cache" ] || fail "the installer's cache still holds $cache"

[ $failed -eq 0 ] && echo "installed, upgraded, ran and uninstalled"
[ $failed -eq 0 ]
