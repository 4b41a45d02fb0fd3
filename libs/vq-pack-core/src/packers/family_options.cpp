// The family option parsers. Most families differ only in which spellings of
// a mode they take and in the words of their messages, so those families
// are rows over a few shared walks; the families with options of their own
// have their own function.
#include "vq/pack/packers/family_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "vq/base/text.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

using Words = std::span<const std::string_view>;

constexpr std::string_view kData[] = {"data"};
constexpr std::string_view kDataDat[] = {"data", "dat"};
constexpr std::string_view kPrg[] = {"prg"};
constexpr std::string_view kPrgExe[] = {"prg", "exe"};
constexpr std::string_view kPrgExeExecutable[] = {"prg", "exe", "executable"};
constexpr std::string_view kPrgExec[] = {"prg", "exec"};
constexpr Words kNoWords{};

bool one_of(Words words, std::string_view v) { return std::find(words.begin(), words.end(), v) != words.end(); }

std::unexpected<PackError> refuse(std::string_view family, std::string detail) {
  return std::unexpected(PackError(pack_errors::InvalidOptions{std::string(family), std::move(detail)}));
}

// Message templates carry at most one placeholder; a template without one
// is used as it stands.
std::string fill(std::string_view templ, std::string_view arg) { return fmt::format(fmt::runtime(templ), arg); }
std::string fill(std::string_view templ, std::uint64_t arg) { return fmt::format(fmt::runtime(templ), arg); }

