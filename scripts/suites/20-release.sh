# The Linux packages as they ship (cpack --preset release: the tarball and the .deb). The
# release build's own tests are the abi.* checks, which hold the libraries to their
# baselines in tests/abi. Then the tarball, checked on its own files: every ELF file
# hardened as a host team's scanner (checksec) sees it; every search path relative to the
# file ($ORIGIN); attrhost run from a folder of planted libraries, and without its plug-in,
# trying nothing of the build; no file naming the source or build folder; host projects
# built on it, one naming only attrplug::settingsfile (with --as-needed), and with
# pkg-config's flags alone, and the example hosts it ships, built from it and run; the
# checksums, its description (SBOM), the version everywhere, the manual page and the
# completion. The .deb: lintian, its files, installed into a scratch root. The same sources
# checked out and built in another folder give the same bytes, and so do their archives,
# packed with no time stamp given (the package takes the commit's).
source scripts/lib.sh
unset SOURCE_DATE_EPOCH

build=$PWD/build/release
checkout=$PWD/build/release-second-checkout
again=$checkout/build/release
run_preset release
abi_status=$?
package=$(cpack_variable "$build" CPACK_PACKAGE_FILE_NAME)
deb=$(cpack_variable "$build" CPACK_DEBIAN_FILE_NAME)
version=$(cpack_variable "$build" CPACK_PACKAGE_VERSION)
packages=$build/package-check/package
root=$build/package-check/package/unpacked/$package
libraries=(attrplug memhub portkit settingsbook settingsfile)
shipped=(bin/attrhost)
for name in "${libraries[@]}"; do shipped+=("lib/lib$name.so"); done
# The same, unpacked, as the checks take a list: a|b|...
shipped_files=$(IFS='|' && echo "${shipped[*]/#/$root/}")

check_logs=$build
# host_project <source folder> <build folder name> <program>: built on the package and run.
host_project() {
    ctest --build-and-test "$1" "$build/package-check/$2" --build-generator Ninja \
        --build-options "-DCMAKE_PREFIX_PATH=$root" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
        --test-command "$3"
}

check package cmake -DCPACK=cpack -DCPACK_CONFIG="$build/CPackConfig.cmake" \
    -DOUT_DIR="$build/package-check/package" -DPACKAGE="$package.tar.gz" \
    -DEXPECTED=tests/boundary/package-linux.txt -DCONFIG=release -P cmake/CheckPackage.cmake
check hardening cmake -DFILES="$shipped_files" \
    -DCHECKSEC=checksec -DOPTIMISED=ON -P cmake/CheckElfHardening.cmake
check search-paths cmake -DREADELF=readelf -DKIND=installed \
    -DFILES="$shipped_files" -P cmake/CheckSearchPaths.cmake
check planted-libraries cmake -DPROGRAM="$root/bin/attrhost" \
    -DWORK_DIR="$build/package-check/planted" -DFORBIDDEN="$build/lib|$build/bin" \
    -P cmake/CheckPlantedLibraries.cmake
check tries-no-build-path cmake -DSTRACE=strace -DTREE="$root" -DFOLDERS="$PWD|$build" \
    -P cmake/CheckTriesNoBuildPath.cmake
check build-paths cmake -DROOT="$root" -DFOLDERS="$PWD|$build" -P cmake/CheckNoBuildPaths.cmake
check consumer-load host_project tests/consumer consumer consumer_load
check consumer-link host_project tests/consumer consumer consumer_link
check consumer-settingsfile host_project tests/consumer-settingsfile consumer-settingsfile \
    consumer_settingsfile
for language in c cpp; do
    check "example-$language" host_project "$root/share/doc/attrplug/examples/hosts/$language" \
        "example-$language" "example_$language"
done
# The host projects built again with nothing but the package's pkg-config flags (and the
# check harness they share): the loading one finds the plug-in by its plain name,
# libattrplug.so, as hosts written before its versioned soname do.
pkgconfig_consumers() {
    local out=$build/package-check/pkgconfig harness=(-Itests/conformance tests/conformance/harness.cpp)
    mkdir -p "$out"
    local -x PKG_CONFIG_LIBDIR=$root/lib/pkgconfig PKG_CONFIG_PATH=
    g++ -std=c++17 -o "$out/consumer_load" tests/consumer/main.cpp "${harness[@]}" \
        $(pkg-config --cflags --libs memhub settingsbook) $(pkg-config --cflags attrplug) -ldl &&
        g++ -std=c++17 -o "$out/consumer_link" -DCONSUMER_LINKS_PLUGIN=1 tests/consumer/main.cpp \
            "${harness[@]}" $(pkg-config --cflags --libs attrplug memhub settingsbook) &&
        g++ -std=c++17 -o "$out/consumer_settingsfile" tests/consumer-settingsfile/main.cpp \
            -Wl,--as-needed $(pkg-config --cflags --libs settingsfile) &&
        for program in consumer_load consumer_link consumer_settingsfile; do
            LD_LIBRARY_PATH=$root/lib "$out/$program" || return 1
        done
}
check pkg-config pkgconfig_consumers

