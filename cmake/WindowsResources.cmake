# The Windows programs as Windows shows them: icon 128 (from the window's own pixel data),
# a version resource and a manifest (asInvoker, the Windows versions it was made for), and
# a PE subsystem version of 6.0, so that a Windows older than Vista refuses them with its
# own message instead of failing on a missing function.
#   korvane_windows_resources(TARGET DESCRIPTION)
if(WIN32)
  enable_language(RC)
  set(KORVANE_RES_DIR ${CMAKE_BINARY_DIR}/res)
  set(KORVANE_ICON_RC ${KORVANE_RES_DIR}/icon128.rc)
  add_custom_command(
    OUTPUT ${KORVANE_ICON_RC}
    COMMAND ${CMAKE_COMMAND} -DXPM_SOURCE=${PROJECT_SOURCE_DIR}/res/Icons.cpp -DXPM_NAME=kIcon128
            -DICON_ID=128 "-DSCALES=1;2;3" -DOUTPUT=${KORVANE_ICON_RC}
            -P ${PROJECT_SOURCE_DIR}/cmake/XpmIconRc.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/res/Icons.cpp ${PROJECT_SOURCE_DIR}/cmake/XpmIconRc.cmake
    VERBATIM)
  add_custom_target(korvane_icon_rc DEPENDS ${KORVANE_ICON_RC})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/korvane.manifest.in
                 ${KORVANE_RES_DIR}/korvane.manifest @ONLY)
endif()

function(korvane_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(KORVANE_RC_NAME ${target})
  set(KORVANE_RC_DESCRIPTION "${description}")
  set(KORVANE_RC_MANIFEST korvane.manifest)
  set(rc ${KORVANE_RES_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${KORVANE_ICON_RC};${KORVANE_RES_DIR}/korvane.manifest")
  add_dependencies(${target} korvane_icon_rc)
  target_link_options(${target} PRIVATE
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
    -Wl,--major-os-version,6,--minor-os-version,0)
endfunction()