// An optional leading "+", then one or more decimal digits, at most `max`.
std::optional<std::uint64_t> read_decimal(std::string_view v, std::uint64_t max) {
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

Fault set_mode(PackMode& mode, const ModeRule& rule, std::string_view family, std::string_view v) {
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

PackResult<std::uint8_t> read_level(std::string_view family, const LevelRule& rule, std::string_view v) {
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

std::string unknown_key(std::string_view templ, std::string_view key, bool quote) {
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
  const ModeRule mode{kData, kPrgExe, "expected mode 'data' or 'prg', got '{}'"};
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

std::optional<bool> read_bool(std::string_view v) {
  if (v == "1" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "false") return false;
  return std::nullopt;
}

Fault set_loader(LoaderFlavour& loader, std::string_view family, std::string_view v) {
  if (v == "corrected") {
    loader = LoaderFlavour::corrected;
  } else if (v == "historical") {
    loader = LoaderFlavour::historical;
  } else {
    return PackError(pack_errors::InvalidOptions{std::string(family), "loader must be corrected or historical"});
  }
  return std::nullopt;
}

bool any_key(OptionEntries entries, std::string_view key) {
  return std::any_of(entries.begin(), entries.end(), [&](const OptionEntry& e) { return e.key == key; });
}

// The mode-only families.
constexpr std::string_view kExpectedModeGot = "expected mode 'data' or 'prg', got '{}'";
constexpr ModeFamily kAcrunchy{"acrunchy", {kData, kNoWords, "expected mode 'data', got '{}'"}, "unknown option key '{}'"};
constexpr ModeFamily kDbug{"dbug", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kGollum{"gollum", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kDek{"dek", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kGodpack{"godpack", {kDataDat, kPrgExe, "mode must be 'data' or 'prg'"}, "unknown option key '{}'"};
constexpr ModeFamily kHappy{
    "happy", {kDataDat, kPrgExe, "mode must be 'data' or 'prg'"}, "unknown option {}; valid keys: mode", true};
constexpr ModeFamily kImploder{"imploder", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kMbpack{"mbpack", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kMcapack{
    "mcapack", {kDataDat, kPrgExe, "supported modes are 'data' and 'prg'"}, "unknown option: '{}'"};
constexpr ModeFamily kMultipak{
    "multipak", {kDataDat, kPrgExe, "supported modes are 'data' and 'prg'"}, "unknown option: '{}'"};
constexpr ModeFamily kPack2{"pack2", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kPmc{"pmc", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kRnc{"rnc", {kData, kPrgExe, kExpectedModeGot}, "unknown option key '{}'"};
constexpr ModeFamily kSpeedpak{"speedpak", {kData, kPrg, "supported modes are 'data' and 'prg'"}, "unknown option: '{}'"};
constexpr ModeFamily kUpack{"upack", {kData, kPrg, "supported modes are 'data' and 'prg'"}, "unknown option: '{}'"};
constexpr std::string_view kPrgExeProgram[] = {"prg", "exe", "program"};
constexpr ModeFamily kPompey{"pompey", {kDataDat, kPrgExeProgram, "mode must be 'data' or 'prg'"}, "unknown option '{}'"};
constexpr ModeFamily kTurbo{"turbo", {kData, kPrg, "mode must be 'data' or 'prg'"}, "unknown option '{}'"};
constexpr ModeFamily kZuul{"zuul", {kData, kNoWords, "supported mode is 'data'"}, "unknown option '{}'"};
constexpr ModeFamily kSuperpacker{"superpacker", {kData, kNoWords, "supported mode is 'data'"}, "unknown option '{}'"};

// The mode-and-level families.
constexpr std::string_view kModeMustBe = "mode must be 'data' or 'prg', got '{}'";
constexpr std::string_view kOnlyDataPrg = "only 'data' and 'prg' modes are supported, got '{}'";
constexpr LevelFamily kBrieflz{"brieflz", {kData, kPrg, kOnlyDataPrg}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kExomizer{"exomizer", {kDataDat, kPrgExeExecutable, kModeMustBe}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kLpacker{"lpacker", {kDataDat, kPrgExeExecutable, kModeMustBe}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kFtlp{"ftlp", {kData, kPrgExe, kExpectedModeGot}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kDelta{"delta", {kDataDat, kPrg, kOnlyDataPrg}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kZx0{"zx0", {kData, kPrg, kModeMustBe}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kZx7{"zx7", {kData, kPrg, kOnlyDataPrg}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kUpkr{"upkr",
                            {kData, kPrg, kModeMustBe},
                            {0, 9, "expected integer level 0..9, got '{}'", "level must be 0..=9, got {}"},
                            "unknown option key '{}'"};
constexpr LevelFamily kQpac{"qpac", {kData, kPrgExe, kExpectedModeGot}, kLevelQpac, "unknown option '{}'"};
constexpr LevelFamily kNrv{
    "nrv", {kData, kPrg, "unknown mode '{}'"}, {1, 9, "invalid level integer", "level must be 1..9"}, "unknown option '{}'"};
constexpr LevelFamily kPucrunch{"pucrunch", {kData, kPrg, kOnlyDataPrg}, kLevelQpac, "unknown option '{}'"};

// The LSD-stream packers and their kin: "mode" alone, the placeholders
// unquoted.
constexpr std::string_view kUnknownModeExpected = "unknown mode {}; expected data or prg";
constexpr ModeFamily kLsd{"lsd", {kDataDat, kPrgExe, kUnknownModeExpected}, "unknown option {}"};
constexpr ModeFamily kMpack{"mpack", {kDataDat, kPrgExe, kUnknownModeExpected}, "unknown option {}"};
constexpr ModeFamily kBapack{"bapack", {kDataDat, kPrgExe, kUnknownModeExpected}, "unknown option {}"};
constexpr ModeFamily kThunder{"thunder", {kDataDat, kPrgExe, kUnknownModeExpected}, "unknown option {}"};

// Packers without a program container; their messages carry no placeholder.
constexpr std::string_view kDataOnly = "supported mode is 'data'";
constexpr ModeFamily kFastcrunch{"fastcrunch", {kDataDat, kNoWords, kDataOnly}, "unknown option key"};
constexpr ModeFamily kAbspack{"abspack", {kDataDat, kNoWords, kDataOnly}, "unknown option key"};
constexpr ModeFamily kDcsquish{"dcsquish", {kDataDat, kNoWords, kDataOnly}, "unknown option key"};

constexpr LevelFamily kLz4{"lz4", {kData, kPrg, kOnlyDataPrg}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kDoynamite{"doynamite", {kData, kPrg, kOnlyDataPrg}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kLzsa{"lzsa", {kDataDat, kPrgExeExecutable, kModeMustBe}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kCranker{"cranker", {kDataDat, kPrgExeExecutable, kModeMustBe}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kPampuk{"pampuk", {kData, kPrgExe, kExpectedModeGot}, kLevel19, "unknown option key '{}'"};
constexpr LevelFamily kIdragonV10{"idragon", {kData, kPrgExe, kExpectedModeGot}, kLevelQpac, "unknown option '{}'"};
// ST1 packs data only and keeps no mode: "mode" is accepted for "data" alone.
constexpr LevelFamily kSt1{"st1", {kData, kNoWords, "only 'data' mode is supported, got '{}'"}, kLevel19,
                           "unknown option key '{}'"};

// An optional leading "+", then one or more hexadecimal digits, at most `max`.
std::optional<std::uint64_t> read_hex(std::string_view v, std::uint64_t max) {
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
std::optional<std::uint32_t> read_u32_hex_or_decimal(std::string_view v) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const bool hex = v.starts_with("0x") || v.starts_with("0X");
  const auto n = hex ? read_hex(v.substr(2), kMax) : read_decimal(v, kMax);
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Every piece between commas, empty ones included: "a,,b," has four.
std::vector<std::string_view> split_at_commas(std::string_view v) {
  std::vector<std::string_view> pieces;
  for (std::size_t comma = v.find(','); comma != std::string_view::npos; comma = v.find(',')) {
    pieces.push_back(v.substr(0, comma));
    v.remove_prefix(comma + 1);
  }
  pieces.push_back(v);
  return pieces;
}

// Texts that a loader prints or a header stores: printable ASCII only.
bool is_printable_ascii(std::string_view v, std::size_t max) {
  return v.size() <= max && std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Fire, Atomik and Speed Packer 3 share these spellings of the container.
constexpr ModeRule kDataOrPrg{kDataDat, kPrgExeExecutable, "mode must be data or prg"};

}  // namespace

PackResult<VqOptions> parse_vq_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "vq";
  const ModeRule mode{kDataDat, kPrgExeExecutable, kModeMustBe};
  VqOptions r{};
  std::optional<bool> picture;
  bool offset_given = false;
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "level") {
      auto level = read_level(kFamily, kLevel19, e.value);
      if (!level) return std::unexpected(std::move(level.error()));
      r.level = *level;
    } else if (e.key == "picture") {
      if (e.value == "1" || e.value == "on" || e.value == "yes" || e.value == "true") {
        picture = true;
      } else if (e.value == "0" || e.value == "off" || e.value == "no" || e.value == "false") {
        picture = false;
      } else {
        return refuse(kFamily, fill("expected boolean for picture, got '{}'", e.value));
      }
    } else if (e.key == "picture_offset") {
      const auto n = read_decimal(e.value, std::numeric_limits<std::uint64_t>::max());
      if (!n) return refuse(kFamily, fill("expected integer offset for picture_offset, got '{}'", e.value));
      r.picture_offset = *n;
      offset_given = true;
    } else {
      return refuse(kFamily, fill("unknown option key '{}'", e.key));
    }
  }
  // Naming an offset asks for the transform unless "picture" says otherwise.
  r.picture = picture.value_or(offset_given);
  return r;
}

PackResult<AcrunchyOptions> parse_acrunchy_options(OptionEntries entries) {
  return parse_mode_family<AcrunchyOptions>(kAcrunchy, entries);
}

PackResult<AplibOptions> parse_aplib_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "aplib";
  const ModeRule mode{kDataDat, kPrgExeExecutable, kModeMustBe};
  AplibOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "level") {
      if (e.value == "fast" || e.value == "1") {
        r.level = AplibLevel::fast;
      } else if (e.value == "optimal" || e.value == "9") {
        r.level = AplibLevel::optimal;
      } else {
        return refuse(kFamily, fill("expected 'fast' or 'optimal', got '{}'", e.value));
      }
    } else {
      return refuse(kFamily, fill("unknown option key '{}'", e.key));
    }
  }
  return r;
}

PackResult<AutomationOptions> parse_automation_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "automation";
  const ModeRule mode{kDataDat, kPrgExeExecutable, "mode must be data or prg"};
  AutomationOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "level") {
      // "F7", "f7", " 7 " and "+7" all name level 7.
      std::string text(trim_white_space(e.value));
      std::transform(text.begin(), text.end(), text.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      std::string_view number = text;
      if (!number.empty() && number.front() == 'f') number.remove_prefix(1);
      const auto n = read_decimal(number, 255);
      if (!n) {
        return refuse(kFamily, fill("invalid compression level {}; expected F1..F10 or 1..10", debug_quote(e.value)));
      }
      if (*n < 1 || *n > 10) return refuse(kFamily, fill("compression level {} is outside F1..F10", *n));
      r.level = static_cast<std::uint8_t>(*n);
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else {
      return refuse(kFamily, fill("unknown option {}; valid keys: mode, level, loader", debug_quote(e.key)));
    }
  }
  if (r.mode == PackMode::data && any_key(entries, "loader")) return refuse(kFamily, "loader is only valid for PRG mode");
  return r;
}

PackResult<BrieflzOptions> parse_brieflz_options(OptionEntries entries) {
  return parse_level_family<BrieflzOptions>(kBrieflz, entries);
}

PackResult<BytekillerOptions> parse_bytekiller_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "bytekiller";
  const ModeRule mode{kData, kPrgExe, kExpectedModeGot};
  BytekillerOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else {
      return refuse(kFamily, fill("unknown option key '{}'", e.key));
    }
  }
  if (r.mode == PackMode::data && any_key(entries, "loader")) return refuse(kFamily, "loader is only valid for prg mode");
  return r;
}

PackResult<BytekillerOptions> parse_bytekiller_options_for_version(std::string_view version_id,
                                                                   OptionEntries entries) {
  constexpr std::string_view kFamily = "bytekiller";
  if (version_id != "2_0r") return parse_bytekiller_options(entries);
  if (any_key(entries, "loader")) return refuse(kFamily, "loader selection applies only to 2.0/3.0 executable output");
  const std::vector<OptionEntry> rest = entries_without_key(entries, "compression");
  auto r = parse_bytekiller_options(rest);
  if (!r) return r;
  for (const OptionEntry& e : entries) {
    if (e.key != "compression") continue;
    if (e.value == "max") {
      r->compression = BytekillerCompression::max;
    } else if (e.value == "min") {
      r->compression = BytekillerCompression::min;
    } else if (e.value == "test") {
      r->compression = BytekillerCompression::test;
    } else {
      return refuse(kFamily, "compression must be max, min or test");
    }
  }
  return r;
}

PackResult<CompressOptions> parse_compress_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "compress";
  const ModeRule mode{kDataDat, kPrgExe, "supported modes are 'data' and 'prg'"};
  CompressOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "max-bits" || e.key == "bits") {
      const auto n = read_decimal(e.value, 255);
      if (!n) return refuse(kFamily, "max-bits must be an integer (9..16)");
      if (*n < 9 || *n > 16) return refuse(kFamily, "max-bits must be between 9 and 16");
      r.max_bits = static_cast<std::uint8_t>(*n);
    } else {
      return refuse(kFamily, "unknown option key");
    }
  }
  return r;
}

PackResult<DbugOptions> parse_dbug_options(OptionEntries entries) { return parse_mode_family<DbugOptions>(kDbug, entries); }
PackResult<GollumOptions> parse_gollum_options(OptionEntries entries) {
  return parse_mode_family<GollumOptions>(kGollum, entries);
}
PackResult<DekOptions> parse_dek_options(OptionEntries entries) { return parse_mode_family<DekOptions>(kDek, entries); }
PackResult<EscapeOptions> parse_escape_options(OptionEntries entries) {
  return parse_depth_family<EscapeOptions>("escape", entries);
}
PackResult<ExomizerOptions> parse_exomizer_options(OptionEntries entries) {
  return parse_level_family<ExomizerOptions>(kExomizer, entries);
}
PackResult<FtlpOptions> parse_ftlp_options(OptionEntries entries) { return parse_level_family<FtlpOptions>(kFtlp, entries); }
PackResult<DeltaOptions> parse_delta_options(OptionEntries entries) {
  return parse_level_family<DeltaOptions>(kDelta, entries);
}

PackResult<FourpakOptions> parse_fourpak_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "fourpak";
  const ModeRule mode{kDataDat, kPrgExe, "supported modes are 'data' and 'prg'"};
  FourpakOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "original") {
      if (e.value == "true" || e.value == "1") {
        r.original = true;
      } else if (e.value == "false" || e.value == "0") {
        r.original = false;
      } else {
        return refuse(kFamily, "original must be true or false");
      }
    } else {
      return refuse(kFamily, "unknown option key");
    }
  }
  return r;
}

PackResult<GodpackOptions> parse_godpack_options(OptionEntries entries) {
  return parse_mode_family<GodpackOptions>(kGodpack, entries);
}
PackResult<HappyOptions> parse_happy_options(OptionEntries entries) {
  return parse_mode_family<HappyOptions>(kHappy, entries);
}

PackResult<IceOptions> parse_ice_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "ice";
  const ModeRule mode{kDataDat, kPrgExe, "mode must be data or prg"};
  IceOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "picture" || e.key == "relocate") {
      const auto b = read_bool(e.value);
      if (!b) return refuse(kFamily, fill("{} must be true/false", e.key));
      (e.key == "picture" ? r.picture : r.relocate) = *b;
    } else {
      return refuse(kFamily,
                    fill("unknown option {}; valid keys: loader, mode, picture, relocate", debug_quote(e.key)));
    }
  }
  if (r.picture && r.mode == PackMode::prg) return refuse(kFamily, "picture_mode is only valid for data mode");
  if (r.mode == PackMode::data && any_key(entries, "loader")) return refuse(kFamily, "loader is only valid for prg mode");
  return r;
}

PackResult<IdragonV3Options> parse_idragon_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "idragon";
  IdragonV3Options r{};
  std::optional<std::uint16_t> colour = r.flash_colour;
  IdragonFlashTarget target = r.flash_target;
  bool colour_given = false;
  bool target_given = false;
  auto enable_message = [&r] {
    if (!r.message) r.message_lines = {};
    r.message = true;
  };
  for (const OptionEntry& e : entries) {
    const std::string_view v = e.value;
    bool ok = true;
    if (e.key == "mode") {
      ok = v == "prg" || v == "data";
      if (ok) r.mode = v == "prg" ? PackMode::prg : PackMode::data;
    } else if (e.key == "speed") {
      ok = v == "slow" || v == "mid" || v == "fast";
      if (ok) r.speed = v == "slow" ? IdragonSpeed::slow : v == "mid" ? IdragonSpeed::mid : IdragonSpeed::fast;
    } else if (e.key == "multipart") {
      ok = v == "true" || v == "false";
      if (ok) r.multipart = v == "true";
    } else if (e.key == "flash") {
      constexpr std::pair<std::string_view, IdragonFlash> kOps[] = {
          {"off", IdragonFlash::off}, {"move", IdragonFlash::move}, {"eor", IdragonFlash::eor},
          {"or", IdragonFlash::or_},  {"not", IdragonFlash::not_},  {"and", IdragonFlash::and_}};
      const auto* it = std::find_if(std::begin(kOps), std::end(kOps), [&](const auto& op) { return op.first == v; });
      ok = it != std::end(kOps);
      if (ok) r.flash = it->second;
    } else if (e.key == "flash-color") {
      const auto digit = [](char c) { return c >= '0' && c <= '7'; };
      if (v == "none") {
        colour.reset();
        colour_given = true;
      } else if (v.size() == 3 && digit(v[0]) && digit(v[1]) && digit(v[2])) {
        colour = static_cast<std::uint16_t>(((v[0] - '0') << 8) | ((v[1] - '0') << 4) | (v[2] - '0'));
        colour_given = v != "444";
      } else {
        ok = false;
      }
    } else if (e.key == "flash-target") {
      ok = v == "text" || v == "background";
      if (ok) {
        target = v == "text" ? IdragonFlashTarget::text : IdragonFlashTarget::background;
        target_given = v == "text";
      }
    } else if (e.key == "message") {
      ok = v == "true" || v == "false";
      if (v == "true") enable_message();
      if (v == "false") {
        r.message = false;
        r.message_lines = {};
      }
    } else if (e.key.size() == 8 && e.key.starts_with("message") && e.key[7] >= '1' && e.key[7] <= '4') {
      ok = is_printable_ascii(v, 36);
      if (ok && !(v.empty() && !r.message)) {
        enable_message();
        r.message_lines[static_cast<std::size_t>(e.key[7] - '1')] = std::string(v);
      }
    } else {
      ok = false;
    }
    if (!ok) {
      return refuse(kFamily, fmt::format("unsupported V3.0 option {}={}; use the declared executable presentation, "
                                         "mode or speed options",
                                         e.key, e.value));
    }
  }
  if (r.flash == IdragonFlash::off && (colour_given || target_given)) {
    return refuse(kFamily, "flash colour/target requires an enabled flash operation");
  }
  if (r.flash != IdragonFlash::off) {
    r.flash_colour = colour;
    r.flash_target = target;
  }
  if (r.mode == PackMode::data && (r.flash != IdragonFlash::off || r.multipart || r.message)) {
    return refuse(kFamily, "multipart, flash and message require mode=prg");
  }
  return r;
}

PackResult<ImploderOptions> parse_imploder_options(OptionEntries entries) {
  return parse_mode_family<ImploderOptions>(kImploder, entries);
}
PackResult<MbpackOptions> parse_mbpack_options(OptionEntries entries) {
  return parse_mode_family<MbpackOptions>(kMbpack, entries);
}

namespace {

// Method names are read without regard to letter case.
std::optional<JamMethod> read_jam_method(std::string_view v) {
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower == "lzh") return JamMethod::Lzh;
  if (lower == "lzw") return JamMethod::Lzw;
  if (lower == "v2" || lower == "lsd") return JamMethod::V2;
  if (lower == "autm" || lower == "automation") return JamMethod::Autm;
  if (lower == "ice") return JamMethod::Ice;
  return std::nullopt;
}

// The method entries of any JAM version; without one, V2 for 2.1, 2.3 and
// 2.4 and Lzh for the others.
PackResult<JamMethod> jam_method_option(std::string_view version_id, OptionEntries method_entries) {
  std::optional<JamMethod> method;
  for (const OptionEntry& e : method_entries) {
    if (e.key != "method") return refuse("jam", fill("unknown option {}; valid keys: method", debug_quote(e.key)));
    method = read_jam_method(e.value);
    if (!method) return refuse("jam", "method must be lzh, lzw, v2, autm, or ice");
  }
  if (method) return *method;
  constexpr std::string_view kV2Versions[] = {"2_1", "2.1", "2_3", "2.3", "2_4", "2.4"};
  return one_of(kV2Versions, version_id) ? JamMethod::V2 : JamMethod::Lzh;
}

// The keys JAM 2.1, 3.0 and 4.0 share; false for a key or value it does not
// take. "method" was read before.
template <class Record>
bool jam_common_key(Record& r, const OptionEntry& e) {
  if (e.key == "method") return true;
  if (e.key == "mode") {
    if (one_of(kPrgExeExecutable, e.value)) {
      r.mode = PackMode::prg;
    } else if (e.value == "data") {
      r.mode = PackMode::data;
    } else {
      return false;
    }
    return true;
  }
  if (e.key == "flash" || e.key == "heading") {
    bool& field = e.key == "flash" ? r.flash : r.heading;
    if (e.value == "true") {
      field = true;
    } else if (e.value == "false") {
      field = false;
    } else {
      return false;
    }
    return true;
  }
  return false;
}

bool flash_or_heading(OptionEntries entries) { return any_key(entries, "flash") || any_key(entries, "heading"); }

}  // namespace

PackResult<JamOptions> parse_jam_method_options(OptionEntries entries, std::string_view version_id) {
  auto method = jam_method_option(version_id, entries);
  if (!method) return std::unexpected(std::move(method.error()));
  return JamOptions{*method};
}

PackResult<JamV21Options> parse_jam_v21_options(OptionEntries entries) {
  constexpr std::string_view kUsage = "use mode=data/prg, method=v2, speed=slow/fast and prg-only flash/heading=true/false";
  const std::vector<OptionEntry> methods = collect_method_options(entries);
  auto method = jam_method_option("2_1", methods);
  if (!method) return std::unexpected(std::move(method.error()));
  JamV21Options r{};
  r.method = *method;
  for (const OptionEntry& e : entries) {
    if (e.key == "speed" && (e.value == "slow" || e.value == "fast")) {
      r.fast = e.value == "fast";
    } else if (!jam_common_key(r, e)) {
      return refuse("jam", std::string(kUsage));
    }
  }
  if (r.mode == PackMode::data && flash_or_heading(entries)) return refuse("jam", std::string(kUsage));
  return r;
}

PackResult<JamV30Options> parse_jam_v30_options(OptionEntries entries) {
  constexpr std::string_view kUsage = "use method=lzh/v2, mode=data/prg and prg-only flash/heading=true/false";
  const std::vector<OptionEntry> methods = collect_method_options(entries);
  auto method = jam_method_option("3_0", methods);
  if (!method) return std::unexpected(std::move(method.error()));
  JamV30Options r{};
  r.method = *method;
  for (const OptionEntry& e : entries) {
    if (!jam_common_key(r, e)) return refuse("jam@3_0", std::string(kUsage));
  }
  if (r.mode == PackMode::data && flash_or_heading(entries)) return refuse("jam@3_0", std::string(kUsage));
  return r;
}

PackResult<JamV40Options> parse_jam_options(OptionEntries entries) {
  constexpr std::string_view kUsage =
      "use method=lzh/lzw/v2/ice, mode=data/prg, prg-only flash/heading=true/false and window=max or a valid V2/ICE "
      "setting";
  const std::vector<OptionEntry> methods = collect_method_options(entries);
  auto method = jam_method_option("4_0", methods);
  if (!method) return std::unexpected(std::move(method.error()));
  JamV40Options r{};
  r.method = *method;
  for (const OptionEntry& e : entries) {
    if (e.key == "window") {
      if (e.value == "max") {
        r.window.reset();
        continue;
      }
      const auto n = read_decimal(e.value, std::numeric_limits<std::uint64_t>::max());
      if (!n) return refuse("jam@4_0", std::string(kUsage));
      r.window = *n;
    } else if (!jam_common_key(r, e)) {
      return refuse("jam@4_0", std::string(kUsage));
    }
  }
  if (r.mode == PackMode::data && flash_or_heading(entries)) return refuse("jam@4_0", std::string(kUsage));
  if (auto w = check_jam_window(r.method, r.window); !w) return std::unexpected(std::move(w.error()));
  return r;
}

PackResult<JekOptions> parse_jek_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "jek";
  const ModeRule mode{kDataDat, kPrgExec, "unknown mode '{}' (expected data or prg)"};
  JekOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else {
      return refuse(kFamily, fill("unknown option '{}'", e.key));
    }
  }
  return r;
}

PackResult<LhaOptions> parse_lha_options(OptionEntries entries) {
  // Other keys never reach here through the version's key check; called
  // directly, they are passed over.
  LhaOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "method") r.method = e.value;
    if (e.key == "name") r.name = e.value;
  }
  return r;
}

