# Shared helpers for the project's CMake files.

# A target whose folder has no sources yet still needs one translation unit.
function(vq_nonempty_sources out_var)
  if(NOT ${out_var})
    set(empty "${CMAKE_BINARY_DIR}/vq_empty.cpp")
    if(NOT EXISTS "${empty}")
      file(WRITE "${empty}" "// intentionally empty\n")
    endif()
    set(${out_var} "${empty}" PARENT_SCOPE)
  endif()
endfunction()

function(vq_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(ZUVIZ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The optimised twins (ZUVIZ_OPT_TWINS, the sanitizer build's): each library
# again at -O3 without the sanitizers, as the shipped tool compiles it, and
# for each test executable of ZUVIZ_OPT_TESTS an executable of the same test
# objects linked against those twins, registered as CTest tests with the
# label "optimised" (`make test-optimised`; `make test` leaves them out).
# What only an optimiser shows in the libraries (a result that hangs on what
# the language leaves undefined beyond the sanitizers' checks, a read of an
# uninitialised value) shows there, and the test sources, the larger half of
# a build, are compiled once for both: their own reads of dead stack are the
# sanitizers' to find (use-after-scope). An inline function or template that
# both a test object and a library instantiate is linked once, from the test
# objects, which come first: the libraries' own functions are all -O3.
set(ZUVIZ_OPT_TWIN_DEBUG "-g0" CACHE STRING "Debug information of the optimised twins of the libraries")
set(VQ_OPT_NAME_RE "^(vq|zu_viz)_[A-Za-z0-9_]+$")

# <out>: the link items of ARGN with each project library named by its twin.
function(vq_opt_names out)
  set(mapped "")
  foreach(item IN LISTS ARGN)
    set(name "${item}")
    set(wrapped OFF)
    if(name MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(name "${CMAKE_MATCH_1}")
      set(wrapped ON)
    endif()
    if(name MATCHES "${VQ_OPT_NAME_RE}" AND NOT name STREQUAL "vq_test_support")
      set(name "${name}_opt")
    endif()
    if(wrapped)
      set(name "$<LINK_ONLY:${name}>")
    endif()
    list(APPEND mapped "${name}")
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

# Run at the end of the folder that made <target>, when its link items and
# options are all known.
function(vq_opt_twin_library_now target)
  set(twin ${target}_opt)
  get_target_property(srcs ${target} SOURCES)
  add_library(${twin} STATIC EXCLUDE_FROM_ALL ${srcs})
  foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
      INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS COMPILE_FEATURES
      INTERFACE_COMPILE_FEATURES)
    get_target_property(value ${target} ${prop})
    if(value)
      set_property(TARGET ${twin} PROPERTY ${prop} "${value}")
    else()
      set_property(TARGET ${twin} PROPERTY ${prop} "")
    endif()
  endforeach()
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${prop})
    if(value)
      vq_opt_names(value ${value})
      set_property(TARGET ${twin} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  # After the build type's -Og and the sanitizers of every target, as
  # `make all` compiles the libraries. Without the build type's line tables:
  # at -O3 GCC keeps each statement's location through every pass, some 6 %
  # of a twin's compile, and a failure in the twins is reported by the test
  # objects, which keep theirs (ZUVIZ_OPT_TWIN_DEBUG=-g1 to name library
  # lines in a stack as well).
  target_compile_options(${twin} PRIVATE -O3 ${ZUVIZ_OPT_TWIN_DEBUG} -fno-sanitize=all -fomit-frame-pointer)
  target_compile_definitions(${twin} PRIVATE NDEBUG)
  get_target_property(pch ${target} VQ_PCH_ARGS)
  if(NOT pch)
    set(pch "")
  endif()
  vq_precompile(${twin} ${pch} OPT)
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    set_target_properties(${twin} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

function(vq_opt_twin_library target)
  if(ZUVIZ_OPT_TWINS)
    # A deferred call's arguments are read when it runs: pass the name as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vq_opt_twin_library_now [[${target}]])")
  endif()
endfunction()

function(vq_opt_twin_tests_now target)
  set(twin ${target}_opt)
  add_executable(${twin} EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}>)
  get_target_property(libs ${target} LINK_LIBRARIES)
  vq_opt_names(libs ${libs})
  target_link_libraries(${twin} PRIVATE ${libs})
  get_target_property(deps ${target} MANUALLY_ADDED_DEPENDENCIES)
  if(deps)
    add_dependencies(${twin} ${deps})
  endif()
  add_dependencies(vq_opt_tests ${twin})
  vq_test_shards(${twin} "-${VQ_QUICK_CASES}" optimised)
endfunction()

# How many CTest tests each test executable is split into.
set(VQ_TEST_SHARDS 4 CACHE STRING "CTest tests (GoogleTest shards) per test executable")

# A table of cases that sweeps the corpus in every dialect and setting is
# registered twice by its test source: every row as the instantiation
# `Whole`, and a few rows chosen from it as `Quick`. CI ran the whole
# table in both test stages, and under the sanitizers it costs about twice
# what it does in the optimised twins: it runs once, in the optimised
# stage, and the tests stage runs the quick rows. An executable without a twin (or a
# build without twins) runs the whole table in its own shards, so no row is
# left to a stage that does not exist.
set(VQ_WHOLE_TABLE_CASES "Whole/*")
set(VQ_QUICK_CASES "Quick/*")

# vq_test_shards(<executable> <gtest filter> [<label>]): its CTest tests
# "<executable>/<i>", each running the cases of the filter.
function(vq_test_shards exe filter)
  math(EXPR last "${VQ_TEST_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${exe}/${i} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    # GTEST_BRIEF: a failing shard shows its failures, not every passed case.
    set_tests_properties(${exe}/${i} PROPERTIES ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${VQ_TEST_SHARDS};GTEST_SHARD_INDEX=${i};GTEST_BRIEF=1;GTEST_FILTER=${filter}")
    if(ARGC GREATER 2)
      set_tests_properties(${exe}/${i} PROPERTIES LABELS ${ARGV2})
    endif()
  endforeach()
endfunction()

# vq_add_tests(<target> [JSON] SOURCES... DEPS...)
# One GoogleTest executable, registered with CTest as VQ_TEST_SHARDS shards
# "<target>/<i>". A sanitizer build of the executable takes seconds to
# start, so one process per test case cost far more than the tests; a shard
# runs every N-th case, and a failing shard's output names each failed case.
function(vq_add_tests target)
  cmake_parse_arguments(A "JSON" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ZUVIZ_TESTS OR NOT A_SOURCES)
    return()
  endif()
  # The listener that turns a reach for a missing corpus into a skip with the
  # reason and counts such skips is compiled into every test executable: a
  # static library's object that nothing names would be left out by the linker.
  set(vq_listener "${PROJECT_SOURCE_DIR}/testsupport/src/corpus_listener.cpp")
  set_source_files_properties("${vq_listener}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  add_executable(${target} ${A_SOURCES} "${vq_listener}")
  # {fmt} for every test executable: their shared precompiled header holds
  # its engine, and takes only compiles that define what {fmt}'s target
  # defines.
  target_link_libraries(${target} PRIVATE ${A_DEPS} vq_test_support fmt::fmt GTest::gtest_main GTest::gmock)
  vq_warnings(${target})
  # A test source is mostly GoogleTest's assertions, and the address
  # sanitizer's inline checks of each memory access were half the code GCC
  # generated for it. The checks become calls into the runtime (the same
  # checks); the libraries under test keep every check in its inline form.
  # A test's own locals stay watched past their scope: a case table that
  # keeps a view of a temporary reads dead stack, which only an optimiser
  # reuses, and this is what catches it at -Og. Each test executable takes
  # the same options, so they still share one precompiled header.
  if(ZUVIZ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
  endif()
  # Of the undefined-behaviour checks, those of null pointers and of
  # alignment are left out of the test sources' own code (ZUVIZ_TEST_UBSAN_SKIP):
  # they guard every reference and member access GoogleTest's assertions and
  # the standard containers expand to, and were a fifth of the code GCC
  # generated for a test batch. A test that reaches through a null pointer
  # still stops, with the address sanitizer's report of the fault and its
  # stack; every other check stays, and the libraries and the tool keep them
  # all.
  if(ZUVIZ_SANITIZE AND ZUVIZ_TEST_UBSAN_SKIP)
    target_compile_options(${target} PRIVATE -fno-sanitize=${ZUVIZ_TEST_UBSAN_SKIP})
  endif()
  # The optimised build's test sources at a level of their own (`make
  # test-release` gives -O2): the libraries under test keep the build's
  # -O3. At -O2 a test that reads a dead local already fails (its slot is
  # reused), and a test batch compiles in three quarters of its -O3 time.
  # Every test executable takes it, so they still share one precompiled
  # header.
  if(ZUVIZ_TEST_OPT)
    target_compile_options(${target} PRIVATE ${ZUVIZ_TEST_OPT})
  endif()
  if(A_JSON)
    vq_precompile(${target} FMT GTEST JSON)
  else()
    vq_precompile(${target} FMT GTEST)
  endif()
  vq_unity(${target})
  if(ZUVIZ_OPT_TWINS AND (target IN_LIST ZUVIZ_OPT_TESTS OR ZUVIZ_OPT_TESTS STREQUAL "all"))
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vq_opt_twin_tests_now [[${target}]])")
    vq_test_shards(${target} "-${VQ_WHOLE_TABLE_CASES}")
  else()
    vq_test_shards(${target} "-${VQ_QUICK_CASES}")
  endif()
endfunction()

# vq_library(<target> [DEPS public deps...] [PRIVATE_DEPS ...])
# A static library from src/**/*.cpp with public headers in include/, and its
# test executable <target>_tests from tests/**/*.cpp when that folder has any.
function(vq_library target)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  vq_nonempty_sources(srcs)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  vq_warnings(${target})
  if("fmt::fmt" IN_LIST A_DEPS OR "fmt::fmt" IN_LIST A_PRIVATE_DEPS)
    vq_precompile(${target} FMT)
  else()
    vq_precompile(${target})
  endif()
  vq_unity(${target})
  vq_opt_twin_library(${target})
  file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  vq_add_tests(${target}_tests SOURCES ${tsrcs} DEPS ${target} ${A_TEST_DEPS})
  if(TARGET ${target}_tests)
    target_include_directories(${target}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  endif()
endfunction()
