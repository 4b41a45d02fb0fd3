// Included first into every source of a target that uses {fmt} (through the
// precompiled header, or -include without one; cmake/build_speed.cmake).
//
// The shared {fmt} library holds the formatting engine that `fmt::format_to`
// (into a string, a buffer or any output iterator) and `fmt::format_to_n`
// end in, but {fmt} 9 does not declare it extern, so every source that calls
// them compiles the whole engine again (integers, floats, padding, the
// format-string parser): most of the code of such a source. Declaring the
// instantiation extern makes those calls go to the library's copy, as
// `fmt::format` already does; what is formatted does not change.
//
// GCC only: the library is built with GCC, and clang mangles the
// instantiation's name differently (the `std::is_same<...>::value` inside
// its parameter type), so from clang the declaration would name a symbol the
// library does not have. Clang compiles the engine in each source as before.
#pragma once

#include <fmt/format.h>

#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY) && defined(__GNUC__) && \
    !defined(__clang__)
extern template void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::string_view,
                                                   fmt::basic_format_args<fmt::buffer_context<char>>,
                                                   fmt::detail::locale_ref);
#endif