PackResult<LpackerOptions> parse_lpacker_options(OptionEntries entries) {
  return parse_level_family<LpackerOptions>(kLpacker, entries);
}
PackResult<McapackOptions> parse_mcapack_options(OptionEntries entries) {
  return parse_mode_family<McapackOptions>(kMcapack, entries);
}

PackResult<SentryOptions> parse_sentry_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "sentry";
  const ModeRule mode{kDataDat, kPrgExeExecutable, "mode must be data or prg"};
  SentryOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else {
      return refuse(kFamily, fill("unknown option {}; valid keys: mode, loader", debug_quote(e.key)));
    }
  }
  // A loader named with data mode is kept: only the program packer reads it.
  return r;
}

PackResult<MultipakOptions> parse_multipak_options(OptionEntries entries) {
  return parse_mode_family<MultipakOptions>(kMultipak, entries);
}
PackResult<NrvOptions> parse_nrv_options(OptionEntries entries) { return parse_level_family<NrvOptions>(kNrv, entries); }
PackResult<Pack2Options> parse_pack2_options(OptionEntries entries) {
  return parse_mode_family<Pack2Options>(kPack2, entries);
}
PackResult<PmcOptions> parse_pmc_options(OptionEntries entries) { return parse_mode_family<PmcOptions>(kPmc, entries); }
PackResult<RncOptions> parse_rnc_options(OptionEntries entries) { return parse_mode_family<RncOptions>(kRnc, entries); }
PackResult<PovOptions> parse_pov_options(OptionEntries entries) { return parse_depth_family<PovOptions>("pov", entries); }

