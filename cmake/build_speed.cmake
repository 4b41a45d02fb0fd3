# What keeps a clean build within the CI budget (docs/ci-budget.md): a fast
# linker, precompiled headers, {fmt}'s engine from its library, and unity
# batches for the targets that can take them. Each lever can be switched off
# on its own, and none changes what is compiled, only how often the same
# headers are parsed and templates instantiated, and how long the links take.

option(ZUVIZ_PCH "Precompile the heavy headers shared by each target's sources" ON)
option(ZUVIZ_UNITY "Compile each target's sources in the batches of cmake/unity_groups.cmake" ON)

# The sanitizer test binaries are large; GNU ld spends most of a test
# binary's build linking it. lld links the same objects several times faster.
if(NOT DEFINED ZUVIZ_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VQ_HAVE_LLD)
  if(VQ_HAVE_LLD)
    set(ZUVIZ_LINKER lld)
  else()
    set(ZUVIZ_LINKER "")
  endif()
endif()
set(ZUVIZ_LINKER "${ZUVIZ_LINKER}" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(ZUVIZ_LINKER)
  add_link_options(-fuse-ld=${ZUVIZ_LINKER})
endif()

# GCC's garbage collector walks the whole live heap at each collection, and
# by default it collects again each time the heap has doubled. Our largest
# units (a unity batch of packers or of tests under both sanitizers) hold
# more than a gigabyte live; collecting only once the heap has grown
# elevenfold took a packer batch from 28-30 CPU seconds to 23 and a batch of
# the tool's tests from 31-34 to 30, for a few hundred megabytes more at the
# peak of such a unit. The code generated is the same
# either way; only the options string in the debug information differs.
set(ZUVIZ_GCC_GC_EXPAND "1000" CACHE STRING
  "GCC's --param=ggc-min-expand (empty: GCC's default, which collects at each doubling)")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND ZUVIZ_GCC_GC_EXPAND)
  add_compile_options(--param=ggc-min-expand=${ZUVIZ_GCC_GC_EXPAND})
endif()

# ccache when present, never required. Precompiled headers need its
# pch_defines and time_macros sloppiness, or every such compile is a miss.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    "${CMAKE_COMMAND}" -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "${CCACHE_PROGRAM}")
endif()

# The standard headers nearly every source of this project includes.
set(VQ_PCH_STD
  <algorithm> <array> <cstddef> <cstdint> <expected> <functional> <map> <memory>
  <optional> <set> <span> <string> <string_view> <unordered_map> <utility>
  <variant> <vector>)

# vq_precompile(<target> [FMT] [JSON] [GTEST])
# Precompiles the standard headers above and the named third-party ones for
# <target>. A header in the list is then visible to every source of the
# target, so a missing include shows only in a -DZUVIZ_PCH=OFF build.
#
# FMT also puts cmake/fmt_compiled_engine.hpp first into every source of the
# target, with or without precompiled headers: it sends `fmt::format_to`
# to the formatting engine compiled into the {fmt} library instead of a copy
# in each source.
set(VQ_FMT_ENGINE_HEADER "${CMAKE_CURRENT_LIST_DIR}/fmt_compiled_engine.hpp")
function(vq_precompile target)
  cmake_parse_arguments(A "FMT;JSON;GTEST;OPT" "" "" ${ARGN})
  # What the target asked for, for its optimised twin (cmake/vq.cmake).
  set(asked ${ARGN})
  list(REMOVE_ITEM asked OPT)
  set_property(TARGET ${target} PROPERTY VQ_PCH_ARGS "${asked}")
  if(NOT ZUVIZ_PCH)
    if(A_FMT)
      target_compile_options(${target} PRIVATE "SHELL:-include \"${VQ_FMT_ENGINE_HEADER}\"")
    endif()
    return()
  endif()
  set(headers ${VQ_PCH_STD})
  if(A_FMT)
    list(APPEND headers "${VQ_FMT_ENGINE_HEADER}")
  endif()
  if(A_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  if(A_GTEST)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  # Targets that precompile the same headers share the first one's header:
  # built once, not once per target, and stored once (each copy is 60 to
  # 130 MB under the sanitizers). GCC takes a shared header only from a
  # compile with the same options (-Winvalid-pch, an error here), which the
  # targets of each kind have: vq_warnings (cmake/vq.cmake) gives them all
  # their options.
  set(kind "pch")
  # OPT: an optimised twin's options, a header of its own kind.
  foreach(part FMT JSON GTEST OPT)
    if(A_${part})
      string(APPEND kind "_${part}")
    endif()
  endforeach()
  get_property(owner GLOBAL PROPERTY VQ_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY VQ_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# Unity batches: each batch is one translation unit made of several sources
# of a target, so it parses the headers and instantiates the shared templates
# (GoogleTest's assertions above all) once. Two sources that define the same
# file-local name (anonymous namespace, `static`, a macro of the file) cannot
# share a batch: identical definitions stop the build, and functions of
# different parameters silently become overloads of each other. So the
# batches are not cut by CMake but read from cmake/unity_groups.cmake, which
# scripts/unity-groups writes from the names each source defines, and the
# UnityGroups test checks. A source in no batch is compiled on its own.
function(vq_unity_group target)
  get_property(count GLOBAL PROPERTY VQ_UNITY_COUNT_${target})
  if(NOT count)
    set(count 0)
  endif()
  set_property(GLOBAL PROPERTY VQ_UNITY_${target}_${count} "${ARGN}")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY VQ_UNITY_COUNT_${target} ${count})
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/unity_groups.cmake")

# Called in the folder that creates <target>: source properties belong to a
# folder.
function(vq_unity target)
  get_property(count GLOBAL PROPERTY VQ_UNITY_COUNT_${target})
  if(NOT ZUVIZ_UNITY OR NOT count)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    get_property(files GLOBAL PROPERTY VQ_UNITY_${target}_${i})
    list(TRANSFORM files PREPEND "${PROJECT_SOURCE_DIR}/")
    set_source_files_properties(${files} PROPERTIES UNITY_GROUP "batch${i}")
  endforeach()
endfunction()
