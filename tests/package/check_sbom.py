#!/usr/bin/python3
"""check_sbom.py ROOT PACKAGE VERSION [BUILT_IN_NAME BUILT_IN_VERSION BUILT_IN_FILE]: the
unpacked package ROOT describes itself in attrplug.spdx.json (SPDX 2.3): the package by
its name and version, every file it holds with the right SHA-1 and SHA-256 and nothing
else, and, when given, what a file of it is built with."""
import hashlib
import json
import os
import sys


def digest(path, algorithm):
    with open(path, "rb") as file:
        return hashlib.new(algorithm, file.read()).hexdigest()


def main():
    root, package, version = sys.argv[1:4]
    built_in = sys.argv[4:7]
    files = set()
    sboms = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            relative = "./" + os.path.relpath(path, root)
            if name == "attrplug.spdx.json":
                sboms.append(path)
            elif not os.path.islink(path):
                files.add(relative)
    if len(sboms) != 1:
        print(f"{root}: {len(sboms)} attrplug.spdx.json files, not one")
        return 1
    with open(sboms[0], encoding="utf-8") as file:
        document = json.load(file)

    faults = []
    def expect(what, got, expected):
        if got != expected:
            faults.append(f"{what}: {got!r}, not {expected!r}")

    expect("spdxVersion", document.get("spdxVersion"), "SPDX-2.3")
    expect("dataLicense", document.get("dataLicense"), "CC0-1.0")
    expect("name", document.get("name"), package)
    packages = {p["SPDXID"]: p for p in document.get("packages", [])}
    described = document.get("documentDescribes", [])
    expect("what it describes", described, ["SPDXRef-Package-attrplug"])
    main_package = packages.get("SPDXRef-Package-attrplug", {})
    expect("the package's name", main_package.get("name"), "attrplug")
    expect("the package's version", main_package.get("versionInfo"), version)
    expect("the package's licence", main_package.get("licenseDeclared"), "MIT")

    listed = {f["fileName"]: f for f in document.get("files", [])}
    for name in sorted(files - set(listed)):
        faults.append(f"{name} is in the package, not in the description")
    for name in sorted(set(listed) - files):
        faults.append(f"{name} is described, not in the package")
    sha1s = []
    for name in sorted(files & set(listed)):
        sums = {c["algorithm"]: c["checksumValue"] for c in listed[name]["checksums"]}
        path = os.path.join(root, name)
        expect(f"{name}: SHA256", sums.get("SHA256"), digest(path, "sha256"))
        expect(f"{name}: SHA1", sums.get("SHA1"), digest(path, "sha1"))
        sha1s.append(sums.get("SHA1", ""))
    code = hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()
    expect("the verification code",
           main_package.get("packageVerificationCode", {}).get("packageVerificationCodeValue"), code)

    relations = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                 for r in document.get("relationships", [])}
    for name in sorted(files & set(listed)):
        if ("SPDXRef-Package-attrplug", "CONTAINS", listed[name]["SPDXID"]) not in relations:
            faults.append(f"the package does not contain {name}")

    others = [p for key, p in packages.items() if key != "SPDXRef-Package-attrplug"]
    if built_in:
        name, dependency_version, built_file = built_in
        matches = [p for p in others if p.get("name") == name]
        if len(matches) != 1:
            faults.append(f"{name} is not named once among the packages: {others}")
        else:
            expect(f"{name}'s version", matches[0].get("versionInfo"), dependency_version)
            expect(f"{name}'s licence", matches[0].get("licenseDeclared"), "MIT")
            file_id = listed.get("./" + built_file, {}).get("SPDXID")
            if (file_id, "STATIC_LINK", matches[0]["SPDXID"]) not in relations:
                faults.append(f"./{built_file} is not said to be built with {name}")
    elif others:
        faults.append(f"packages built in where none is: {others}")

    for fault in faults:
        print(f"{sboms[0]}: {fault}")
    if faults:
        return 1
    print(f"{sboms[0]}: {package} {version}, {len(files)} files" +
          (f", {built_in[0]} {built_in[1]} in ./{built_in[2]}" if built_in else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
