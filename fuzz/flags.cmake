# Compiler flags of the fuzz configuration (ZUVIZ_FUZZ=ON), included by the
# top-level CMakeLists.txt before any library so that every library is built
# with coverage feedback and both sanitizers.
#
# The fuzz build needs clang-16 (Debian packages clang-16 and
# libclang-rt-16-dev), not the distribution's default clang 14: libstdc++ 12
# only declares std::expected when __cpp_concepts >= 202002, which clang 14
# cannot compile and clang 16 reports as 201907 although it handles every
# use in this code base. Redefining the macro lets <expected> through.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZUVIZ_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++-16)")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "ZUVIZ_FUZZ needs clang 16 or later, found ${CMAKE_CXX_COMPILER_VERSION}")
endif()
add_compile_options(
  -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -gline-tables-only)
add_link_options(-fsanitize=address,undefined)
