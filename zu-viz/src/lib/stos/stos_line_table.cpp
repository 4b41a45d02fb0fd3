#include "stos/stos_line_table.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_layout.hpp"
#include "stos/stos_operands.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::uint16_t kTableEnd = 0xFFFF;
constexpr std::size_t kRecordSize = 6;
constexpr std::size_t kScanMinimum = 2;
constexpr std::size_t kLayoutMinimum = 1;
constexpr std::size_t kErrorHandlerIndex = 158;
constexpr std::size_t kRelocTableIndex = 150;
constexpr std::size_t kExtensionIndex = 194;

std::uint16_t word(std::span<const std::uint8_t> text, std::uint64_t at) {
  return vq::read_be16(text, static_cast<std::size_t>(at)).value_or(0);
}

std::uint32_t long_at(std::span<const std::uint8_t> text, std::uint64_t at) {
  return vq::read_be32(text, static_cast<std::size_t>(at)).value_or(0);
}

bool has_layout_marker(std::span<const std::uint8_t> text) {
  return text.size() >= kStosLayoutMarkerIndex + 2 && text[kStosLayoutMarkerIndex] == 0xFF &&
         text[kStosLayoutMarkerIndex + 1] == 0x00;
}

// An offset that can name code in the text.
bool usable_offset(std::uint64_t offset, std::size_t length) {
  return offset != 0 && offset % 2 == 0 && offset + 4 <= length;
}

// A record at `at` that could stand on its own: inside the text, a line
// number other than 0 and $FFFF, an even offset inside the text.
bool record_fits(std::span<const std::uint8_t> text, std::uint64_t at) {
  if (at + 5 >= text.size()) return false;
  const std::uint16_t line = word(text, at);
  const std::uint32_t offset = long_at(text, at + 2);
  return line != 0 && line != kTableEnd && offset % 2 == 0 && std::uint64_t{offset} + 4 <= text.size();
}

// A record at `at` that may follow the one at `previous`: rising line
// numbers, offsets that do not fall.
bool follows(std::span<const std::uint8_t> text, std::uint64_t previous, std::uint64_t at) {
  return record_fits(text, at) && word(text, at) > word(text, previous) &&
         long_at(text, at + 2) >= long_at(text, previous + 2);
}

bool ends_table(std::span<const std::uint8_t> text, std::uint64_t at) {
  return at + 1 < text.size() && word(text, at) == kTableEnd;
}

// The number of records of the table that starts at every even index (0 for
// none), each from its successor's: one backward pass.
std::vector<std::uint32_t> chain_lengths(std::span<const std::uint8_t> text) {
  const std::size_t starts = (text.size() + 1) / 2;
  std::vector<std::uint32_t> counts(starts, 0);
  for (std::size_t i = starts; i-- > 0;) {
    const std::uint64_t at = 2 * std::uint64_t{i};
    if (!record_fits(text, at)) continue;
    const std::uint64_t next = at + kRecordSize;
    if (ends_table(text, next)) {
      counts[i] = 1;
    } else if (next / 2 < starts && counts[next / 2] != 0 && follows(text, at, next)) {
      counts[i] = counts[next / 2] + 1;
    }
  }
  return counts;
}

std::optional<std::vector<StosLineRecord>> scan_line_table(std::span<const std::uint8_t> text) {
  const std::vector<std::uint32_t> counts = chain_lengths(text);
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] >= kScanMinimum && (!best || counts[i] >= counts[*best])) best = i;
  }
  if (!best) return std::nullopt;
  return read_stos_line_records(text, 2 * std::uint64_t{*best}, kScanMinimum);
}

void add_jump_targets_by_pattern(std::span<const std::uint8_t> text, std::vector<std::uint32_t>& out) {
  for (std::uint64_t p = 0; p + 6 <= text.size(); p += 2) {
    if (text[p] != 0x4E || (text[p + 1] != 0xB9 && text[p + 1] != 0xF9)) continue;
    const std::uint32_t v = long_at(text, p + 2);
    if (usable_offset(v, text.size()) && word(text, v) == 0) out.push_back(v);
  }
}

void add_jump_targets_by_relocation(std::span<const std::uint8_t> text, std::uint64_t stream,
                                    std::vector<std::uint32_t>& out) {
  for (const StosRelocation& r : read_stos_relocation_stream(text, stream)) {
    const std::uint64_t p = r.position;
    if (r.variable || p < 2 || p + 4 > text.size()) continue;
    if (text[p - 2] != 0x4E || (text[p - 1] != 0xB9 && text[p - 1] != 0xF9)) continue;
    const std::uint32_t v = long_at(text, p);
    if (usable_offset(v, text.size())) out.push_back(v);
  }
}

}  // namespace

