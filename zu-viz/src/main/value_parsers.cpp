/*
 * Turns the text of one option value into a number or a refusal message. The address and score
 * readers run the same hex-or-decimal parse and then narrow its range, the indentation reader
 * narrows the plain decimal count in the same way, and the two readers of names only check the
 * text. Nothing is kept between calls, so the readers do not depend on each other's order.
 */
#include "main/value_parsers.hpp"

#include <fmt/format.h>

#include <limits>

#include "input/numbers.hpp"
#include "main/arg_parser.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz::cli {
namespace {

// The wording of a narrowing conversion that does not fit, as the typed
// readers have always reported it.
std::string out_of_range(std::uint64_t value) {
  return fmt::format("value {} out of range: out of range integral type conversion attempted", value);
}

}  // namespace

std::expected<std::uint64_t, std::string> number_value_parser(std::string_view value) {
  return parse_hex_or_decimal(value);
}

std::expected<std::uint64_t, std::string> address_value_parser(std::string_view value) {
  const auto number = parse_hex_or_decimal(value);
  if (!number) return number;
  // 4294967295 still passes and 4294967296 is refused. The result stays 64 bits wide, so this
  // check alone keeps it within 32 bits.
  if (*number > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(out_of_range(*number));
  return number;
}

std::expected<std::uint64_t, std::string> min_score_value_parser(std::string_view value) {
  const auto number = parse_hex_or_decimal(value);
  if (!number) return number;
  // Tested before the limit of 100 so that the two wordings stay apart: 300 gets the narrowing
  // message, while 101 to 255 get the one that names the option.
  if (*number > std::numeric_limits<std::uint8_t>::max()) return std::unexpected(out_of_range(*number));
  if (*number > 100) {
    return std::unexpected(fmt::format("{} is out of range: --strings-min-score takes 0 to 100", *number));
  }
  return number;
}

std::expected<std::uint64_t, std::string> entry_symbol_value_parser(std::string_view value) {
  // The emptiness test must come first, because front() on an empty view is undefined.
  bool ok = !value.empty() && (vq::is_ascii_letter(value.front()) || value.front() == '_');
  for (std::size_t i = 1; ok && i < value.size(); ++i) {
    const char c = value[i];
    ok = vq::is_ascii_alnum(c) || c == '_';
  }
  if (!ok) {
    return std::unexpected(fmt::format(
        "invalid entry symbol '{}': must be an assembler identifier (a letter or '_', then letters, "
        "digits or '_')",
        vq::utf8_lossy(value)));
  }
  return 0;
}

std::expected<std::uint64_t, std::string> label_prefix_value_parser(std::string_view value) {
  const auto checked = check_label_prefix(value);
  if (!checked) return std::unexpected(checked.error());
  return 0;
}

std::expected<std::uint64_t, std::string> count_value_parser(std::string_view value) {
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Looks at the whole value, not at the digits left after the sign, so an empty argument and a
  // lone "+" get different messages. A second sign, as in "++5", is refused in the loop.
  if (value.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
  std::uint64_t count = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, since unsigned arithmetic would wrap silently. With count
    // at 1844674407370955161 a further digit 5 gives exactly the 64-bit maximum and passes; a 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (count > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      return std::unexpected(std::string("number too large to fit in target type"));
    }
    count = count * 10 + d;
  }
  return count;
}

std::expected<std::uint64_t, std::string> indent_count_value_parser(std::string_view value) {
  const auto count = count_value_parser(value);
  // A count that failed to parse skips this test and is returned below with its own message.
  if (count && *count > kMaxIndentUnits) {
    return std::unexpected(
        fmt::format("{} is out of range: an indentation takes 0 to {} units", *count, kMaxIndentUnits));
  }
  return count;
}

std::vector<std::string> parse_org_offset_len(const Matches& matches) {
  std::vector<std::string> names;
  for (const std::string_view id : {"org", "offset", "len"}) {
    if (matches.given(id)) names.push_back(fmt::format("--{}", id));
  }
  return names;
}

std::string raw_image_only_message(std::span<const std::string> names, std::string_view what) {
  return fmt::format("{} {} raw-image only and cannot be used with {}", fmt::join(names, ", "),
                     names.size() == 1 ? "is" : "are", what);
}

}  // namespace zuviz::cli
