# The layer check against small trees whose verdict is known: it must pass a
# tree whose includes all run downward, and refuse an upward include, an
# area left out of the order, a library that includes the tool and an
# include that lands in no known place.
#
#   cmake -DCHECK=<check_layers.cmake> -DFIXTURES=<dir> -P check_layers_selftest.cmake

set(failed FALSE)

# run_check(<name> <expect: pass|fail> <expected output regex> <args...>)
function(run_check name expect pattern)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    message("FAIL ${name}: expected the check to pass, it failed:\n${text}")
    set(failed TRUE PARENT_SCOPE)
  elseif(expect STREQUAL "fail" AND result EQUAL 0)
    message("FAIL ${name}: expected the check to fail, it passed:\n${text}")
    set(failed TRUE PARENT_SCOPE)
  elseif(NOT text MATCHES "${pattern}")
    message("FAIL ${name}: output does not match '${pattern}':\n${text}")
    set(failed TRUE PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

set(order "-DLAYERS=core,pipeline")
run_check(downward-includes-pass pass "layer check passed"
  -DROOT=${FIXTURES}/sound ${order})
run_check(upward-include-fails fail
  "core/record.hpp: includes pipeline/driver.hpp, which is above core/"
  -DROOT=${FIXTURES}/upward ${order})
run_check(unplaced-area-fails fail "pipeline/: an area that has no place in the layer order"
  -DROOT=${FIXTURES}/sound -DLAYERS=core)

# A whole tree: the library's areas, the tool above them and the libraries
# beside. It is written afresh for each case, so that a case plants one
# include into a tree that passes without it.
set(tree "${CMAKE_CURRENT_BINARY_DIR}/layers_selftest_tree")

function(write_tree)
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/src/lib/core/record.hpp" "#include <cstdint>\n#include \"vq/base/bytes.hpp\"\n")
  file(WRITE "${tree}/src/lib/pipeline/driver.hpp" "#include \"core/record.hpp\"\n")
  file(WRITE "${tree}/src/disk/image.hpp" "#include \"pipeline/driver.hpp\"\n#include \"vq/base/bytes.hpp\"\n")
  file(WRITE "${tree}/src/main/run.cpp"
    "#include \"main/run.hpp\"\n#include \"disk/image.hpp\"\n#include \"core/record.hpp\"\n")
  file(WRITE "${tree}/src/main/run.hpp" "#include \"main/options.inc\"\n")
  file(WRITE "${tree}/src/main/options.inc" "// a list\n")
  file(WRITE "${tree}/libs/vq-base/include/vq/base/bytes.hpp" "#include <cstddef>\n")
  file(WRITE "${tree}/libs/vq-base/src/bytes.cpp"
    "#include \"vq/base/bytes.hpp\"\n#include \"detail/spans.hpp\"\n#include \"local.hpp\"\n")
  file(WRITE "${tree}/libs/vq-base/src/local.hpp" "#include \"vq/base/bytes.hpp\"\n")
  file(WRITE "${tree}/libs/vq-base/src/detail/spans.hpp" "#include \"../local.hpp\"\n")
  file(WRITE "${tree}/libs/vq-fs/src/fs.cpp" "#include \"vq/base/bytes.hpp\"\n")
endfunction()

set(whole -DROOT=${tree}/src/lib -DLAYERS=core,pipeline -DTOOL=disk,main -DLIBRARIES=${tree}/libs)

write_tree()
run_check(whole-tree-passes pass "layer check passed" ${whole})

# plant(<name> <file> <line> <expected output regex>)
function(plant name file line pattern)
  write_tree()
  file(APPEND "${tree}/${file}" "${line}\n")
  run_check(${name} fail "${pattern}" ${whole})
  set(failed ${failed} PARENT_SCOPE)
endfunction()

plant(disk-includes-main-fails src/disk/image.hpp "#include \"main/run.hpp\""
  "disk/image.hpp: includes main/run.hpp, which is above disk/")
plant(area-includes-tool-fails src/lib/pipeline/driver.hpp "#include \"disk/image.hpp\""
  "pipeline/driver.hpp: includes disk/image.hpp, which is above pipeline/")
plant(library-includes-tool-fails libs/vq-fs/src/fs.cpp "#include \"main/run.hpp\""
  "vq-fs/src/fs.cpp: includes main/run.hpp, a header of the tool, which no library may include")
plant(library-includes-area-fails libs/vq-base/src/local.hpp "#include \"core/record.hpp\""
  "vq-base/src/local.hpp: includes core/record.hpp, a header of the tool")
plant(unknown-include-fails src/main/run.cpp "#include \"mystery/thing.hpp\""
  "main/run.cpp: includes mystery/thing.hpp, which is in no area the check knows")
plant(unknown-library-fails src/disk/image.hpp "#include \"vq/nowhere/thing.hpp\""
  "disk/image.hpp: includes vq/nowhere/thing.hpp, which is in no area the check knows")
plant(library-private-header-of-another-fails libs/vq-fs/src/fs.cpp "#include \"detail/spans.hpp\""
  "vq-fs/src/fs.cpp: includes detail/spans.hpp, which is in no area the check knows")

file(REMOVE_RECURSE "${tree}")

if(failed)
  message(FATAL_ERROR "layer check self-test failed")
endif()
