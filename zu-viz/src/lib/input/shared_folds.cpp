#include "input/shared_folds.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "input/tos_loader.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

constexpr std::size_t kMaxAsciiText = 512;
constexpr std::size_t kMaxWordsInRange = 32;

std::span<const std::uint8_t> bytes_from(const CodeImage& view, std::uint32_t a) {
  if (a < view.base) return {};
  const std::uint64_t offset = a - view.base;
  if (offset >= view.bytes.size()) return {};
  return view.bytes.subspan(static_cast<std::size_t>(offset));
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Sizes the entries (already filtered) by the next greater address.
std::vector<SizedSymbol> size_by_next_address(std::vector<SizedSymbol> entries,
                                              std::uint32_t limit) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SizedSymbol& a, const SizedSymbol& b) { return a.address < b.address; });
  std::vector<std::uint32_t> addresses;
  addresses.reserve(entries.size());
  for (const auto& entry : entries) {
    if (addresses.empty() || addresses.back() != entry.address) addresses.push_back(entry.address);
  }
  for (auto& entry : entries) {
    const auto next = std::upper_bound(addresses.begin(), addresses.end(), entry.address);
    const std::uint32_t end = next == addresses.end() ? limit : *next;
    entry.size = end > entry.address ? end - entry.address : 0;
  }
  return entries;
}

// The JSON reader's wording for an unexpected value.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& value,
                                                        std::uint64_t max,
                                                        std::string_view type_name) {
  if (value.is_number_unsigned() ||
      (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    const auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
  }
  if (value.is_number_integer()) {
    return std::unexpected(
        fmt::format("invalid value: integer `{}`, expected {}", value.dump(), type_name));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(value), type_name));
}

std::expected<Dispatch, std::string> read_trap(const nlohmann::json& value) {
  const nlohmann::json* vector = nullptr;
  const nlohmann::json* selector = nullptr;
  if (value.is_object()) {
    const auto v = value.find("vector");
    if (v == value.end()) return std::unexpected("missing field `vector`");
    const auto s = value.find("selector");
    if (s == value.end()) return std::unexpected("missing field `selector`");
    vector = &*v;
    selector = &*s;
  } else if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected(fmt::format(
          "invalid length {}, expected struct variant Dispatch::Trap with 2 elements",
          value.size()));
    }
    vector = &value[0];
    selector = &value[1];
  } else {
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct variant Dispatch::Trap", describe(value)));
  }
  const auto v = read_unsigned(*vector, 0xFF, "u8");
  if (!v) return std::unexpected(v.error());
  const auto s = read_unsigned(*selector, 0xFFFF, "u16");
  if (!s) return std::unexpected(s.error());
  return TrapDispatch{static_cast<std::uint8_t>(*v), static_cast<std::uint16_t>(*s)};
}

}  // namespace

std::optional<std::span<const std::uint8_t>> slice_at(const CodeImage& view, std::uint32_t a) {
  const auto bytes = bytes_from(view, a);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<std::uint32_t> pointer_at(std::span<const std::uint8_t> file,
                                        const TosProgram& program, std::uint32_t a) {
  if (a < program.text_start) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{kTosHeaderSize} + (a - program.text_start);
  if (offset > file.size()) return std::nullopt;
  const auto stored = vq::read_be32(file, static_cast<std::size_t>(offset));
  if (!stored) return std::nullopt;
  return *stored + program.text_start;
}

std::optional<std::uint16_t> word_at(const CodeImage& view, std::uint32_t a) {
  return vq::read_be16(bytes_from(view, a), 0);
}

std::optional<std::string> string_comment_at_address(const CodeImage& section, std::uint32_t a) {
  return string_comment_at(a, section.base, section.bytes);
}

std::optional<std::string> read_ascii_cstring_at(std::span<const std::uint8_t> image,
                                                 std::uint32_t base, std::uint32_t address) {
  if (address < base) return std::nullopt;
  const std::uint64_t offset = address - base;
  if (offset > image.size()) return std::nullopt;
  const auto rest = image.subspan(static_cast<std::size_t>(offset));
  const auto scanned = rest.first(std::min(rest.size(), kMaxAsciiText + 1));
  const auto nul = std::find(scanned.begin(), scanned.end(), std::uint8_t{0});
  if (nul == scanned.end()) return std::nullopt;
  if (std::any_of(scanned.begin(), nul, [](std::uint8_t b) { return b >= 0x80; })) {
    return std::nullopt;
  }
  return std::string(scanned.begin(), nul);
}

std::optional<std::string> cstring_at_address(const CodeImage& image, std::uint32_t a) {
  return read_ascii_cstring_at(image.bytes, image.base, a);
}

std::optional<std::string> label_string_at_address(const CodeImage& section,
                                                   std::uint32_t text_end,
                                                   const TextBoundary& boundary, std::uint32_t a) {
  return read_text_at(section.base, section.bytes, a, a < text_end, boundary);
}

std::optional<Vt52Sequence> vt52_at_address(const CodeImage& view, std::uint32_t a) {
  const auto bytes = bytes_from(view, a);
  if (bytes.empty()) return std::nullopt;
  return parse_vt52_sequences(bytes);
}

std::optional<std::string> label_name_at(const AddressNameMap& first,
                                         const AddressNameMap& symbols,
                                         const AddressNameMap& second, std::uint32_t a) {
  for (const AddressNameMap* map : {&first, &symbols, &second}) {
    if (const auto* name = address_in_map(*map, a)) return *name;
  }
  return std::nullopt;
}

std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view) {
  return [view](std::uint32_t start, std::uint32_t length) {
    return region_is_likely_code(view, start, length);
  };
}

