# Read by cpack once per generator: which install components each package carries.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Debian wants the licence as usr/share/doc/korvane/copyright, and no second copy of it.
  set(CPACK_COMPONENTS_ALL korvane debian)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_COMPONENTS_ALL korvane licence)
  # An archive unpacks into one folder named after the package, not loose into the current
  # one.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
