/*
 * Turns a printf-style format into the list of arguments its conversions consume. One
 * left-to-right pass parses flags, width, precision, length and conversion, and appends a numeric
 * type code per argument; a second step maps those codes to C types and directions. Both steps are
 * all or nothing, because one argument of unknown size would misplace those after it. The codes
 * built by the header's constants and functions must therefore stay in step with the decoder here.
 */
#include "cview/printf_format.hpp"

#include <algorithm>

#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

// The one ABI whose compiler passes every floating argument in the long form.
constexpr std::string_view kLongFloatAbi = "AHCC 16-bit int";

// There is no value for `h` or `hh`: C promotes short and char arguments to int in a variadic
// call, so these modifiers do not alter the argument's size.
enum class Length : std::uint8_t { None, Long, LongLong };

}  // namespace

std::optional<std::vector<FormatArgument>> scan_printf_format(std::string_view format,
                                                              std::optional<std::uint8_t> int_bytes,
                                                              bool float_allowed, bool long_float,
                                                              std::string_view abi_name) {
  if (format.size() > kMaxPrintfFormatBytes) return std::nullopt;
  // The cast matters where plain char is signed: byte 0x80 would then be negative and pass the
  // comparison unnoticed.
  if (std::any_of(format.begin(), format.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }

  std::vector<FormatArgument> args;
  // The lambdas cannot return from the scan themselves, so they record a refusal here and the loop
  // and the exits test it.
  bool refused = false;
  const auto add = [&](std::uint32_t type_code, FormatArgumentRole role = FormatArgumentRole::Value) {
    if (args.size() >= kMaxPrintfArguments) {
      refused = true;
    } else {
      args.push_back({type_code, role});
    }
  };
  // A `*` width or precision: an `int`, whose size only the ABI knows.
  const auto add_int = [&] {
    if (!int_bytes) {
      refused = true;
    } else {
      add(format_signed_int(*int_bytes));
    }
  };

  std::size_t i = 0;
  // Reads past the end yield NUL, which matches no flag, digit or modifier, so the look-ahead
  // below needs no bounds checks of its own.
  const auto at = [&](std::size_t k) { return k < format.size() ? format[k] : '\0'; };
  while (i < format.size() && !refused) {
    if (format[i++] != '%') continue;
    if (i == format.size()) return std::nullopt;
    // Only an immediate `%%` is a literal percent sign that takes no argument; `%5%` reaches the
    // switch and is refused.
    if (format[i] == '%') {
      ++i;
      continue;
    }
    while (i < format.size() && std::string_view(" #+-0").find(format[i]) != std::string_view::npos) ++i;
    // A starred width or precision takes its int before the converted value. With 2-byte ints,
    // `%*.*f` gives 0x02010102 twice and then the floating code.
    if (at(i) == '*') {
      ++i;
      add_int();
    } else {
      while (vq::is_ascii_digit(at(i))) ++i;
    }
    if (at(i) == '.') {
      ++i;
      if (at(i) == '*') {
        ++i;
        add_int();
      } else {
        while (vq::is_ascii_digit(at(i))) ++i;
      }
    }
    Length length = Length::None;
    if (at(i) == 'h') {
      i += at(i + 1) == 'h' ? 2 : 1;
    } else if (at(i) == 'l') {
      length = at(i + 1) == 'l' ? Length::LongLong : Length::Long;
      i += length == Length::LongLong ? 2 : 1;
    }
    // The bounds test protects the read below when a format stops early, as `%-5l` does; the flag
    // catches a refused `*`.
    if (i >= format.size() || refused) return std::nullopt;
    const char conversion = format[i++];
    switch (conversion) {
      case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        // `%lf` is accepted and typed like `%f`; only `ll` is refused.
        if (length == Length::LongLong || !float_allowed) return std::nullopt;
        add(long_float || abi_name == kLongFloatAbi ? kFormatLongFloat : kFormatDouble);
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
        const bool is_signed = conversion == 'd' || conversion == 'i';
        // An explicit length overrides the ABI, so `%lu` gives 0x04010002 even when `int_bytes` is
        // unset, while a plain `%u` is then refused.
        std::optional<std::uint8_t> bytes = int_bytes;
        if (length == Length::Long) bytes = 4;
        if (length == Length::LongLong) bytes = 8;
        if (!bytes) return std::nullopt;
        add(is_signed ? format_signed_int(*bytes) : format_unsigned_int(*bytes));
        break;
      }
      case 'c':
        if (length != Length::None) return std::nullopt;
        add_int();
        break;
      case 'n':
        add(kFormatCountPointer, FormatArgumentRole::Written);
        break;
      case 'p':
      case 's':
        if (length != Length::None) return std::nullopt;
        add(conversion == 'p' ? kFormatPointer : kFormatString);
        break;
      default:
        return std::nullopt;
    }
  }
  // Needed for a refusal raised by the last conversion, such as a 33rd argument at the very end:
  // the loop ends normally and would otherwise return a shortened list.
  if (refused) return std::nullopt;
  return args;
}

namespace {

// Type codes: the low byte is the type's tag (2 integer, 3 pointer, 4
// float); an integer's top byte is its size and its second byte 1 for
// signed; a pointer's second byte is its role; a float's second byte is its
// size.
std::optional<CType> format_code_type(std::uint32_t code) {
  const auto second = static_cast<std::uint8_t>(code >> 8);
  switch (code & 0xFFu) {
    case 2: {
      const auto bytes = static_cast<std::uint8_t>(code >> 24);
      // A profile with an `int_bytes` of 0 gets through the scan and is stopped here.
      if (bytes == 0 || second > 1) return std::nullopt;
      return CTypeInteger{bytes, second == 1};
    }
    case 3:
      if (second == 0) return CTypePointer{PointerRole::Unknown};
      if (second == 1) return CTypePointer{PointerRole::String};
      if (second == 5) return CTypePointer{PointerRole::ResultStorage};
      return std::nullopt;
    case 4:
      // The size is the second byte: 0x804 gives 8 and 0xA04 gives 10.
      if (second != 8 && second != 10) return std::nullopt;
      return CTypeFloat{second};
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::pair<CType, ParameterDirection>>> printf_format_arguments(std::string_view format,
                                                                                        const AbiProfile& profile) {
  const auto scanned = scan_printf_format(format, profile.int_bytes, true, false, profile.name);
  if (!scanned) return std::nullopt;
  std::vector<std::pair<CType, ParameterDirection>> arguments;
  arguments.reserve(scanned->size());
  for (const FormatArgument& argument : *scanned) {
    auto type = format_code_type(argument.type_code);
    if (!type) return std::nullopt;
    // Only `%n` produces the Written role, so its pointer is the sole output; a `%s` pointer
    // counts as input.
    const ParameterDirection direction =
        argument.role == FormatArgumentRole::Written ? ParameterDirection::Out : ParameterDirection::In;
    arguments.emplace_back(std::move(*type), direction);
  }
  return arguments;
}

}  // namespace zuviz
