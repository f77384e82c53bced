# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package.
#   cmake --install BUILD [--prefix /usr]      (honours DESTDIR)
#   cd BUILD && cpack -G DEB                   (zantiv_VERSION_ARCH.deb)
# Every path is relative to the prefix (GNUInstallDirs), so DESTDIR and CPack can move the tree.
include(GNUInstallDirs)

# One application id names the desktop entry, the icon, the AppStream component and the
# desktop file name the program announces to the window system (app/main.cpp).
set(ZANTIV_APP_ID io.github.zantiv.Zantiv)
set(zantiv_data_dir ${PROJECT_SOURCE_DIR}/data)
set(zantiv_icon_sizes 16 22 24 32 48 64 128 256)

# The release notes in the AppStream file and the Debian changelog must name this version.
file(READ ${zantiv_data_dir}/${ZANTIV_APP_ID}.metainfo.xml zantiv_metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" _ "${zantiv_metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "data/${ZANTIV_APP_ID}.metainfo.xml: the newest <release> is "
                        "'${CMAKE_MATCH_1}', the project is ${PROJECT_VERSION}")
endif()
file(STRINGS ${zantiv_data_dir}/debian/changelog zantiv_changelog_head LIMIT_COUNT 1)
if(NOT zantiv_changelog_head MATCHES "^zantiv \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/debian/changelog starts with '${zantiv_changelog_head}', "
                        "the project is ${PROJECT_VERSION}")
endif()

install(TARGETS zantiv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program's own libraries, the player room among them, in a folder of their own.
install(TARGETS zantiv_player zantiv_directory zantiv_platform zantiv_assets
        LIBRARY DESTINATION ${ZANTIV_PRIVATE_LIBDIR} NAMELINK_SKIP)
set(zantiv_man_pages zantiv.1)
if(ZANTIV_BUILD_DEMO_SITE AND TARGET zantiv-demo-site)
    install(TARGETS zantiv-demo-site RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND zantiv_man_pages zantiv-demo-site.1)
endif()

install(FILES ${zantiv_data_dir}/${ZANTIV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Without the demo site the AppStream file must not promise its binary.
set(zantiv_metainfo_file ${zantiv_data_dir}/${ZANTIV_APP_ID}.metainfo.xml)
if(NOT (ZANTIV_BUILD_DEMO_SITE AND TARGET zantiv-demo-site))
    string(REGEX REPLACE "[ ]*<binary>zantiv-demo-site</binary>\n" "" zantiv_metainfo
                         "${zantiv_metainfo}")
    set(zantiv_metainfo_file ${PROJECT_BINARY_DIR}/data/${ZANTIV_APP_ID}.metainfo.xml)
    file(WRITE ${zantiv_metainfo_file} "${zantiv_metainfo}")
endif()
install(FILES ${zantiv_metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS zantiv_icon_sizes)
    install(FILES ${zantiv_data_dir}/icons/hicolor/${size}x${size}/apps/${ZANTIV_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${zantiv_data_dir}/icons/${ZANTIV_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog go out compressed, as man-db and Debian expect; -n keeps the
# time stamp out so that two builds give the same bytes.
set(zantiv_gzipped)
function(zantiv_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9nc ${source} > ${output}
        DEPENDS ${source} VERBATIM)
    set(zantiv_gzipped ${zantiv_gzipped} ${output} PARENT_SCOPE)
endfunction()
set(zantiv_gz_dir ${PROJECT_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${zantiv_gz_dir}/man/zh_CN)
foreach(page IN LISTS zantiv_man_pages)
    foreach(lang IN ITEMS "" "zh_CN/")
        zantiv_gzip(${zantiv_data_dir}/man/${lang}${page} ${zantiv_gz_dir}/man/${lang}${page}.gz)
        install(FILES ${zantiv_gz_dir}/man/${lang}${page}.gz
                DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}man1)
    endforeach()
endforeach()
zantiv_gzip(${zantiv_data_dir}/debian/changelog ${zantiv_gz_dir}/changelog.gz)
add_custom_target(zantiv_data ALL DEPENDS ${zantiv_gzipped})
install(FILES ${zantiv_gz_dir}/changelog.gz ${zantiv_data_dir}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian's notes on what it cannot tell from the binaries (Debian's place for them).
install(FILES ${zantiv_data_dir}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zantiv)

# The Debian package: cpack -G DEB in the build folder. Library dependencies come from
# dpkg-shlibdeps (Qt WebEngine's also brings its helper process); the Recommends are not libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantiv)
set(CPACK_PACKAGE_VENDOR "The Zantiv developers")
set(CPACK_PACKAGE_CONTACT "The Zantiv developers <zantiv@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the hot live streams of one game category")
# One string: a ";" in a CMake list would be a separator.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zantiv downloads a streaming site's directory of hot live streams for one\n"
    "game category and shows one stream at a time: a large preview picture, the\n"
    "streamer's picture, a counter and the stream's title. A player window shows\n"
    "the stream's web player, with a border-less full screen; Esc is taken\n"
    "system-wide while a player window is open.\n"
    "\n"
    "The package also holds zantiv-demo-site, a local demo site for the program\n"
    "to show.\n"
    "\n"
    "This build shows the site at ${ZANTIV_DIRECTORY_HOST}.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/zantiv/zantiv)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries: dpkg-shlibdeps finds them in the package, not on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# Every label is Chinese: without a CJK font they would all be boxes. The Kai face of the counter,
# the opener of the link and the certificates for https players are welcome, not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-ukai, xdg-utils, ca-certificates")
# The debug symbols go into zantiv-dbgsym (by build id, under /usr/lib/debug) rather than away;
# the binaries in zantiv itself are stripped.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebugSymbolsPackage.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
