# Refuses an include that runs upward between the layers of the source tree,
# and an include that lands in no place the check knows. Run as a script:
#
#   cmake -DROOT=<dir> -DLAYERS="core,input,..." [-DTOOL="disk,main"]
#         [-DLIBRARIES=<dir>] -P check_layers.cmake
#
# ROOT holds one folder per area; LAYERS names every area, bottom first. A
# file may include headers of its own area and of the areas listed before
# it. Every folder of ROOT must be placed in LAYERS, so a new area cannot slip
# in unordered.
#
# TOOL names folders beside ROOT (in ROOT's parent) that sit above every
# area of ROOT, bottom first: each may include the areas of ROOT, the tool
# folders before it and its own headers, never a later one.
#
# LIBRARIES holds the libraries, each with its public headers under
# include/vq/<name>/ and its own sources under src/. A library includes its
# own headers (beside the including file, or under its src/ or include/) and
# the public headers of libraries ("vq/<name>/..."), never a header of ROOT or
# of the tool. Without LIBRARIES, any "vq/..." header counts as a library's.
#
# Every quoted include of ROOT, the tool and the libraries must be one of
# these; system headers (<...>) are not examined.

cmake_policy(VERSION 3.20)

if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "check_layers: ROOT and LAYERS are required")
endif()

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
get_filename_component(tool_root "${ROOT}/.." ABSOLUTE)
string(REGEX REPLACE "[ ,;]+" ";" layers "${LAYERS}")
string(REGEX REPLACE "[ ,;]+" ";" tool_layers "${TOOL}")
set(rank 0)
foreach(layer IN LISTS layers tool_layers)
  set(rank_of_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

# The public header folders of the libraries: vq/<name>.
set(public_folders "")
if(LIBRARIES)
  get_filename_component(LIBRARIES "${LIBRARIES}" ABSOLUTE)
  file(GLOB libraries LIST_DIRECTORIES true RELATIVE "${LIBRARIES}" "${LIBRARIES}/*")
  list(SORT libraries)
  foreach(library IN LISTS libraries)
    if(IS_DIRECTORY "${LIBRARIES}/${library}/include/vq")
      file(GLOB names LIST_DIRECTORIES true RELATIVE "${LIBRARIES}/${library}/include/vq"
        "${LIBRARIES}/${library}/include/vq/*")
      foreach(name IN LISTS names)
        if(IS_DIRECTORY "${LIBRARIES}/${library}/include/vq/${name}")
          list(APPEND public_folders "vq/${name}")
        endif()
      endforeach()
    endif()
  endforeach()
endif()

# The quoted includes of `file`, in `out`.
function(quoted_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  set(headers "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    list(APPEND headers "${header}")
  endforeach()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# Whether `header` is a public header of a library, in `out`.
function(is_library_header header out)
  set(found FALSE)
  if(LIBRARIES)
    string(REGEX MATCH "^vq/[^/]+" folder "${header}")
    if(folder AND folder IN_LIST public_folders)
      set(found TRUE)
    endif()
  elseif(header MATCHES "^vq/")
    set(found TRUE)
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(failures "")

# The areas of ROOT and the tool: one rank each.
set(checked_areas "")
file(GLOB areas LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT areas)
foreach(area IN LISTS areas)
  if(NOT IS_DIRECTORY "${ROOT}/${area}")
    continue()
  endif()
  if(NOT DEFINED rank_of_${area} OR area IN_LIST tool_layers)
    list(APPEND failures "${area}/: an area that has no place in the layer order")
    continue()
  endif()
  list(APPEND checked_areas "${ROOT}|${area}")
endforeach()
foreach(area IN LISTS tool_layers)
  if(NOT IS_DIRECTORY "${tool_root}/${area}")
    list(APPEND failures "${area}/: a tool folder that is not beside ${ROOT}")
    continue()
  endif()
  list(APPEND checked_areas "${tool_root}|${area}")
endforeach()

foreach(entry IN LISTS checked_areas)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 base)
  list(GET parts 1 area)
  file(GLOB_RECURSE sources RELATIVE "${base}" "${base}/${area}/*.hpp" "${base}/${area}/*.cpp"
    "${base}/${area}/*.inc")
  list(SORT sources)
  foreach(source IN LISTS sources)
    quoted_includes("${base}/${source}" headers)
    get_filename_component(folder "${base}/${source}" DIRECTORY)
    foreach(header IN LISTS headers)
      string(REGEX MATCH "^[^/]+" target_area "${header}")
      if(DEFINED rank_of_${target_area} AND header MATCHES "/")
        if(rank_of_${target_area} GREATER rank_of_${area})
          list(APPEND failures "${source}: includes ${header}, which is above ${area}/")
        endif()
        continue()
      endif()
      is_library_header("${header}" library_header)
      if(library_header OR EXISTS "${folder}/${header}")
        continue()
      endif()
      list(APPEND failures "${source}: includes ${header}, which is in no area the check knows")
    endforeach()
  endforeach()
endforeach()

# The libraries: their own headers and other libraries' public ones.
foreach(library IN LISTS libraries)
  if(NOT IS_DIRECTORY "${LIBRARIES}/${library}")
    continue()
  endif()
  set(own "${LIBRARIES}/${library}")
  file(GLOB_RECURSE sources RELATIVE "${LIBRARIES}" "${own}/src/*.hpp" "${own}/src/*.cpp" "${own}/src/*.inc"
    "${own}/include/*.hpp" "${own}/include/*.inc")
  list(SORT sources)
  foreach(source IN LISTS sources)
    quoted_includes("${LIBRARIES}/${source}" headers)
    get_filename_component(folder "${LIBRARIES}/${source}" DIRECTORY)
    foreach(header IN LISTS headers)
      if(EXISTS "${folder}/${header}" OR EXISTS "${own}/src/${header}" OR EXISTS "${own}/include/${header}")
        continue()
      endif()
      is_library_header("${header}" library_header)
      if(library_header)
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target_area "${header}")
      if(DEFINED rank_of_${target_area})
        list(APPEND failures "${source}: includes ${header}, a header of the tool, which no library may include")
      else()
        list(APPEND failures "${source}: includes ${header}, which is in no area the check knows")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  foreach(failure IN LISTS failures)
    message("${failure}")
  endforeach()
  list(JOIN layers " < " order)
  if(tool_layers)
    list(JOIN tool_layers " < " tool_order)
    set(order "${order} < ${tool_order}")
  endif()
  message(FATAL_ERROR "layer check failed; the order, bottom first: ${order}")
endif()
message("layer check passed")
