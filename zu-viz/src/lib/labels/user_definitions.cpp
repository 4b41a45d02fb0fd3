#include "labels/user_definitions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "classify/plausibility.hpp"
#include "core/dis_options.hpp"
#include "core/relocated_text.hpp"
#include "input/numbers.hpp"
#include "input/tos_loader.hpp"
#include "input/user_regions.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kMinSyntheticDigits = 4;

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return vq::ascii_lower(a) == vq::ascii_lower(b); });
}

bool is_decimal(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return vq::is_ascii_digit(c); });
}

// "{}:{}" (source, line) for a table row, the source alone for an option.
std::string row_location(std::string_view source, std::uint64_t line) {
  if (line == 0) return std::string(source);
  return fmt::format("{}:{}", source, line);
}

enum class SyntheticKind : std::uint8_t { Label, DataOrBss };

// The number in the remainder of a synthetic name: at least four hex digits
// that fit 32 bits, a "_<decimal>" disambiguating suffix ignored.
std::optional<std::uint32_t> synthetic_number(std::string_view rest) {
  if (const auto underscore = rest.find('_'); underscore != std::string_view::npos) {
    const std::string_view suffix = rest.substr(underscore + 1);
    if (!suffix.empty() && is_decimal(suffix)) rest = rest.substr(0, underscore);
  }
  if (rest.size() < kMinSyntheticDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : rest) {
    const int d = vq::hex_digit_value(c);
    if (d < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> synthetic_address(SyntheticKind kind, std::string_view rest,
                                               std::uint32_t label_start, std::uint32_t load_base) {
  auto number = synthetic_number(rest);
  if (!number) return std::nullopt;
  if (kind == SyntheticKind::Label) {
    if (*number < label_start) return std::nullopt;
    *number -= label_start;
  }
  const std::uint64_t address = std::uint64_t{*number} + load_base;
  if (address > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

std::string bounds_text(const TosProgram& p) {
  return fmt::format("text ${:08X}-${:08X}, data ${:08X}-${:08X}, bss ${:08X}-${:08X}", p.text_start,
                     p.text_end, p.data_start, p.data_end, p.bss_start, p.bss_end);
}

// The text as it lies in memory at the load base, built at most once per
// check and only when an instruction test needs it. A raw image has no
// header in the buffer; a zero one is put in front so that the text sits
// where it sits in a program.
class RelocatedText {
 public:
  RelocatedText(std::span<const std::uint8_t> image, const TosProgram& program)
      : image_(image), program_(program) {}

  std::span<const std::uint8_t> get() {
    if (!text_) {
      if (program_.kind == InputKind::Raw) {
        std::vector<std::uint8_t> framed(kTosHeaderSize, 0);
        framed.insert(framed.end(), image_.begin(), image_.end());
        text_ = relocate_text(framed, program_);
      } else {
        text_ = relocate_text(image_, program_);
      }
    }
    return *text_;
  }

 private:
  std::span<const std::uint8_t> image_;
  const TosProgram& program_;
  std::optional<std::vector<std::uint8_t>> text_;
};

bool plausible_in_text(std::uint32_t address, const TosProgram& program, const DisOptions& options,
                       RelocatedText& text) {
  return is_plausible_insn_at(address, program.text_start, text.get(), options.cpu, options.fpu);
}

std::expected<void, std::string> check_regions(const TosProgram& p, const DisOptions& options,
                                               RelocatedText& text) {
  for (const UserRegion& row : options.regions) {
    const std::string where = region_location_text(row);
    const std::uint32_t s = row.start;
    const std::uint32_t e = row.end;
    if (s < p.text_start || e > std::max(p.text_end, p.data_end)) {
      return std::unexpected(fmt::format("{}: ${:08X}-${:08X} is outside the image ({})", where, s, e,
                                         bounds_text(p)));
    }
    if (row.kind == UserRegionKind::Code) {
      if (e > p.text_end) {
        return std::unexpected(
            fmt::format("{}: ${:08X}-${:08X} \u2014 a code range must lie inside .text (${:08X}-${:08X})",
                        where, s, e, p.text_start, p.text_end));
      }
      if (!plausible_in_text(s, p, options, text)) {
        return std::unexpected(fmt::format(
            "{}: ${:08X} does not start a valid instruction \u2014 a code range must begin on an "
            "instruction boundary",
            where, s));
      }
    } else if (s < p.text_end && ((s - p.text_start) & 1u) != 0) {
      return std::unexpected(fmt::format(
          "{}: ${:08X} is not word-aligned \u2014 a data range inside .text must start on a word boundary",
          where, s));
    }
  }
  return {};
}

// The address a label row's location stands for: a number, else a symbol of
// the program, else a synthetic label name.
std::expected<ResolvedLabel, std::string> resolve_label_row(const UserLabel& row,
                                                            const TosProgram& program,
                                                            const DisOptions& options) {
  ResolvedLabel label{row.name, row_location(row.source, row.line), std::nullopt, 0};
  if (const auto number = parse_guest_address(row.location)) {
    label.address = *number;
    return label;
  }
  label.key = row.location;
  std::optional<std::uint32_t> named;
  for (const ProgramSymbol& symbol : program.symbols) {
    if (symbol.name != row.location) continue;
    if (named && *named != symbol.value) {
      return std::unexpected(fmt::format("{}: '{}' names more than one address \u2014 key on a location instead",
                                         label.location, row.location));
    }
    named = symbol.value;
  }
  if (named) {
    label.address = *named;
    return label;
  }
  std::optional<std::string_view> prefix;
  if (options.label_prefix) prefix = *options.label_prefix;
  if (const auto synthetic = synthetic_label_address(row.location, prefix,
                                                     options.label_start.value_or(0), program.load_base)) {
    label.address = *synthetic;
    return label;
  }
  return std::unexpected(fmt::format(
      "{}: '{}' names no symbol in this image and is not a `_L\u2026`/`_D\u2026`/`_B\u2026` synthetic \u2014 "
      "key on a location instead",
      label.location, row.location));
}

}  // namespace

std::optional<std::uint32_t> synthetic_label_address(std::string_view location,
                                                     std::optional<std::string_view> label_prefix,
                                                     std::uint32_t label_start,
                                                     std::uint32_t load_base) {
  if (label_prefix && starts_with_ignoring_ascii_case(location, *label_prefix)) {
    if (const auto address = synthetic_address(SyntheticKind::Label, location.substr(label_prefix->size()),
                                               label_start, load_base)) {
      return address;
    }
    // The built-in forms stay valid beside a prefix.
  }
  if (location.size() < 2 || location[0] != '_') return std::nullopt;
  SyntheticKind kind;
  switch (location[1]) {
    case 'L':
    case 'l':
      kind = SyntheticKind::Label;
      break;
    case 'D':
    case 'd':
    case 'B':
    case 'b':
      kind = SyntheticKind::DataOrBss;
      break;
    default:
      return std::nullopt;
  }
  return synthetic_address(kind, location.substr(2), label_start, load_base);
}

std::expected<void, std::string> check_user_regions(std::span<const std::uint8_t> image,
                                                    const TosProgram& program,
                                                    const DisOptions& options) {
  RelocatedText text(image, program);
  return check_regions(program, options, text);
}

std::expected<ResolvedNames, std::string> resolve_user_names(const TosProgram& program,
                                                             const DisOptions& options) {
  ResolvedNames out;

  // One entry per address: a later row for the same address takes the
  // earlier entry's place, so the order stays that of first mention.
  std::unordered_map<std::uint32_t, std::size_t> by_address;
  for (const UserLabel& row : options.labels) {
    auto label = resolve_label_row(row, program, options);
    if (!label) return std::unexpected(std::move(label.error()));
    const auto [it, inserted] = by_address.emplace(label->address, out.labels.size());
    if (inserted) {
      out.labels.push_back(std::move(*label));
    } else {
      out.labels[it->second] = std::move(*label);
    }
  }

  std::unordered_map<std::string_view, std::uint32_t> first_address;
  for (const ResolvedLabel& label : out.labels) {
    const auto [it, inserted] = first_address.emplace(label.name, label.address);
    if (!inserted && it->second != label.address) {
      return std::unexpected(fmt::format(
          "{}: '{}' names ${:08X}, but it already names ${:08X} \u2014 one name cannot label two locations",
          label.location, label.name, label.address, it->second));
    }
  }

  // The rows' places are spelled out only for a message: a table of many
  // thousand equates would otherwise format each of them for nothing.
  const auto where = [](const UserEquate& row) { return row_location(row.source, row.line); };
  std::unordered_map<std::string_view, std::size_t> first_equate_row;
  first_equate_row.reserve(options.equates.size());
  out.equates.reserve(options.equates.size());
  for (std::size_t i = 0; i < options.equates.size(); ++i) {
    const UserEquate& row = options.equates[i];
    const auto value = parse_guest_address(row.value);
    if (!value) {
      return std::unexpected(fmt::format("{}: '{}' has no value \u2014 expected $1234, 0x1234 or decimal",
                                         where(row), row.name));
    }
    const auto [it, inserted] = first_equate_row.emplace(row.name, i);
    if (!inserted) {
      return std::unexpected(fmt::format("{}: '{}' is defined as an equate more than once (first at {})",
                                         where(row), row.name, where(options.equates[it->second])));
    }
    out.equates.push_back(ResolvedEquate{row.name, *value});
  }

  if (!first_address.empty()) {
    for (std::size_t i = 0; i < out.equates.size(); ++i) {
      if (first_address.contains(out.equates[i].name)) {
        return std::unexpected(fmt::format("{}: '{}' is used as both a label and an equate",
                                           where(options.equates[i]), out.equates[i].name));
      }
    }
  }
  return out;
}

std::expected<void, std::string> apply_user_definitions(std::span<const std::uint8_t> image,
                                                        const TosProgram& program,
                                                        const DisOptions& options) {
  if (options.label_prefix) {
    if (auto checked = check_label_prefix(*options.label_prefix); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  RelocatedText text(image, program);
  if (auto regions = check_regions(program, options, text); !regions) return regions;
  if (options.labels.empty() && options.equates.empty()) return {};

  const auto names = resolve_user_names(program, options);
  if (!names) return std::unexpected(names.error());
  const TosProgram& p = program;
  for (const ResolvedLabel& label : names->labels) {
    const std::uint32_t a = label.address;
    // Both ends count: a label may mark the end of data or bss.
    if (p.bss_size != 0 && p.bss_start <= a && a <= p.bss_end) continue;
    if (p.data_size != 0 && p.data_start <= a && a <= p.data_end) continue;
    if (p.text_size != 0 && p.text_start <= a && a < p.text_end) {
      if (plausible_in_text(a, p, options, text)) continue;
      return std::unexpected(fmt::format(
          "{}: ${:08X} does not start a valid instruction \u2014 a text label must sit on an instruction "
          "boundary",
          label.location, a));
    }
    return std::unexpected(
        fmt::format("{}: ${:08X} is outside the image ({})", label.location, a, bounds_text(p)));
  }
  return {};
}

}  // namespace zuviz
