// The walks the family option parsers share. Most families differ only in
// which spellings of a mode they take and in the words of their messages, so
// each of those is a row (`ModeFamily`, `LevelFamily`) over one of these
// walks, written beside the family's parser in its own folder
// (src/packers/<id>/options.cpp); the families with options of their own use
// the readers and refusals below.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/base/text.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/options.hpp"

namespace vq::pack::option_walks {

using Words = std::span<const std::string_view>;

constexpr std::string_view kDataWords[] = {"data"};
constexpr std::string_view kDataDatWords[] = {"data", "dat"};
constexpr std::string_view kPrgWords[] = {"prg"};
constexpr std::string_view kPrgExeWords[] = {"prg", "exe"};
constexpr std::string_view kPrgExeExecutableWords[] = {"prg", "exe", "executable"};
constexpr std::string_view kPrgExecWords[] = {"prg", "exec"};
constexpr Words kNoWords{};

inline bool one_of(Words words, std::string_view v) { return std::find(words.begin(), words.end(), v) != words.end(); }

inline std::unexpected<PackError> refuse(std::string_view family, std::string detail) {
  return std::unexpected(PackError(pack_errors::InvalidOptions{std::string(family), std::move(detail)}));
}

// Message templates carry at most one placeholder; a template without one
// is used as it stands.
inline std::string fill(std::string_view templ, std::string_view arg) { return fmt::format(fmt::runtime(templ), arg); }
inline std::string fill(std::string_view templ, std::uint64_t arg) { return fmt::format(fmt::runtime(templ), arg); }

// An optional leading "+", then one or more decimal digits, at most `max`.
inline std::optional<std::uint64_t> read_decimal(std::string_view v, std::uint64_t max) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

struct ModeRule {
  Words data;
  Words prg;
  std::string_view bad;  // placeholder: the value
};

// A refusal, or none when the entry was taken.
using Fault = std::optional<PackError>;

inline Fault set_mode(PackMode& mode, const ModeRule& rule, std::string_view family, std::string_view v) {
  if (one_of(rule.data, v)) {
    mode = PackMode::data;
  } else if (one_of(rule.prg, v)) {
    mode = PackMode::prg;
  } else {
    return PackError(pack_errors::InvalidOptions{std::string(family), fill(rule.bad, v)});
  }
  return std::nullopt;
}

struct LevelRule {
  std::uint8_t lo = 1;
  std::uint8_t hi = 9;
  std::string_view not_number;  // placeholder: the value
  std::string_view out_of_range;  // placeholder: the number
};

constexpr LevelRule kLevel19{1, 9, "expected integer level 1..9, got '{}'", "level must be 1..=9, got {}"};
constexpr LevelRule kLevelQpac{1, 9, "invalid level '{}', expected 1..=9", "level {} out of range 1..=9"};

inline PackResult<std::uint8_t> read_level(std::string_view family, const LevelRule& rule, std::string_view v) {
  const auto n = read_decimal(v, 255);
  if (!n) return refuse(family, fill(rule.not_number, v));
  if (*n < rule.lo || *n > rule.hi) return refuse(family, fill(rule.out_of_range, *n));
  return static_cast<std::uint8_t>(*n);
}

// A family whose only key is "mode".
struct ModeFamily {
  std::string_view family;
  ModeRule mode;
  std::string_view unknown;  // placeholder: the key
  bool quote_key = false;    // the key in its quoted form
};

inline std::string unknown_key(std::string_view templ, std::string_view key, bool quote) {
  return quote ? fill(templ, debug_quote(key)) : fill(templ, key);
}

template <class Record>
PackResult<Record> parse_mode_family(const ModeFamily& f, OptionEntries entries) {
  Record r{};
  for (const OptionEntry& e : entries) {
    if (e.key != "mode") return refuse(f.family, unknown_key(f.unknown, e.key, f.quote_key));
    if (Fault fault = set_mode(r.mode, f.mode, f.family, e.value)) return std::unexpected(std::move(*fault));
  }
  return r;
}

// A family with the keys "mode" and "level", and perhaps a few of its own
// that `extra` handles (it answers false for a key it does not know).
struct LevelFamily {
  std::string_view family;
  ModeRule mode;
  LevelRule level;
  std::string_view unknown;  // placeholder: the key
};

template <class Record, class Extra>
PackResult<Record> parse_level_family(const LevelFamily& f, OptionEntries entries, Extra extra) {
  Record r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, f.mode, f.family, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "level") {
      auto level = read_level(f.family, f.level, e.value);
      if (!level) return std::unexpected(std::move(level.error()));
      r.level = *level;
    } else {
      PackResult<bool> handled = extra(r, e);
      if (!handled) return std::unexpected(std::move(handled.error()));
      if (!*handled) return refuse(f.family, fill(f.unknown, e.key));
    }
  }
  return r;
}

