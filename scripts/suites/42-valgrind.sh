# The whole native suite under valgrind's memcheck: any error, or a definite
# or indirect leak, fails the test. The tree checks run no program of ours,
# and the host projects built on the package (consumer.*, example.*) need the
# package the checks unpack: both are left to the other suites.
source scripts/lib.sh
configure_preset valgrind || exit 1
cmake --build --preset valgrind -j "$ATTRPLUG_JOBS" || exit 1
# ctest's memcheck mode, its checker given on the command line. The test
# programs that replace the global operator new and delete (to count and
# fail the plug-in's global-heap allocations) keep their own: valgrind then
# sees the C heap beneath them.
options=(--soname-synonyms=somalloc=nouserintercepts --error-exitcode=1 --leak-check=full
         --errors-for-leak-kinds=definite,indirect --num-callers=30)
run_ctest valgrind --test-dir build/valgrind -T memcheck \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="${options[*]}" \
    -E '^(check|consumer|example)\.' --output-on-failure
