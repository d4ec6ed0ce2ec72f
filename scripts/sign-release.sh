#!/bin/bash
# scripts/sign-release.sh --cert CERT.pem --key KEY.pem [--timestamp URL] ZIP
#
# Signs every PE file (each DLL and program) of the release zip ZIP with Authenticode
# (osslsigncode, SHA-256), with a host team's own certificate (CERT.pem: the signing
# certificate, then any intermediate ones; KEY.pem: its private key, unencrypted) and, with
# --timestamp, a countersignature of the RFC 3161 time-stamp server URL, so that the
# signatures stay valid after the certificate expires. Writes the signed zip beside ZIP, as
# NAME-signed.zip, with the same folder and files (the package's description naming the
# signed files' checksums), and puts its line in SHA256SUMS there. When the MSI of ZIP is
# beside it (NAME.msi, as the msi target writes it), the MSI is made again from the signed
# files (cmake/MakeMsi.cmake, with wixl: the same version, hence the same product code), so
# that what it installs is signed too, and signed itself: NAME-signed.msi beside ZIP, its
# line in SHA256SUMS.
# Each signed file's PE checksum is the one of the signed image, as the loader of a driver
# or a scanner computes it. ZIP itself is left as it is.
set -euo pipefail

usage() {
    echo "usage: $0 --cert CERT.pem --key KEY.pem [--timestamp URL] ZIP" >&2
    exit 2
}
cert= key= timestamp= zip=
while [ $# -gt 0 ]; do
    case $1 in
        --cert) cert=${2-} && shift 2 || usage ;;
        --key) key=${2-} && shift 2 || usage ;;
        --timestamp) timestamp=${2-} && shift 2 || usage ;;
        -h | --help) usage ;;
        -*) usage ;;
        *) [ -z "$zip" ] || usage && zip=$1 && shift ;;
    esac
done
[ -n "$cert" ] && [ -n "$key" ] && [ -n "$zip" ] || usage
for file in "$cert" "$key" "$zip"; do
    [ -f "$file" ] || { echo "$0: no file $file" >&2 && exit 2; }
done
command -v osslsigncode >/dev/null || { echo "$0: osslsigncode is missing" >&2 && exit 2; }

folder=$(cd "$(dirname "$zip")" && pwd)
name=$(basename "$zip" .zip)
signed=$folder/$name-signed.zip
cert=$(realpath "$cert") key=$(realpath "$key")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
msi=$folder/$name.msi
if [ -f "$msi" ]; then
    for tool in wixl wixl-heat python3; do
        command -v $tool >/dev/null || { echo "$0: $tool is missing, for $msi" >&2 && exit 2; }
    done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sign_file IN OUT DESCRIPTION: IN signed as OUT, its signature describing it as DESCRIPTION.
sign_file() {
    local options=(-certs "$cert" -key "$key" -h sha256 -n "$3")
    [ -z "$timestamp" ] || options+=(-ts "$timestamp")
    osslsigncode sign "${options[@]}" -in "$1" -out "$2" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2 && echo "$0: cannot sign $3" >&2 && exit 1; }
}

mkdir "$work/files"
(cd "$work/files" && cmake -E tar xf "$folder/$name.zip")
count=0
while IFS= read -r -d '' file; do
    # A PE file begins with the DOS header's "MZ".
    [ "$(head -c 2 "$file")" = MZ ] || continue
    sign_file "$file" "$file.signed" "$(basename "$file")"
    # osslsigncode writes the checksum of the image it signed; it names a wrong one.
    osslsigncode verify -in "$file.signed" >"$work/log" 2>&1 || true
    checksum=$(sed -n 's/^PE checksum *: *//p' "$work/log")
    if [ -z "$checksum" ] || [ "$checksum" = 00000000 ] || grep -q 'invalid PE checksum' "$work/log"; then
        echo "$0: ${file#"$work/files/"}: the signed image's PE checksum is wrong:" >&2
        grep -i checksum "$work/log" >&2
        exit 1
    fi
    touch -r "$file" "$file.signed"
    mv "$file.signed" "$file"
    count=$((count + 1))