PackResult<PucrunchOptions> parse_pucrunch_options(OptionEntries entries) {
  return parse_level_family<PucrunchOptions>(kPucrunch, entries,
                                             [](PucrunchOptions& r, const OptionEntry& e) -> PackResult<bool> {
                                               if (e.key != "rle") return false;
                                               const auto b = read_bool(e.value);
                                               if (!b) {
                                                 return refuse("pucrunch", fill("invalid rle value '{}', expected "
                                                                                "true/false",
                                                                                e.value));
                                               }
                                               r.rle = *b;
                                               return true;
                                             });
}

PackResult<QpacOptions> parse_qpac_options(OptionEntries entries) { return parse_level_family<QpacOptions>(kQpac, entries); }

PackResult<ShrinklerOptions> parse_shrinkler_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "shrinkler";
  const ModeRule mode{kDataDat, kPrgExeExecutable, kModeMustBe};
  ShrinklerOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "preset") {
      if (e.value == "fast" || e.value == "1") {
        r.preset = ShrinklerPreset::fast;
      } else if (e.value == "normal" || e.value == "default" || e.value == "5") {
        r.preset = ShrinklerPreset::normal;
      } else if (e.value == "extreme" || e.value == "9") {
        r.preset = ShrinklerPreset::extreme;
      } else {
        return refuse(kFamily, fill("expected 'fast', 'normal', or 'extreme', got '{}'", e.value));
      }
    } else {
      return refuse(kFamily, fill("unknown option key '{}'", e.key));
    }
  }
  return r;
}