std::optional<std::vector<StosLineRecord>> read_stos_line_records(std::span<const std::uint8_t> text,
                                                                  std::uint64_t start, std::size_t minimum) {
  if (!record_fits(text, start)) return std::nullopt;
  std::vector<StosLineRecord> records;
  for (std::uint64_t at = start;; at += kRecordSize) {
    records.push_back({word(text, at), long_at(text, at + 2)});
    const std::uint64_t next = at + kRecordSize;
    if (next + 1 >= text.size()) return std::nullopt;
    if (word(text, next) == kTableEnd) {
      if (records.size() < minimum) return std::nullopt;
      return records;
    }
    if (!follows(text, at, next)) return std::nullopt;
  }
}

std::optional<std::vector<StosLineRecord>> parse_stos_line_table(std::span<const std::uint8_t> text) {
  if (const auto layout = parse_stos_banks(text); layout && layout->line_table_offset != 0) {
    if (auto table = read_stos_line_records(text, std::uint64_t{layout->line_table_offset} + 2, kLayoutMinimum)) {
      return table;
    }
  }
  return scan_line_table(text);
}

std::vector<StosRelocation> read_stos_relocation_stream(std::span<const std::uint8_t> text,
                                                        std::uint64_t start) {
  std::vector<StosRelocation> entries;
  std::uint64_t position = 2;
  for (std::uint64_t i = start; i < text.size(); ++i) {
    const std::uint8_t b = text[i];
    if (b == 0x00) break;
    if (b == 0x01) {
      position += 126;
      continue;
    }
    position += b & 0x7F;
    if ((b & 0x80) == 0) {
      entries.push_back({position, false, 0});
      continue;
    }
    if (i + 1 >= text.size()) break;
    entries.push_back({position, true, text[++i]});
  }
  return entries;
}

std::vector<std::uint32_t> collect_stos_line_offsets(std::span<const std::uint8_t> text) {
  std::vector<std::uint32_t> offsets;
  if (const auto table = parse_stos_line_table(text)) {
    for (const StosLineRecord& r : *table) offsets.push_back(r.offset);
  }
  if (text.size() >= 548 && has_layout_marker(text)) {
    const std::uint32_t handler = long_at(text, kErrorHandlerIndex);
    if (usable_offset(handler, text.size())) offsets.push_back(handler);
    for (std::size_t k = 0; k < kStosExtensionSlots; ++k) {
      const std::uint32_t start = long_at(text, kExtensionIndex + 4 * k);
      if (usable_offset(start, text.size())) offsets.push_back(start);
    }
    const std::uint32_t reloc = long_at(text, kRelocTableIndex);
    if (reloc != 0 && std::uint64_t{reloc} + 2 < text.size()) {
      add_jump_targets_by_relocation(text, std::uint64_t{reloc} + 2, offsets);
    } else {
      add_jump_targets_by_pattern(text, offsets);
    }
  } else if (text.size() >= 6) {
    add_jump_targets_by_pattern(text, offsets);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

StosComments stos_line_comments(std::span<const std::uint8_t> text, std::uint32_t base) {
  StosComments comments;
  const auto table = parse_stos_line_table(text);
  if (!table) return comments;
  std::map<std::uint64_t, std::vector<std::uint32_t>> lines;
  for (const StosLineRecord& r : *table) lines[std::uint64_t{base} + r.offset + 2].push_back(r.line_number);
  for (const auto& [address, numbers] : lines) {
    if (address > std::numeric_limits<std::uint32_t>::max()) continue;
    comments[static_cast<std::uint32_t>(address)] =
        numbers.size() == 1 ? fmt::format("line {}", numbers[0]) : fmt::format("lines {}", fmt::join(numbers, ", "));
  }
  return comments;
}

StosComments stos_line_jump_comments(std::span<const std::uint8_t> text, std::uint32_t base,
                                     std::span<const std::uint32_t> instructions,
                                     std::optional<std::uint32_t> stop, const StosDecodeContext& context) {
  StosComments comments;
  const auto table = parse_stos_line_table(text);
  if (!table || table->empty()) return comments;
  std::map<std::uint32_t, std::uint32_t> line_of;  // offset -> the first line there
  for (const StosLineRecord& r : *table) line_of.emplace(r.offset, r.line_number);
  const std::uint64_t first = std::uint64_t{base} + table->front().offset + 2;
  const std::uint64_t end = stop ? std::uint64_t{*stop} : std::numeric_limits<std::uint64_t>::max();
  for (const std::uint32_t t : instructions) {
    if (t < first) continue;
    if (t >= end) break;
    const auto insn = decode_stos_context_at(context, t);
    if (!insn) continue;
    const auto* target = insn->operands[0].get<vq::m68k::AbsLong>();
    if (target == nullptr) continue;
    const auto line = line_of.find(target->addr);
    if (line == line_of.end()) continue;
    if (stos_operands::jumps_through_address(*insn)) {
      comments[t] = fmt::format("GOTO {}", line->second);
    } else if (stos_operands::calls_through_address(*insn)) {
      comments[t] = fmt::format("GOSUB {}", line->second);
    }
  }
  return comments;
}

}  // namespace zuviz