done < <(find "$work/files" -type f -print0 | sort -z)
[ "$count" -gt 0 ] || { echo "$0: $zip holds no PE file" >&2 && exit 1; }

# The package's description (attrplug.spdx.json) names the signed files' checksums, and
# this zip's name.
while IFS= read -r -d '' sbom; do
    python3 - "$sbom" "$work/files" "$name-signed" "$name" <<'PYTHON'
import hashlib, json, os, sys
sbom, files, signed, unsigned = sys.argv[1:5]
root = os.path.join(files, os.listdir(files)[0])
with open(sbom, encoding="utf-8") as file:
    document = json.load(file)
sha1s = []
for entry in document["files"]:
    with open(os.path.join(root, entry["fileName"]), "rb") as file:
        data = file.read()
    sums = {"SHA1": hashlib.sha1(data).hexdigest(), "SHA256": hashlib.sha256(data).hexdigest()}
    for checksum in entry["checksums"]:
        checksum["checksumValue"] = sums[checksum["algorithm"]]
    sha1s.append(sums["SHA1"])
for package in document["packages"]:
    if "packageVerificationCode" in package:
        code = hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()
        package["packageVerificationCode"]["packageVerificationCodeValue"] = code
        package["packageFileName"] = signed
document["name"] = signed
document["documentNamespace"] = document["documentNamespace"].replace(unsigned, signed, 1)
with open(sbom, "w", encoding="utf-8") as file:
    json.dump(document, file, indent=2)
    file.write("\n")
PYTHON
done < <(find "$work/files" -name attrplug.spdx.json -print0)

# The same folder and names as the zip signed, in name order.
(cd "$work/files" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort >"$work/top" &&
    cmake -E tar cf "$work/signed.zip" --format=zip $(cat "$work/top"))
mv "$work/signed.zip" "$signed"
outputs=("$signed")
if [ -f "$msi" ]; then
    # The version and maker the MSI names are the package's, as its description has them.
    root=$(find "$work/files" -mindepth 1 -maxdepth 1 -type d)
    read -r version manufacturer < <(python3 -c 'import json, sys
package = json.load(open(sys.argv[1], encoding="utf-8"))["packages"][0]
print(package["versionInfo"], package["supplier"].removeprefix("Organization: "))' \
        "$(find "$root" -name attrplug.spdx.json)")
    cmake -DROOT="$root" -DOUT="$work/signed.msi" -DVERSION="$version" \
        "-DMANUFACTURER=$manufacturer" -DWXS="$source_dir/packaging/attrplug.wxs" \
        -DWIXL="$(command -v wixl)" -DWIXL_HEAT="$(command -v wixl-heat)" \
        -P "$source_dir/cmake/MakeMsi.cmake" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2 && echo "$0: cannot make the MSI of the signed files" >&2 && exit 1; }
    sign_file "$work/signed.msi" "$folder/$name-signed.msi" "$name"
    outputs+=("$folder/$name-signed.msi")
fi

# SHA256SUMS beside them: their lines replaced, the others kept, in name order.
sums=$folder/SHA256SUMS
names=$(for output in "${outputs[@]}"; do basename "$output"; done)
{
    # A line is the 64 digits of the checksum, two spaces and the name.
    [ ! -f "$sums" ] || awk -v names="$names" 'BEGIN { split(names, list, "\n"); for (i in list) drop[list[i]] }
        !(substr($0, 67) in drop)' "$sums"
    (cd "$folder" && sha256sum $names)
} | sort -k 2 >"$work/sums"
mv "$work/sums" "$sums"
echo "signed $count files: $signed"
[ ! -f "$msi" ] || echo "made the MSI of the signed files and signed it: $folder/$name-signed.msi"
