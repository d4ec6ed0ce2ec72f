#!/bin/bash
# compile-relative.sh SOURCE_DIR RELATIVE COMPILER ARGUMENT...: runs the compiler with a
# source file under SOURCE_DIR named by RELATIVE, the same folder as seen from the build
# folder. The MSVC-ABI mangling of a type in an anonymous namespace holds a hash of the
# name the source file was given, and the PDBs hold those names: named relative to the
# build folder, the source is the same name, so the same bytes, in every checkout.
source_dir=$1 relative=$2
shift 2
command=()
for argument in "$@"; do
    case $argument in
    "$source_dir"/*) argument=$relative/${argument#"$source_dir"/} ;;
    esac
    command+=("$argument")
done
exec "${command[@]}"
