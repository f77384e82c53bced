# Sourced by scripts/test before running a sanitizer build's tests.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The embedded browser's library deletes some objects through a base of another size; that is
# its own code, not ours.
export ASAN_OPTIONS="new_delete_type_mismatch=0:detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$here/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
