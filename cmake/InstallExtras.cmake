# What a desktop and a package expect beside the programs: man pages (gzip -9n), the menu entry
# with its icons (the SVG and PNGs rendered from it), AppStream metadata, the licence, the
# copyright file and the changelog. The version is the project's; the release date and month come
# from the changelog's newest entry, whose version must be the project's.

set(_extras ${CMAKE_BINARY_DIR}/extras)
file(MAKE_DIRECTORY ${_extras})

set(_changelog ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
file(STRINGS ${_changelog} _first LIMIT_COUNT 1)
file(STRINGS ${_changelog} _signature REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] ")
list(GET _signature 0 _signature)
if(NOT _first MATCHES "^kelvaroscan \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the newest entry is not for version ${PROJECT_VERSION}: ${_first}")
endif()
string(REGEX REPLACE ".*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) .*" "\\1;\\2;\\3" _date "${_signature}")
list(GET _date 0 _day)
list(GET _date 1 _mon)
list(GET _date 2 _year)
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(_month_names January February March April May June July August September October November December)
list(FIND _months ${_mon} _index)
math(EXPR _number "${_index} + 1")
list(GET _month_names ${_index} _month_name)
string(LENGTH "${_day}" _len)
if(_len EQUAL 1)
  set(_day "0${_day}")
endif()
if(_number LESS 10)
  set(_number "0${_number}")
endif()
set(KELVARO_RELEASE_DATE "${_year}-${_number}-${_day}")
set(KELVARO_RELEASE_MONTH "${_month_name} ${_year}")

find_program(KELVARO_GZIP gzip REQUIRED)
find_program(KELVARO_RSVG rsvg-convert)
if(NOT KELVARO_RSVG)
  message(FATAL_ERROR "rsvg-convert not found (Debian: librsvg2-bin; scripts/install-deps installs it)")
endif()

# gzip_file(SOURCE OUTPUT): OUTPUT is SOURCE compressed as Debian wants it (best, no name or time).
set(_compressed)
function(kelvaro_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KELVARO_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
  set(_compressed ${_compressed} ${output} PARENT_SCOPE)
endfunction()

foreach(_page kelvaroscan.1 kelvaroscan-compare.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${_page} ${_extras}/${_page} @ONLY)
  kelvaro_gzip(${_extras}/${_page} ${_extras}/${_page}.gz)
  install(FILES ${_extras}/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

kelvaro_gzip(${_changelog} ${_extras}/changelog.gz)
install(FILES ${_extras}/changelog.gz ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvaroscan)

set(KELVARO_APPSTREAM_ID org.kelvaroscan.kelvaroscan)
configure_file(${CMAKE_SOURCE_DIR}/resources/${KELVARO_APPSTREAM_ID}.metainfo.xml
  ${_extras}/${KELVARO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${_extras}/${KELVARO_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${CMAKE_SOURCE_DIR}/resources/kelvaroscan.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(_svg ${CMAKE_SOURCE_DIR}/resources/icons/kelvaroscan.svg)
install(FILES ${_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(_pngs)
foreach(_size 16 22 24 32 48 64 128 256)
  set(_png ${_extras}/icons/${_size}x${_size}/kelvaroscan.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_extras}/icons/${_size}x${_size}
    COMMAND ${KELVARO_RSVG} -w ${_size} -h ${_size} -o ${_png} ${_svg}
    DEPENDS ${_svg}
    COMMENT "Rendering the ${_size}x${_size} icon"
    VERBATIM)
  list(APPEND _pngs ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()

add_custom_target(kelvaro_extras ALL DEPENDS ${_compressed} ${_pngs})
