# The Debian package (`make package`). Its dependencies come from the
# libraries the programs load, as dpkg-shlibdeps finds them, so the package
# build links zub3totd dynamically (ZUB_STATIC_PROGRAM=OFF).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zub3totd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zub3totd developers <zub3totd@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Converts the job files of the ZUB 3 design system into plot files for the
Tolvane Designdesk, one job at a time from the command line or a range of
jobs from a full-screen program. Contours, arcs and whole circles are carried
over exactly. Includes zubview, which draws and checks plot and job files,
and mkjob, which writes job files from text listings.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The programs' set alone: the library, its development files and the Python
# module are packages of their own.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

# Debian's own files: the copyright, and the changelog in Debian's form.
string(TIMESTAMP zub_pkg_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/debian/changelog.in "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/debian/changelog.gz"
                   COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$1.gz\"" ${GZIP}
                           "${CMAKE_BINARY_DIR}/debian/changelog"
                   DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog" VERBATIM)
add_custom_target(zub_debian_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog.gz")
install(FILES cmake/debian/copyright "${CMAKE_BINARY_DIR}/debian/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
