# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/test before running a sanitizer build's tests.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The embedded browser's library deletes some objects through a base of another size; that is
# its own code, not ours.
export ASAN_OPTIONS="new_delete_type_mismatch=0:detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$here/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
# Qt's GLX integration loads Mesa's GL driver and unloads it before the leak check runs, which
# then can neither name nor be told to ignore what the driver kept ("<unknown module>"). The
# program draws in software anyway (see prepare_process); so do the tests here.
export QT_XCB_GL_INTEGRATION=none QT_QUICK_BACKEND=software QT_QPA_OFFSCREEN_NO_GLX=1
