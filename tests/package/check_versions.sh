#!/bin/bash
# check_versions.sh VERSION ROOT PACKAGE...: the release's version (CMake's) is the same
# everywhere it is written: the first entry of the changelog the unpacked package ROOT
# holds, every PACKAGE file's name, the major of each versioned soname and the name of
# each versioned library file, attrhost --version, the manual page's heading, and each
# DLL's version resource.
version=$1 root=$2
shift 2
major=${version%%.*}
failures=0
fault() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
checked() { echo "ok: $*"; }

changelog=$(find "$root" -name CHANGELOG.md)
[ -n "$changelog" ] || fault "no CHANGELOG.md in $root"
for file in $changelog; do
    first=$(grep -m 1 '^## ' "$file")
    [[ $first == "## $version ("* ]] && checked "$file: $first" ||
        fault "$file: its newest entry is '$first', not $version"
done
for package in "$@"; do
    [[ $(basename "$package") == *[-_]"$version"[-_]* ]] && checked "$(basename "$package")" ||
        fault "$(basename "$package") does not name $version"
done
# Our libraries carry the major in the soname, the whole version in the file's name; the
# host-library stand-ins keep the plain names of a host's own (soname = file name).
while IFS= read -r library; do
    name=$(basename "$library")
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if [[ $name == *.so ]]; then
        [[ $soname == "$name" ]] && checked "$name: soname $soname" ||
            fault "$name: soname $soname, not its plain name"
    elif [[ $soname == *.so."$major" && $name == "$soname.${version#*.}" ]]; then
        checked "$name: soname $soname"
    else
        fault "$name: soname $soname, not of major $major and version $version"
    fi
done < <(find "$root" -name 'lib*.so*' -type f)
while IFS= read -r attrhost; do
    # The first line; the second names the plug-in it would load.
    said=$("$attrhost" --version | head -n 1)
    [[ $said == "attrhost $version" ]] && checked "$said" || fault "$attrhost --version: $said"
done < <(find "$root" -path '*/bin/attrhost' -type f)
while IFS= read -r page; do
    heading=$(zcat -f "$page" | grep -m 1 '^\.TH')
    [[ $heading == *"\"attrplug $version\""* ]] && checked "$heading" ||
        fault "$page: $heading does not name attrplug $version"
done < <(find "$root" -name 'attrhost.1*' -type f)
while IFS= read -r dll; do
    # The version resource's texts are UTF-16: FileVersion and ProductVersion.
    strings -el "$dll" | grep -qx "$version" && checked "$(basename "$dll"): $version" ||
        fault "$(basename "$dll"): its version resource does not say $version"
done < <(find "$root" -name '*.dll' -type f)
[ "$failures" -eq 0 ]
