# The whole native suite under valgrind's memcheck: any error, or a definite
# or indirect leak, fails the test. The tree checks run no program of ours
# and are left to the other suites.
source scripts/lib.sh
configure_preset valgrind || exit 1
cmake --build --preset valgrind -j "$(nproc)" || exit 1
# ctest's memcheck mode takes its checker from the build's dashboard settings.
# The test programs that replace the global operator new and delete (to
# count and fail the plug-in's global-heap allocations) keep their own:
# valgrind then sees the C heap beneath them.
cat >build/valgrind/DartConfiguration.tcl <<DART
SourceDirectory: $PWD
BuildDirectory: $PWD/build/valgrind
MemoryCheckType: Valgrind
MemoryCheckCommand: /usr/bin/valgrind
MemoryCheckCommandOptions: --soname-synonyms=somalloc=nouserintercepts --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect --num-callers=30
DART
run_ctest valgrind --test-dir build/valgrind -T memcheck -E '^check\.' --output-on-failure