std::vector<std::uint16_t> words_in_range(const CodeImage& view, std::uint32_t start,
                                          std::uint32_t end) {
  const std::uint64_t from = std::max(start, view.base);
  const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{view.base} + view.bytes.size());
  std::vector<std::uint16_t> words;
  for (std::uint64_t a = from; a + 2 <= to && words.size() < kMaxWordsInRange; a += 2) {
    words.push_back(*vq::read_be16(view.bytes, static_cast<std::size_t>(a - view.base)));
  }
  return words;
}

bool has_value_just_before(std::span<const std::uint32_t> sorted, std::uint32_t a) {
  const std::uint32_t from = a >= 3 ? a - 3 : 0;
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
  return it != sorted.end() && *it < a;
}

std::optional<std::size_t> zero_immediate_logic_len(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  if (bytes[0] != 0x00 && bytes[0] != 0x02 && bytes[0] != 0x0A) return std::nullopt;
  const std::uint8_t mode = bytes[1];
  if (mode < 0x08) {
    if (bytes[3] == 0) return 4;
  } else if (mode >= 0x40 && mode <= 0x47) {
    if (bytes[2] == 0 && bytes[3] == 0) return 4;
  } else if (mode >= 0x80 && mode <= 0x87) {
    if (bytes.size() >= 6 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0 && bytes[5] == 0) {
      return 6;
    }
  }
  return std::nullopt;
}

bool inside_instruction(const vq::m68k::DecodedInstruction& insn, std::uint32_t length,
                        std::uint32_t a) {
  return a > insn.address && a - insn.address < length;
}

bool has_non_hex_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  });
}

std::string_view trim_non_word_chars(std::string_view text) {
  const auto first = std::find_if(text.begin(), text.end(), is_word_char);
  if (first == text.end()) return {};
  const auto last = std::find_if(text.rbegin(), text.rend(), is_word_char).base();
  return text.substr(static_cast<std::size_t>(first - text.begin()),
                     static_cast<std::size_t>(last - first));
}

std::optional<std::string_view> label_of_listing_line(std::string_view line) {
  if (!line.empty() && (line.front() == '\t' || line.front() == ' ')) return std::nullopt;
  const std::string_view text = trim_white(line);
  if (text.empty() || text.front() == ';' || text.back() != ':') return std::nullopt;
  return text.substr(0, text.size() - 1);
}

std::vector<std::uint32_t> values_plus_base(std::span<const std::uint32_t> values,
                                            std::uint32_t base) {
  std::vector<std::uint32_t> out;
  out.reserve(values.size());
  for (const std::uint32_t v : values) out.push_back(v + base + 2);
  return out;
}

bool any_in_set(std::span<const std::uint32_t> values, const std::set<std::uint32_t>& set) {
  return std::any_of(values.begin(), values.end(),
                     [&](std::uint32_t v) { return set.contains(v); });
}

void insert_all(std::span<const std::uint32_t> values, std::unordered_set<std::uint32_t>& set) {
  set.insert(values.begin(), values.end());
}

std::vector<std::string> extension_label_names(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> slots) {
  std::vector<std::string> names;
  names.reserve(slots.size());
  for (const auto& slot : slots) names.push_back(fmt::format("EXT_{}", slot.first));
  return names;
}

