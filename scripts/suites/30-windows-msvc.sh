# The MSVC-ABI DLLs (clang-cl, lld-link): COFF, version-resource and PDB
# checks on the packaged DLLs, the conformance host and the host projects
# built against the package (consumer.*) under Wine; attrhost.exe, which MinGW
# builds for the zip, driving those DLLs; the MSI made from the zip, installed,
# upgraded and removed under Wine. Then the zip as a host team takes it:
# its checksums and the MSI's, its description (SBOM) and the version everywhere; signed by
# scripts/sign-release.sh with a throwaway certificate, the MSI beside it too (installed under
# Wine), every signature verified and the conformance host run under Wine on the signed DLLs.
source scripts/lib.sh
source scripts/wine-suite.sh
require_tools 30-windows-msvc wine wine32 wineserver wineboot "clang-cl-$ATTRPLUG_LLVM_VERSION" "lld-link-$ATTRPLUG_LLVM_VERSION" \
    "llvm-dlltool-$ATTRPLUG_LLVM_VERSION" "llvm-lib-$ATTRPLUG_LLVM_VERSION" "llvm-rc-$ATTRPLUG_LLVM_VERSION" "llvm-readobj-$ATTRPLUG_LLVM_VERSION" \
    "llvm-objdump-$ATTRPLUG_LLVM_VERSION" "llvm-pdbutil-$ATTRPLUG_LLVM_VERSION" osslsigncode openssl python3 \
    i686-w64-mingw32-g++-posix wixl wixl-heat
case $? in 0) ;; 1) exit 0 ;; *) exit 1 ;; esac
# Debug, and the optimised DLLs as shipped (the optimiser may call runtime
# routines the debug build never does).
status=0
run_windows_preset windows-msvc || status=1
run_windows_preset windows-msvc-release || status=1
# The package to ship, in the build folder (its tests checked a copy of it); no time stamp is
# given, so the package's own default, the commit's time, is what is checked below.
unset SOURCE_DATE_EPOCH
build=build/windows-msvc-release
package=$(cpack_variable "$build" CPACK_PACKAGE_FILE_NAME)
cpack --preset windows-msvc-release >"$build.cpack.log" 2>&1 ||
    { cat "$build.cpack.log"; status=1; }
# The MSI of the same files beside it.
cmake --build --preset windows-msvc-release --target msi >"$build.msi.log" 2>&1 ||
    { cat "$build.msi.log"; status=1; }
# The same sources checked out again in a folder of another name and length, built and
# packed there (by someone of another umask and time zone): the DLLs, PDBs and import
# libraries that ship, and the zip, are the same bytes from either checkout.
checkout=build/msvc-second-checkout
shipped=(attrplug memhub portkit settingsbook)
files=(src/attrplug.lib bin/attrhost.exe bin/settingsfile.dll)
for name in "${shipped[@]}"; do
    files+=("bin/$name.dll" "bin/$name.pdb")
    [ "$name" = attrplug ] || files+=("hostlibs/$name.lib")
done
files+=("$package.zip")
second_build() {
    second_checkout "$checkout" && cd "$checkout" && mkdir -p build &&
        configure_preset windows-msvc-release &&
        cmake --build --preset windows-msvc-release -j "$ATTRPLUG_JOBS" &&
        (umask 0002 && TZ=Pacific/Chatham cpack --preset windows-msvc-release) \
            >"$build.cpack.log" 2>&1 || { cat "$build.cpack.log" 2>/dev/null; return 1; }
}
(second_build) && same_files "$build" "$checkout/$build" "${files[@]}" || status=1

# The zip as a host team takes it.
check_logs=$build
version=$(cpack_variable "$build" CPACK_PACKAGE_VERSION)
# The zip as ctest's package checks unpacked it.
root=$build/package-check/package/unpacked/$package
check sha256sums sums_cover "$build" "$package.zip" "$package.msi"
json_version=$(dpkg-query -W -f '${Version}' nlohmann-json3-dev | sed 's/-[^-]*$//')
check sbom python3 tests/package/check_sbom.py "$root" "$package" "$version" \
    nlohmann/json "$json_version" bin/attrhost.exe
check versions bash tests/package/check_versions.sh "$version" "$root" "$build/$package.zip"

# A copy of the zip and the MSI signed with a certificate that a throwaway authority issued,
# as a host team signs with its own: the same files, every PE file's signature and the MSI's
# verified against that authority, the description and the checksums of the signed files,
# and the signed DLLs loaded and called by the signed check program the zip ships (the
# conformance host) under Wine; the signed MSI installed over the older one the msi tests
# made (version 0.9.0: tests/msi/CMakeLists.txt), its installed DLLs and programs signed, run
# and removed.
signing() {
    local work=$build/signing
    # verify_signature FILE: its signature verifies against the throwaway authority.
    verify_signature() {
        osslsigncode verify -CAfile "$work/ca.pem" -in "$1" >"$work/verify.log" 2>&1 &&
            grep -q "Signature verification: ok" "$work/verify.log" &&
            ! grep -q "invalid PE checksum" "$work/verify.log" ||
            { cat "$work/verify.log"; echo "$1: its signature does not verify"; return 1; }
    }
    rm -rf "$work" && mkdir -p "$work" &&
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=attrplug throwaway test CA" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
            -keyout "$work/ca.key" -out "$work/ca.pem" &&
        openssl req -new -newkey rsa:2048 -nodes -subj "/CN=attrplug throwaway test signer" \
            -keyout "$work/key.pem" -out "$work/signer.csr" &&
        printf '%s\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature \
            extendedKeyUsage=codeSigning >"$work/signer.ext" &&
        openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
            -set_serial 1 -days 2 -extfile "$work/signer.ext" -out "$work/cert.pem" &&
        cp "$build/$package.zip" "$build/$package.msi" "$build/SHA256SUMS" "$work/" &&
        bash scripts/sign-release.sh --cert "$work/cert.pem" --key "$work/key.pem" \
            "$work/$package.zip" &&
        sums_cover "$work" "$package.zip" "$package.msi" "$package-signed.zip" \
            "$package-signed.msi" &&
        verify_signature "$work/$package-signed.msi" &&
        mkdir "$work/signed" && (cd "$work/signed" && cmake -E tar xf "../$package-signed.zip") &&
        local signed=$work/signed/$package &&
        diff <(cd "$root" && find . -type f | sort) <(cd "$signed" && find . -type f | sort) &&
        python3 tests/package/check_sbom.py "$signed" "$package-signed" "$version" \
            nlohmann/json "$json_version" bin/attrhost.exe || return 1
    local file pe=0
    while IFS= read -r file; do
        if [ "$(head -c 2 "$signed/$file")" = MZ ]; then
            verify_signature "$signed/$file" || return 1
            echo "$file: signed, and verified against the throwaway authority"
            pe=$((pe + 1))
        elif [ "$(basename "$file")" != attrplug.spdx.json ]; then
            cmp "$root/$file" "$signed/$file" || return 1
        fi
    done < <(cd "$signed" && find . -type f | sort)
    [ "$pe" -gt 0 ] || { echo "no PE file was signed"; return 1; }
    bash scripts/wine-run.sh "$PWD/$build/wineprefix" "$signed/bin/attrplug-check.exe" &&
        bash tests/msi/msi_test.sh "$PWD/$work/wineprefix" "$build/tests/msi/older.msi" 0.9.0 \
            "$work/$package-signed.msi" "$version" examples/parameters.ini "$work/ca.pem"
}
check signing signing
check_counts
[ "$checks_failed" -eq 0 ] || status=1
exit $status