PackResult<SpeedpakOptions> parse_speedpak_options(OptionEntries entries) {
  return parse_mode_family<SpeedpakOptions>(kSpeedpak, entries);
}
PackResult<UpackOptions> parse_upack_options(OptionEntries entries) {
  return parse_mode_family<UpackOptions>(kUpack, entries);
}
PackResult<StcrunchOptions> parse_stcrunch_options(OptionEntries entries) {
  return parse_depth_family<StcrunchOptions>("stcrunch", entries);
}

PackResult<StonecrackerOptions> parse_stonecracker_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "stonecracker";
  const ModeRule mode{kData, kPrg, kOnlyDataPrg};
  struct Spelling {
    std::string_view text;
    StonecrackerTarget target;
  };
  constexpr Spelling kVersions[] = {
      {"s404", StonecrackerTarget::s404}, {"4_04", StonecrackerTarget::s404}, {"4.04", StonecrackerTarget::s404},
      {"s410", StonecrackerTarget::s410}, {"4_10", StonecrackerTarget::s410}, {"s300", StonecrackerTarget::s300},
      {"3_00", StonecrackerTarget::s300}, {"3.00", StonecrackerTarget::s300}, {"s299", StonecrackerTarget::s299},
      {"2_99", StonecrackerTarget::s299}};
  StonecrackerOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "version") {
      const auto* it = std::find_if(std::begin(kVersions), std::end(kVersions),
                                    [&](const Spelling& s) { return s.text == e.value; });
      if (it == std::end(kVersions)) {
        return refuse(kFamily, fill("unknown stonecracker version '{}', expected s404 or s300", e.value));
      }
      r.version = it->target;
    } else {
      return refuse(kFamily, fill("unknown option '{}' for stonecracker", e.key));
    }
  }
  return r;
}

