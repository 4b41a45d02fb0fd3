// The arguments a printf-family format string consumes, so that the C-like
// rendering can type the variadic arguments of a printf-style call. Anything
// the scan does not understand refuses the whole format; the caller then
// treats the call's extra arguments as untyped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"

namespace zuviz {

enum class FormatArgumentRole : std::uint16_t {
  Value = 1,    // read by the conversion
  Written = 2,  // a pointer through which the conversion writes
};

// Type codes of the arguments; an integer's size in bytes is the top byte.
inline constexpr std::uint32_t kFormatLongFloat = 0xA04;
inline constexpr std::uint32_t kFormatDouble = 0x804;
inline constexpr std::uint32_t kFormatPointer = 0x3;
inline constexpr std::uint32_t kFormatString = 0x103;
inline constexpr std::uint32_t kFormatCountPointer = 0x503;
constexpr std::uint32_t format_signed_int(std::uint8_t bytes) { return (std::uint32_t{bytes} << 24) | 0x10102; }
constexpr std::uint32_t format_unsigned_int(std::uint8_t bytes) { return (std::uint32_t{bytes} << 24) | 0x10002; }

struct FormatArgument {
  std::uint32_t type_code = 0;
  FormatArgumentRole role = FormatArgumentRole::Value;

  friend bool operator==(const FormatArgument&, const FormatArgument&) = default;
};

inline constexpr std::size_t kMaxPrintfFormatBytes = 512;
inline constexpr std::size_t kMaxPrintfArguments = 32;

// The arguments of `format` in the order its conversions consume them, or
// none when the format is refused: longer than kMaxPrintfFormatBytes, a byte
// of 0x80 or above, a conversion or length modifier the scan does not know,
// an `int` argument when the ABI leaves `int_bytes` open, a floating
// conversion when `float_allowed` is false, or more than kMaxPrintfArguments
// arguments. Floating arguments take the long form when `long_float` is set
// or the ABI is the one whose display name is "AHCC 16-bit int".
std::optional<std::vector<FormatArgument>> scan_printf_format(std::string_view format,
                                                              std::optional<std::uint8_t> int_bytes,
                                                              bool float_allowed, bool long_float,
                                                              std::string_view abi_name);

// The C type and direction of each argument `format` consumes, under
// `profile`: the scan above with the profile's `int_bytes` and its display
// name. No field of a profile says whether floating arguments are allowed or
// long, and every profile types the floating conversions, so floats are
// always allowed and the long (10-byte) form comes only from the scan's own
// display-name rule. Nothing when the scan refuses the format or yields a
// code this mapping does not know.
std::optional<std::vector<std::pair<CType, ParameterDirection>>> printf_format_arguments(std::string_view format,
                                                                                        const AbiProfile& profile);

}  // namespace zuviz
