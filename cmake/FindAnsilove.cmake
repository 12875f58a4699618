# Finds libansilove (Debian: libansilove-dev), the renderer of kavel's PNG
# pictures of bulletins.
#
# Defines Ansilove_FOUND, Ansilove_INCLUDE_DIR, Ansilove_LIBRARY and, when
# found, the imported target Ansilove::ansilove.
find_path(Ansilove_INCLUDE_DIR ansilove.h)
find_library(Ansilove_LIBRARY ansilove)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Ansilove REQUIRED_VARS Ansilove_LIBRARY Ansilove_INCLUDE_DIR)

if(Ansilove_FOUND AND NOT TARGET Ansilove::ansilove)
  add_library(Ansilove::ansilove UNKNOWN IMPORTED)
  set_target_properties(Ansilove::ansilove PROPERTIES
    IMPORTED_LOCATION "${Ansilove_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Ansilove_INCLUDE_DIR}")
endif()
mark_as_advanced(Ansilove_INCLUDE_DIR Ansilove_LIBRARY)