PackResult<PompeyOptions> parse_pompey_options(OptionEntries entries) {
  return parse_mode_family<PompeyOptions>(kPompey, entries);
}

PackResult<TurboOptions> parse_turbo_options(OptionEntries entries) {
  return parse_mode_family<TurboOptions>(kTurbo, entries);
}

PackResult<UpxOptions> parse_upx_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "upx";
  const ModeRule mode{kData, kPrg, "unknown mode '{}', expected 'data' or 'prg'"};
  const LevelRule level{1, 10, "expected integer level 1..10, got '{}'", "level must be 1..10, got {}"};
  UpxOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "method") {
      if (e.value == "nrv2b") {
        r.method = UpxMethod::nrv2b;
      } else if (e.value == "nrv2d") {
        r.method = UpxMethod::nrv2d;
      } else if (e.value == "nrv2e") {
        r.method = UpxMethod::nrv2e;
      } else {
        return refuse(kFamily, fill("unknown method '{}', expected 'nrv2b', 'nrv2d', or 'nrv2e'", e.value));
      }
    } else if (e.key == "level") {
      auto n = read_level(kFamily, level, e.value);
      if (!n) return std::unexpected(std::move(n.error()));
      r.level = *n;
    } else {
      return refuse(kFamily, fill("unknown option key '{}'", e.key));
    }
  }
  return r;
}