template <class Record>
PackResult<Record> parse_level_family(const LevelFamily& f, OptionEntries entries) {
  return parse_level_family<Record>(f, entries, [](Record&, const OptionEntry&) -> PackResult<bool> { return false; });
}

// Escape, ST-Cruncher and POV: "mode" and a search depth 1..4096.
template <class Record>
PackResult<Record> parse_depth_family(std::string_view family, OptionEntries entries) {
  const ModeRule mode{kDataWords, kPrgExeWords, "expected mode 'data' or 'prg', got '{}'"};
  Record r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, family, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "depth") {
      const auto n = read_decimal(e.value, std::numeric_limits<std::uint64_t>::max());
      if (!n) return refuse(family, fill("expected integer depth, got '{}'", e.value));
      if (*n < 1 || *n > 4096) return refuse(family, fill("depth must be 1..=4096, got {}", *n));
      r.depth = static_cast<std::uint16_t>(*n);
    } else {
      return refuse(family, fill("unknown option key '{}'", e.key));
    }
  }
  return r;
}

inline std::optional<bool> read_bool(std::string_view v) {
  if (v == "1" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "false") return false;
  return std::nullopt;
}

inline Fault set_loader(LoaderFlavour& loader, std::string_view family, std::string_view v) {
  if (v == "corrected") {
    loader = LoaderFlavour::corrected;
  } else if (v == "historical") {
    loader = LoaderFlavour::historical;
  } else {
    return PackError(pack_errors::InvalidOptions{std::string(family), "loader must be corrected or historical"});
  }
  return std::nullopt;
}

inline bool any_key(OptionEntries entries, std::string_view key) {
  return std::any_of(entries.begin(), entries.end(), [&](const OptionEntry& e) { return e.key == key; });
}

// Messages several families' rows share: the mode-only and mode-and-level
// families, the LSD-stream packers and their kin ("mode" alone, the
// placeholders unquoted), and packers without a program container (no
// placeholder).
constexpr std::string_view kExpectedModeGot = "expected mode 'data' or 'prg', got '{}'";
constexpr std::string_view kPrgExeProgramWords[] = {"prg", "exe", "program"};
constexpr std::string_view kModeMustBe = "mode must be 'data' or 'prg', got '{}'";
constexpr std::string_view kOnlyDataPrg = "only 'data' and 'prg' modes are supported, got '{}'";
constexpr std::string_view kUnknownModeExpected = "unknown mode {}; expected data or prg";
constexpr std::string_view kDataOnly = "supported mode is 'data'";

// An optional leading "+", then one or more hexadecimal digits, at most `max`.
inline std::optional<std::uint64_t> read_hex(std::string_view v, std::uint64_t max) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (n > (max - d) / 16) return std::nullopt;
    n = n * 16 + d;
  }
  return n;
}

// A 32-bit number in hexadecimal behind "0x" or "0X", else in decimal.
inline std::optional<std::uint32_t> read_u32_hex_or_decimal(std::string_view v) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const bool hex = v.starts_with("0x") || v.starts_with("0X");
  const auto n = hex ? read_hex(v.substr(2), kMax) : read_decimal(v, kMax);
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Every piece between commas, empty ones included: "a,,b," has four.
inline std::vector<std::string_view> split_at_commas(std::string_view v) {
  std::vector<std::string_view> pieces;
  for (std::size_t comma = v.find(','); comma != std::string_view::npos; comma = v.find(',')) {
    pieces.push_back(v.substr(0, comma));
    v.remove_prefix(comma + 1);
  }
  pieces.push_back(v);
  return pieces;
}

// Texts that a loader prints or a header stores: printable ASCII only.
inline bool is_printable_ascii(std::string_view v, std::size_t max) {
  return v.size() <= max && std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Fire, Atomik and Speed Packer 3 share these spellings of the container.
constexpr ModeRule kDataOrPrg{kDataDatWords, kPrgExeExecutableWords, "mode must be data or prg"};

}  // namespace vq::pack::option_walks
