# The operations behind the window's buttons and the command-line tool: no Qt.
add_library(korvane_ops STATIC ${CMAKE_CURRENT_LIST_DIR}/Operations.cpp)
target_link_libraries(korvane_ops PUBLIC korvane_link)