PackResult<ZuulOptions> parse_zuul_options(OptionEntries entries) { return parse_mode_family<ZuulOptions>(kZuul, entries); }
PackResult<SuperpackerOptions> parse_superpacker_options(OptionEntries entries) {
  return parse_mode_family<SuperpackerOptions>(kSuperpacker, entries);
}
PackResult<Zx0Options> parse_zx0_options(OptionEntries entries) { return parse_level_family<Zx0Options>(kZx0, entries); }
PackResult<Zx7Options> parse_zx7_options(OptionEntries entries) { return parse_level_family<Zx7Options>(kZx7, entries); }
PackResult<UpkrOptions> parse_upkr_options(OptionEntries entries) {
  return parse_level_family<UpkrOptions>(kUpkr, entries);
}

PackResult<LsdOptions> parse_lsd_options(OptionEntries entries) { return parse_mode_family<LsdOptions>(kLsd, entries); }
PackResult<MpackOptions> parse_mpack_options(OptionEntries entries) {
  return parse_mode_family<MpackOptions>(kMpack, entries);
}
PackResult<BapackOptions> parse_bapack_options(OptionEntries entries) {
  return parse_mode_family<BapackOptions>(kBapack, entries);
}
PackResult<ThunderOptions> parse_thunder_options(OptionEntries entries) {
  return parse_mode_family<ThunderOptions>(kThunder, entries);
}
PackResult<FastcrunchOptions> parse_fastcrunch_options(OptionEntries entries) {
  return parse_mode_family<FastcrunchOptions>(kFastcrunch, entries);
}
PackResult<AbspackOptions> parse_abspack_options(OptionEntries entries) {
  return parse_mode_family<AbspackOptions>(kAbspack, entries);
}
PackResult<DcsquishOptions> parse_dcsquish_options(OptionEntries entries) {
  return parse_mode_family<DcsquishOptions>(kDcsquish, entries);
}

PackResult<PowerPackerOptions> parse_powerpacker_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "powerpacker";
  const ModeRule mode{kDataDat, kPrg, "supported modes are 'data', 'prg'"};
  PowerPackerOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "eff") {
      // The table is taken only whole: anything but four pieces leaves it
      // alone, and a piece that is no number keeps its old value.
      const std::vector<std::string_view> pieces = split_at_commas(e.value);
      if (pieces.size() != r.efficiency.size()) continue;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (const auto n = read_decimal(trim_white_space(pieces[i]), 255)) r.efficiency[i] = static_cast<std::uint8_t>(*n);
      }
    } else {
      return refuse(kFamily, fill("unknown option '{}'", e.key));
    }
  }
  return r;
}

PackResult<Lz4Options> parse_lz4_options(OptionEntries entries) { return parse_level_family<Lz4Options>(kLz4, entries); }
PackResult<DoynamiteOptions> parse_doynamite_options(OptionEntries entries) {
  return parse_level_family<DoynamiteOptions>(kDoynamite, entries);
}
PackResult<LzsaOptions> parse_lzsa_options(OptionEntries entries) {
  return parse_level_family<LzsaOptions>(kLzsa, entries);
}
PackResult<CrankerOptions> parse_cranker_options(OptionEntries entries) {
  return parse_level_family<CrankerOptions>(kCranker, entries);
}
PackResult<PampukOptions> parse_pampuk_options(OptionEntries entries) {
  return parse_level_family<PampukOptions>(kPampuk, entries);
}
PackResult<IdragonOptions> parse_idragon_v10_options(OptionEntries entries) {
  return parse_level_family<IdragonOptions>(kIdragonV10, entries);
}
PackResult<St1Options> parse_st1_options(OptionEntries entries) {
  // The shared walk needs a mode to write; ST1 keeps only the level.
  struct Walk {
    PackMode mode = PackMode::data;
    std::uint8_t level = St1Options{}.level;
  };
  auto r = parse_level_family<Walk>(kSt1, entries);
  if (!r) return std::unexpected(std::move(r.error()));
  return St1Options{r->level};
}

PackResult<FireOptions> parse_fire_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "fire";
  FireOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, kDataOrPrg, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "offset") {
      // "$2500", "0x2500" and " 2500" all name the window; stacked
      // prefixes are taken as one.
      std::string_view v = trim_white_space(e.value);
      while (v.starts_with('$')) v.remove_prefix(1);
      while (v.starts_with("0x")) v.remove_prefix(2);
      while (v.starts_with("0X")) v.remove_prefix(2);
      const auto n = read_hex(v, std::numeric_limits<std::uint32_t>::max());
      if (!n) return refuse(kFamily, fill("invalid hex offset {}", debug_quote(e.value)));
      if (*n < 5 || *n > 0xFFFF) {
        return refuse(kFamily, fmt::format("offset {} (${:04X}) out of range (0005..FFFF)", debug_quote(e.value), *n));
      }
      r.offset = static_cast<std::uint32_t>(*n);
    } else if (e.key == "loader") {
      if (e.value == "current") {
        r.loader = FireLoader::current;
      } else if (e.value == "preceding") {
        r.loader = FireLoader::preceding;
      } else {
        return refuse(kFamily, "loader must be current or preceding");
      }
    } else {
      return refuse(kFamily, fill("unknown option {}; valid keys: mode, offset, loader", debug_quote(e.key)));
    }
  }
  if (r.loader == FireLoader::preceding && r.mode == PackMode::data) {
    return refuse(kFamily, "preceding loader requires mode=prg");
  }
  return r;
}

