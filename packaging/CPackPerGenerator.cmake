# Read by cpack once per generator: which install components each package carries.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Two packages, one per group. Debian wants the licence as
  # usr/share/doc/PACKAGE/copyright, and no second copy of it.
  set(CPACK_COMPONENTS_ALL cli cli-debian window window-debian)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_COMPONENTS_ALL cli window licence)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # An archive unpacks into one folder named after the package, not loose into the current
  # one.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