# What a host team's release checks read: the checksums beside the archives, the
# description of each package, the version written the same everywhere.
check sha256sums sums_cover "$packages" "$package.tar.gz" "$deb"
json_version=$(dpkg-query -W -f '${Version}' nlohmann-json3-dev | sed 's/-[^-]*$//')
check sbom python3 tests/package/check_sbom.py "$root" "$package" "$version" \
    nlohmann/json "$json_version" bin/attrhost
check versions bash tests/package/check_versions.sh "$version" "$root" \
    "$packages/$package.tar.gz" "$packages/$deb"
# The manual page as it ships, clean for groff and naming what --help names; the completion,
# called as bash calls it, on the example.
man_page() {
    zcat "$root/share/man/man1/attrhost.1.gz" >"$build/package-check/attrhost.1" &&
        python3 tests/package/check_man_page.py "$build/package-check/attrhost.1" "$root/bin/attrhost"
}
check man-page man_page
check completion bash tests/package/check_completion.sh "$root/bin/attrhost" \
    "$root/share/bash-completion/completions/attrhost" "$root/share/doc/attrplug/examples/parameters.ini"

# The Debian package: lintian finds no error; it holds the tarball's files under /usr;
# installed by dpkg into a scratch root (its database knowing the system's libraries the
# package depends on), attrhost runs the example, a host finds the plug-in by its plain
# name, and removing it leaves no file behind.
deb_files() {
    local extracted=$build/package-check/deb-files
    rm -rf "$extracted" && dpkg-deb -x "$packages/$deb" "$extracted" &&
        python3 tests/package/check_sbom.py "$extracted" "$deb" "$version" \
            nlohmann/json "$json_version" usr/bin/attrhost &&
        diff <(cd "$root" && find . ! -type d | sort) <(cd "$extracted/usr" && find . ! -type d | sort)
}
deb_install() {
    local scratch=$build/package-check/deb-root depends
    read -ra depends <<<"$(dpkg-deb -f "$packages/$deb" Depends | sed 's/ *([^)]*)//g; s/,/ /g')"
    rm -rf "$scratch" && mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" &&
        dpkg-query -s "${depends[@]/%/:$(dpkg --print-architecture)}" >"$scratch/var/lib/dpkg/status" &&
        dpkg --root="$scratch" --force-script-chrootless -i "$packages/$deb" &&
        [ "$("$scratch/usr/bin/attrhost" --version | head -n 1)" = "attrhost $version" ] &&
        cp "$scratch/usr/share/doc/attrplug/examples/parameters.ini" "$scratch/parameters.ini" &&
        "$scratch/usr/bin/attrhost" "$scratch/parameters.ini" set PricingServer CurrentValue x &&
        "$scratch/usr/bin/attrhost" "$scratch/parameters.ini" show PricingServer &&
        LD_LIBRARY_PATH=$scratch/usr/lib "$build/package-check/pkgconfig/consumer_load" &&
        dpkg --root="$scratch" --force-script-chrootless -r attrplug &&
        { [ ! -e "$scratch/usr" ] || [ -z "$(find "$scratch/usr" ! -type d)" ]; }
}
check lintian lintian --fail-on error "$packages/$deb"
check deb-files deb_files
check deb-install deb_install

# The second checkout, built and packed (by someone of another umask and time zone), and the
# first build packed again: the shipped files and the archives, byte for byte.
build_again() {
    second_checkout "$checkout" && cd "$checkout" && mkdir -p build &&
        configure_preset release && cmake --build --preset release -j "$ATTRPLUG_JOBS"
}
archives() {
    cpack --config "$build/CPackConfig.cmake" -B "$build/package" &&
        (cd "$checkout" && umask 0002 && TZ=Pacific/Chatham cpack --preset release)
}
check build-again build_again
check archives archives
check same-bytes same_files "$build" "$again" "${shipped[@]}"
check same-archive same_files "$build/package-check/package" "$build/package" "$package.tar.gz" \
    "$deb"
check same-archive-again same_files "$build/package" "$again" "$package.tar.gz"
# The .deb's own ar headers hold the mode cpack's umask gave its three members, so across
# umasks the members are compared: what dpkg reads of it.
same_deb_members() {
    local one=$build/package-check/deb-members other=$again/deb-members
    rm -rf "$one" "$other" && mkdir -p "$one" "$other" &&
        (cd "$one" && ar x "$build/package/$deb") && (cd "$other" && ar x "$again/$deb") &&
        same_files "$one" "$other" debian-binary control.tar.gz data.tar.gz
}
check same-deb-again same_deb_members

check_counts
[ "$checks_failed" -eq 0 ] && [ "$abi_status" -eq 0 ]
