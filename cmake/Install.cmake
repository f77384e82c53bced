# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules.
#   cmake --install BUILD [--prefix /usr]      (honours DESTDIR)
# Every path is relative to the prefix (GNUInstallDirs), so DESTDIR and the Debian package
# (debian/, built with dpkg-buildpackage) can move the tree. The package's copyright, changelog
# and lintian notes are debian/'s own, installed by debhelper.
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
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog zantiv_changelog_head LIMIT_COUNT 1)
if(NOT zantiv_changelog_head MATCHES "^zantiv \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog starts with '${zantiv_changelog_head}', "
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

# Manual pages go out compressed, as man-db and Debian expect; -n keeps the time stamp out so
# that two builds give the same bytes.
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
add_custom_target(zantiv_data ALL DEPENDS ${zantiv_gzipped})
