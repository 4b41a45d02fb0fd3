# Refuses an include that runs upward between the areas of a layered source
# tree. Run as a script:
#
#   cmake -DROOT=<dir> -DLAYERS="core,input,..." -P check_layers.cmake
#
# ROOT holds one folder per area; LAYERS names every area, bottom first. A
# file may include headers of its own area and of the areas listed before
# it. Every folder of ROOT must be placed in LAYERS, so a new area cannot slip
# in unordered.

if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "check_layers: ROOT and LAYERS are required")
endif()

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
string(REGEX REPLACE "[ ,;]+" ";" layers "${LAYERS}")
set(rank 0)
foreach(layer IN LISTS layers)
  set(rank_of_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

set(failures "")
file(GLOB areas LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT areas)
foreach(area IN LISTS areas)
  if(NOT IS_DIRECTORY "${ROOT}/${area}")
    continue()
  endif()
  if(NOT DEFINED rank_of_${area})
    list(APPEND failures "${area}/: an area that has no place in the layer order")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${area}/*.hpp" "${ROOT}/${area}/*.cpp")
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${include}")
      string(REGEX MATCH "^[^/]+" target_area "${header}")
      if(NOT DEFINED rank_of_${target_area} OR NOT IS_DIRECTORY "${ROOT}/${target_area}")
        continue()  # a header of another library
      endif()
      if(rank_of_${target_area} GREATER rank_of_${area})
        list(APPEND failures "${source}: includes ${header}, which is above ${area}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  foreach(failure IN LISTS failures)
    message("${failure}")
  endforeach()
  list(JOIN layers " < " order)
  message(FATAL_ERROR "layer check failed; the order, bottom first: ${order}")
endif()
message("layer check passed")