PackResult<AtomikOptions> parse_atomik_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "atomik";
  AtomikOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, kDataOrPrg, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "picture") {
      const auto b = read_bool(e.value);
      if (!b) return refuse(kFamily, "picture must be true/false");
      r.picture = *b;
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "picture_offsets") {
      // Splitting always gives at least one piece, so an empty value is an
      // empty entry rather than an empty list.
      std::vector<std::uint32_t> offsets;
      for (std::string_view piece : split_at_commas(e.value)) {
        piece = trim_white_space(piece);
        if (piece.empty()) return refuse(kFamily, "picture_offsets contains an empty entry");
        const auto n = read_u32_hex_or_decimal(piece);
        if (!n) {
          return refuse(kFamily,
                        fill("invalid picture offset {}; expected decimal or 0x hex u32", debug_quote(piece)));
        }
        offsets.push_back(*n);
      }
      r.picture_offsets = std::move(offsets);
    } else {
      return refuse(kFamily,
                    fill("unknown option {}; valid keys: mode, picture, picture_offsets, loader", debug_quote(e.key)));
    }
  }
  if (r.mode == PackMode::data && any_key(entries, "loader")) return refuse(kFamily, "loader is only valid for PRG mode");
  return r;
}

PackResult<bool> parse_option_bool(std::string_view key, std::string_view value) {
  const auto b = read_bool(value);
  if (!b) return refuse("speed3", fill("{} must be true/false", key));
  return *b;
}

PackResult<Speed3Options> parse_speed3_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "speed3";
  Speed3Options r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, kDataOrPrg, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "seq2" || e.key == "low_res_block") {
      auto b = parse_option_bool(e.key, e.value);
      if (!b) return std::unexpected(std::move(b.error()));
      (e.key == "seq2" ? r.seq2 : r.low_res_block) = *b;
    } else if (e.key == "flash") {
      std::string_view v = e.value;
      if (v.starts_with("0x")) {
        v.remove_prefix(2);
      } else if (v.starts_with('$')) {
        v.remove_prefix(1);
      }
      // Only the whole word is bounded: a digit 8 in a lower place passes.
      const auto n = read_hex(v, 0xFFFF);
      if (!n || *n > 0x777) {
        return refuse(kFamily, fill("flash must be an ST RGB triple 000..777 in hex, got {}", debug_quote(e.value)));
      }
      r.flash = static_cast<std::uint16_t>(*n);
    } else {
      // The list names "optimal", which the generic parser takes, and not
      // "flash", which this parser does take.
      return refuse(kFamily,
                    fill("unknown option {}; valid keys: mode, seq2, low_res_block, optimal", debug_quote(e.key)));
    }
  }
  return r;
}

PackResult<std::optional<std::uint32_t>> parse_metadata_number(std::string_view value) {
  if (value == "default") return std::optional<std::uint32_t>{};
  const auto n = read_u32_hex_or_decimal(value);
  if (!n) return refuse("pfx", "metadata number must fit an unsigned 32-bit word");
  return std::optional<std::uint32_t>(*n);
}

bool is_pfx_member_name(std::string_view name) {
  return is_printable_ascii(name, kPfxMemberNameMax);
}

PackResult<PfxOptions> parse_pfx_options(OptionEntries entries) {
  constexpr std::string_view kFamily = "pfx";
  const ModeRule mode{kDataDat, kPrgExec, kUnknownModeExpected};
  PfxOptions r{};
  for (const OptionEntry& e : entries) {
    if (e.key == "mode") {
      if (Fault fault = set_mode(r.mode, mode, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "name") {
      if (e.value == "default") {
        r.name.reset();
      } else if (e.value == "none") {
        r.name = std::string();
      } else if (is_pfx_member_name(e.value)) {
        r.name = e.value;
      } else {
        return refuse(kFamily, "name must contain at most 231 printable ASCII bytes");
      }
    } else if (e.key == "loader") {
      if (Fault fault = set_loader(r.loader, kFamily, e.value)) return std::unexpected(std::move(*fault));
    } else if (e.key == "original") {
      if (e.value == "1" || e.value == "true") {
        r.original = true;
      } else if (e.value == "0" || e.value == "false") {
        r.original = false;
      } else {
        return refuse(kFamily, "original must be true or false");
      }
    } else if (e.key == "timestamp") {
      auto n = parse_metadata_number(e.value);
      if (!n) return std::unexpected(std::move(n.error()));
      r.timestamp = *n;
    } else if (e.key == "attributes") {
      auto n = parse_metadata_number(e.value);
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n && **n > 0xFF) return refuse(kFamily, "attributes must fit one byte");
      r.attributes = n->has_value() ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(**n)) : std::nullopt;
    } else {
      return refuse(kFamily, fill("unknown option {}", e.key));
    }
  }
  if (r.original) {
    if (r.mode != PackMode::prg || r.loader != LoaderFlavour::historical) {
      return refuse(kFamily, "original framing requires mode=prg and loader=historical");
    }
  } else if (r.name || r.timestamp || r.attributes) {
    return refuse(kFamily, "member metadata controls require original=true");
  }
  return r;
}

}  // namespace vq::pack
