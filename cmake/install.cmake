# What `make install`, `cmake --install` and the Debian package put where.
# Everything is relative to the prefix, so an installed tree may be moved.
# What is installed here and by tools/ is the component "programs"; the
# library's sets are "lib" and "dev" (api/), the Python module's "python".
set(zub_programs zub3totd zubmigrate zubview mkjob)
install(TARGETS ${zub_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY lang/ DESTINATION ${ZUB_LANG_INSTALL_DIR})

# Man pages are installed compressed, as Debian wants them.
find_program(GZIP gzip REQUIRED)
set(zub_man_pages man/zub3totd.1 man/zubmigrate.1 man/zubview.1 man/mkjob.1 man/zub3totd.5)
set(zub_man_gz)
foreach(page IN LISTS zub_man_pages)
  get_filename_component(name "${page}" NAME)
  string(REGEX REPLACE ".*\\." "" section "${name}")
  set(gz "${CMAKE_BINARY_DIR}/man/${name}.gz")
  add_custom_command(OUTPUT "${gz}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
                     COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP}
                             "${CMAKE_SOURCE_DIR}/${page}" "${gz}"
                     DEPENDS "${CMAKE_SOURCE_DIR}/${page}" VERBATIM)
  list(APPEND zub_man_gz "${gz}")
  install(FILES "${gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endforeach()
add_custom_target(zub_man_pages ALL DEPENDS ${zub_man_gz})

foreach(program IN LISTS zub_programs)
  if(EXISTS "${CMAKE_SOURCE_DIR}/completion/${program}")
    install(FILES completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()

install(FILES README.md CHANGELOG.md CONTRIBUTING.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/api.md docs/architecture.md docs/bad-input.md docs/export.md docs/formats.md
              docs/performance.md docs/scale-out.md
              docs/index.png docs/overlay.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The hot folder's unit, installed and never enabled: below the prefix here,
# where Debian's units lie in the package.
set(ZUB_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd units go (relative: below the prefix)")
install(FILES packaging/systemd/zubmigrate-watch@.service DESTINATION ${ZUB_SYSTEMD_UNIT_DIR})

# What `make install` and `make package` build: no tests, no benchmarks.
add_custom_target(installables)
add_dependencies(installables ${zub_programs} zub_man_pages zub3)
if(TARGET zub3_python)
  add_dependencies(installables zub3_python)
endif()
