# The whole native suite under ThreadSanitizer, with the threads.* stress
# tests that call the plug-in and the host libraries from several threads at
# once; any data race or lock-order inversion fails the test that shows it.
source scripts/lib.sh
run_preset tsan
