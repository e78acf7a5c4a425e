# The main window on Qt 6 Widgets and the two programs that open it.
if(KORVANE_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)

  # Everything of the window but the port: both programs and the tests link this.
  add_library(korvane_window STATIC
    ${PROJECT_SOURCE_DIR}/platform/qt/Dialog.cpp
    ${PROJECT_SOURCE_DIR}/res/Templates.cpp
    ${PROJECT_SOURCE_DIR}/res/Icons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HexEdit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BusyDlg.cpp
  )
  # The operation handlers of the window live in their own file once it exists.
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/ConsoleOps.cpp)
    target_sources(korvane_window PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ConsoleOps.cpp)
  endif()
  if(TARGET korvane_ops)
    target_link_libraries(korvane_window PUBLIC korvane_ops)
  endif()
  target_link_libraries(korvane_window PUBLIC Qt6::Widgets korvane_link)
  target_include_directories(korvane_window PUBLIC ${PROJECT_SOURCE_DIR})

  add_executable(korvane ${CMAKE_CURRENT_LIST_DIR}/MainLpt.cpp)
  target_link_libraries(korvane PRIVATE korvane_window korvane_the_link korvane_port_lpt)

  if(TARGET korvane_port_sim)
    add_executable(korvane-sim ${CMAKE_CURRENT_LIST_DIR}/MainSim.cpp)
    target_link_libraries(korvane-sim PRIVATE korvane_window korvane_the_link korvane_port_sim)
  endif()
endif()
