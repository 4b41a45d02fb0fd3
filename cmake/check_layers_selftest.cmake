# The layer check against small trees whose verdict is known: it must pass a
# tree whose includes all run downward, and refuse an upward include and an
# area left out of the order.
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

if(failed)
  message(FATAL_ERROR "layer check self-test failed")
endif()
