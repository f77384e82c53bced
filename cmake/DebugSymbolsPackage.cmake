# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CMake 3.25 writes the
# debug symbol package's md5sums with the absolute paths of its staging folder: wrong for
# dpkg --verify, and it puts the build folder into the package's bytes. This writes the paths
# relative to the root, as in the main package, and builds the package again with dpkg-deb,
# which takes its time stamps from SOURCE_DATE_EPOCH as CPack does.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb could not open ${package}")
    endif()
    file(READ ${tree}/DEBIAN/md5sums sums)
    string(REGEX REPLACE "  /[^\n]*-dbgsym/" "  " sums "${sums}")
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb could not build ${package} again")
    endif()
    file(REMOVE_RECURSE ${tree})
endforeach()
