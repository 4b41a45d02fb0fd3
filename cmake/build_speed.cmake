# What keeps a clean build within the CI budget (docs/ci-budget.md): a fast
# linker and precompiled headers. Each lever can be switched off on its own,
# and none changes what is compiled, only how often the same headers are
# parsed and how long the links take.

option(ZUVIZ_PCH "Precompile the heavy headers shared by each target's sources" ON)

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
function(vq_precompile target)
  if(NOT ZUVIZ_PCH)
    return()
  endif()
  cmake_parse_arguments(A "FMT;JSON;GTEST" "" "" ${ARGN})
  set(headers ${VQ_PCH_STD})
  if(A_FMT)
    list(APPEND headers <fmt/format.h>)
  endif()
  if(A_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  if(A_GTEST)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
