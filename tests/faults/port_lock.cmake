# SPDX-License-Identifier: GPL-3.0-or-later
# Read by ctest after the discovered cases of program_session_test, huge_title_test and
# missing_player_test are known: each runs the real program, which talks to 127.0.0.1:8470, so no
# two tests using that port may overlap.
foreach(case IN LISTS program_session_test_TESTS huge_title_test_TESTS missing_player_test_TESTS)
    set_tests_properties(${case} PROPERTIES RESOURCE_LOCK "zantiv_display;zantiv_port_8470")
endforeach()