std::vector<SizedSymbol> sized_label_entries(std::span<const LabelRecord> labels,
                                             std::uint32_t limit) {
  std::vector<SizedSymbol> kept;
  for (const auto& label : labels) {
    if (label.skip || label.address >= limit || is_reserved_label_name(label.name)) continue;
    kept.push_back(SizedSymbol{label.name, std::nullopt, label.address, 0});
  }
  return size_by_next_address(std::move(kept), limit);
}

std::vector<SizedSymbol> sized_symbol_entries(std::span<const ProgramSymbol> symbols,
                                              std::uint32_t limit, const NameSet& names) {
  std::vector<SizedSymbol> kept;
  for (const auto& symbol : symbols) {
    if (!is_listed_symbol_label(symbol, limit, names)) continue;
    kept.push_back(SizedSymbol{symbol.name, std::nullopt, symbol.value, 0});
  }
  return size_by_next_address(std::move(kept), limit);
}

std::vector<SizedSymbol> sized_entries_by_name(
    std::span<const LabelEntry> records,
    const std::unordered_map<std::string, std::vector<std::uint32_t>>& addresses_by_name) {
  std::vector<SizedSymbol> sized;
  sized.reserve(records.size());
  for (const auto& [name, value] : records) {
    std::uint32_t size = 0;
    if (const auto it = addresses_by_name.find(name); it != addresses_by_name.end()) {
      const auto next = std::upper_bound(it->second.begin(), it->second.end(), value);
      if (next != it->second.end()) size = *next - value;
    }
    sized.push_back(SizedSymbol{name, std::nullopt, value, size});
  }
  return sized;
}

std::vector<LabelEntry> named_addresses_unlisted(std::vector<LabelEntry> pairs,
                                                 const NameSet& first, const NameSet& second) {
  std::erase_if(pairs, [&](const LabelEntry& pair) {
    return first.contains(pair.first) || second.contains(pair.first);
  });
  return pairs;
}

std::vector<CycleEntry> program_report_rows(std::vector<FunctionDetail> details) {
  std::vector<CycleEntry> rows;
  rows.reserve(details.size());
  for (auto& detail : details) {
    rows.push_back(CycleEntry{detail.address, std::move(detail.name), detail.static_cycles_m68000});
  }
  return rows;
}

std::optional<ExtensionFingerprint> next_extension_fingerprint(const nlohmann::json& rows,
                                                               std::size_t& cursor) {
  if (!rows.is_array()) return std::nullopt;
  while (cursor < rows.size()) {
    if (auto fingerprint = parse_extension_fingerprint(rows[cursor++])) return fingerprint;
  }
  return std::nullopt;
}

std::string_view gfa_evidence_name(GfaEvidence evidence) {
  switch (evidence) {
    case GfaEvidence::Magic:
      return "Magic";
    case GfaEvidence::KnownRoutine:
      return "KnownRoutine";
    case GfaEvidence::Dispatches:
      return "Dispatches";
    case GfaEvidence::Signatures:
      break;
  }
  return "Signatures";
}

std::string gfa_runtime_finding(GfaEvidence evidence) {
  return fmt::format("GFA-BASIC runtime ({})", gfa_evidence_name(evidence));
}

std::expected<Dispatch, std::string> read_dispatch(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected adjacently tagged enum Dispatch", describe(value)));
  }
  // The object's members are looked up by key, so a "value" written before
  // "kind" is read just the same; other keys are not looked at.
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected("missing field `kind`");
  if (!kind->is_string()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected variant identifier", describe(*kind)));
  }
  const auto& name = kind->get_ref<const std::string&>();
  if (name != "token" && name != "trap") {
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected `token` or `trap`", name));
  }
  const auto content = value.find("value");
  if (content == value.end()) return std::unexpected("missing field `value`");
  if (name == "trap") return read_trap(*content);
  const auto token = read_unsigned(*content, 0xFF, "u8");
  if (!token) return std::unexpected(token.error());
  return TokenDispatch{static_cast<std::uint8_t>(*token)};
}

std::expected<Dispatch, std::string> parse_dispatch(std::string_view json_text) {
  const auto value = nlohmann::json::parse(json_text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("the text is not valid JSON");
  return read_dispatch(value);
}

std::expected<std::optional<std::string>, std::string> read_optional_text(
    const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
  return std::unexpected(
      fmt::format("invalid type: {}, expected a string or null", describe(value)));
}

}  // namespace zuviz
