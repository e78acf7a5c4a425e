# korvane-cli: the operations for scripts. It picks its port at run time (--port, --sim),
# so it builds its own link and does not link theLink.
add_library(korvane_cli_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli/CliArgs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/Progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/Cli.cpp
)
target_link_libraries(korvane_cli_core PUBLIC korvane_ops)

add_executable(korvane-cli ${CMAKE_CURRENT_LIST_DIR}/cli/main.cpp)
if(TARGET korvane_sim)
  target_sources(korvane-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli/SimPort.cpp)
  target_link_libraries(korvane-cli PRIVATE korvane_sim)
else()
  target_sources(korvane-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli/NoSimPort.cpp)
endif()
target_link_libraries(korvane-cli PRIVATE korvane_cli_core)
