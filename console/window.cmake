# The main window on the dialog layer and the two programs that open it.
if(KORVANE_GUI)
  # Everything of the window but the port: both programs and the tests link this.
  add_library(korvane_window STATIC
    ${PROJECT_SOURCE_DIR}/res/Templates.cpp
    ${PROJECT_SOURCE_DIR}/res/Icons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleOps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HexEdit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusyDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowArgs.cpp
  )
  target_compile_definitions(korvane_window PRIVATE KORVANE_VERSION="${PROJECT_VERSION}")
  target_link_libraries(korvane_window PUBLIC korvane_dialog korvane_ops korvane_link)
  target_include_directories(korvane_window PUBLIC ${PROJECT_SOURCE_DIR})

  add_executable(korvane ${CMAKE_CURRENT_LIST_DIR}/MainLpt.cpp)
  target_link_libraries(korvane PRIVATE korvane_window korvane_the_link korvane_port_lpt)

  if(TARGET korvane_port_sim)
    add_executable(korvane-sim ${CMAKE_CURRENT_LIST_DIR}/MainSim.cpp)
    target_link_libraries(korvane-sim PRIVATE korvane_window korvane_the_link korvane_port_sim)
  endif()
  # On Windows the programs are windowed: no console opens beside them.
  if(WIN32)
    set_target_properties(korvane PROPERTIES WIN32_EXECUTABLE ON)
    korvane_windows_resources(korvane "Korvane: NeoGeo console memory over the parallel port")
    if(TARGET korvane-sim)
      set_target_properties(korvane-sim PROPERTIES WIN32_EXECUTABLE ON)
      korvane_windows_resources(korvane-sim "Korvane on a simulated console")
    endif()
  endif()
endif()
