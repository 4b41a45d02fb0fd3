#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_labels.hpp"
#include "stos/stos_layout.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::uint64_t kAddressLimit = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
constexpr std::uint64_t kBannerStart = 84;
constexpr std::uint64_t kScanStart = kStosStartupIndex;
constexpr std::uint64_t kScanMinimum = 872;
constexpr std::uint64_t kScreenTableWords = 200;
constexpr std::uint16_t kScreenLineBytes = 160;
constexpr std::uint16_t kDispatchMaxTable = 128;

std::uint64_t even(std::uint64_t x) { return x & ~std::uint64_t{1}; }

std::optional<std::uint16_t> word(std::span<const std::uint8_t> text, std::uint64_t at) {
  if (at > text.size()) return std::nullopt;
  return vq::read_be16(text, static_cast<std::size_t>(at));
}

class Ranges {
 public:
  Ranges(std::span<const std::uint8_t> text, std::uint32_t base) : length_(text.size()), base_(base) {}

  std::uint64_t clip(std::uint64_t x) const { return std::min(x, length_); }

  void add(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t s = even(start);
    const std::uint64_t e = even(end);
    if (s >= e || e > length_ || base_ + e > kAddressLimit - 1) return;
    ranges_.emplace_back(static_cast<std::uint32_t>(base_ + s), static_cast<std::uint32_t>(base_ + e));
  }

  std::vector<StosRange> finish() {
    std::stable_sort(ranges_.begin(), ranges_.end());
    ranges_.erase(std::unique(ranges_.begin(), ranges_.end()), ranges_.end());
    return std::move(ranges_);
  }

 private:
  std::uint64_t length_;
  std::uint64_t base_;
  std::vector<StosRange> ranges_;
};

bool is_screen_line_table(std::span<const std::uint8_t> text, std::uint64_t at) {
  for (std::uint64_t k = 0; k < kScreenTableWords; ++k) {
    if (word(text, at + 2 * k) != static_cast<std::uint16_t>(kScreenLineBytes * k)) return false;
  }
  return true;
}

// LEA 8(PC),An / ADDA.W 0(An,Xn.W),An / JMP (An): the table follows the
// JMP; its length is the word at O + 12. None when the code is not that.
std::optional<std::uint16_t> dispatch_table_length(std::span<const std::uint8_t> text, std::uint64_t at,
                                                   std::uint64_t limit) {
  const auto lea = word(text, at);
  if (!lea || (*lea & 0xF1FF) != 0x41FA) return std::nullopt;
  const std::uint16_t n = (*lea >> 9) & 7;
  if (word(text, at + 2) != 8) return std::nullopt;
  if (word(text, at + 4) != (0xD0F0 | n << 9 | n)) return std::nullopt;
  const auto extension = word(text, at + 6);
  if (!extension || (*extension & 0x07FF) != 0) return std::nullopt;
  if (word(text, at + 8) != (0x4ED0 | n)) return std::nullopt;
  const auto w = word(text, at + 12);
  if (!w || *w % 2 != 0 || *w < 4 || *w > kDispatchMaxTable || at + 10 + *w > limit) return std::nullopt;
  return *w;
}

void add_library(Ranges& out, std::span<const std::uint8_t> text, std::uint32_t offset) {
  if (offset == 0) return;
  const std::uint64_t l = offset;
  if (l + 34 > text.size() || word(text, l + 2) != 0x601A || word(text, l + 30) != 0x6000) return;
  const auto displacement = static_cast<std::int16_t>(word(text, l + 32).value_or(0));
  const std::int64_t t = static_cast<std::int64_t>(l) + 32 + displacement;
  const std::uint64_t library_text = vq::read_be32(text, static_cast<std::size_t>(l + 4)).value_or(0);
  if (t <= static_cast<std::int64_t>(l + 34) || static_cast<std::uint64_t>(t) > text.size() ||
      static_cast<std::uint64_t>(t) > l + 30 + library_text) {
    return;
  }
  out.add(l + 34, static_cast<std::uint64_t>(t));
}

void add_code_tables(Ranges& out, const StosProgramLayout& layout, std::span<const std::uint8_t> text) {
  const std::uint64_t limit = layout.reloc_table_offset == 0
                                  ? text.size()
                                  : std::min<std::uint64_t>(text.size(), std::uint64_t{layout.reloc_table_offset} + 2);
  if (limit < kScanMinimum) return;
  for (std::uint64_t at = kScanStart; at + 14 <= limit;) {
    if (at + 2 * kScreenTableWords <= limit && is_screen_line_table(text, at)) {
      out.add(at, out.clip(at + 2 * kScreenTableWords));
      at += 2 * kScreenTableWords;
    } else if (const auto w = dispatch_table_length(text, at, limit)) {
      out.add(at + 10, out.clip(at + 10 + *w));
      at += 10 + *w;
    } else {
      at += 2;
    }
  }
}

}  // namespace

std::vector<StosRange> stos_compiled_data_ranges(const StosProgramLayout& layout, std::span<const std::uint8_t> text,
                                                 std::uint32_t base) {
  Ranges out(text, base);
  const std::uint64_t length = text.size();
  if (length > 81 && word(text, 80) == 0x6000) {
    const std::uint64_t w = std::min<std::uint64_t>(length, 80) & 0x7E;
    if (w >= 3 && w <= length) out.add(2, w);
  }
  if (length >= kBannerStart) {
    const std::uint16_t d = word(text, 82).value_or(0);
    if (d >= 48 && d <= 942) {
      const std::uint64_t e = out.clip(std::uint64_t{d} + 82) & 0x7FE;
      if (e >= 85 && e <= length) out.add(kBannerStart, e);
    }
  }

  const std::uint64_t reloc = layout.reloc_table_offset;
  const std::uint64_t line = layout.line_table_offset;
  const std::uint64_t pool = layout.string_pool_offset;
  const std::uint64_t vars = layout.var_table_offset;
  const std::uint64_t table_end = layout.window_lib_offset > layout.var_table_offset
                                      ? std::uint64_t{layout.window_lib_offset} + 2
                                      : std::uint64_t{layout.bank_area_offset} + 66;
  if (reloc != 0 && reloc < line) out.add(even(reloc) + 2, out.clip(line + 2));
  if (line != 0 && pool >= line) out.add(even(line) + 2, out.clip(pool + 2));
  if (pool != 0 && pool < vars) out.add(even(pool) + 2, out.clip(vars + 2));
  if (vars != 0 && vars + 2 < table_end) out.add(vars + 2, out.clip(table_end));

  for (const std::uint32_t library : {layout.window_lib_offset, layout.sprite_lib_offset, layout.float_lib_offset,
                                      layout.music_lib_offset}) {
    add_library(out, text, library);
  }

  const std::uint64_t c0 = layout.charset_offsets[0];
  const std::uint64_t c1 = layout.charset_offsets[1];
  const std::uint64_t c2 = layout.charset_offsets[2];
  const std::uint64_t sprites = layout.sprite_lib_offset;
  if (c0 != 0 && c0 < sprites) {
    if (c1 > c0 && c1 <= sprites) out.add(c0 + 2, out.clip(c1 + 2));
    if (c2 > c1 && c2 <= sprites) out.add(c1 + 2, out.clip(c2 + 2));
    // Without a third character set its range would start at the header and
    // cover the whole program.
    if (c2 != 0 && c2 < sprites) out.add(c2 + 2, out.clip(sprites + 2));
  }
  const std::uint64_t mouse = layout.mouse_sprites_offset;
  if (mouse != 0 && mouse < layout.music_lib_offset) {
    out.add(even(mouse) + 2, out.clip(std::uint64_t{layout.music_lib_offset} + 2));
  }

  add_code_tables(out, layout, text);

  const std::uint64_t first_bank = std::uint64_t{layout.bank_area_offset} + 68;
  if (first_bank >= 3 && first_bank + 2 <= length) {
    out.add(even(first_bank) - 2, even(first_bank) + 2);
    for (const StosBank& bank : layout.banks) {
      out.add(bank.offset, out.clip(std::min<std::uint64_t>(std::uint64_t{bank.offset} + bank.size, 0xFFFFFFFF)));
    }
    if (std::uint64_t{layout.tail_offset} + 70 < length) out.add(std::uint64_t{layout.tail_offset} + 70, length);
  }
  return out.finish();
}

std::vector<StosLabelEntry> stos_layout_labels(const StosProgramLayout& layout, std::uint32_t base,
                                               std::uint32_t length) {
  std::vector<StosLabelEntry> labels;
  const auto at_offset = [&](std::string name, std::uint32_t offset) {
    if (offset == 0 || offset % 2 != 0 || length < std::uint64_t{offset} + 2) return;
    labels.push_back({std::move(name), base + offset + 2, kStosLabelStructure});
  };
  if (length >= 2) labels.push_back({"STOS_HEADER", base + 2, kStosLabelStructure});
  if (length >= kStosStartupIndex) labels.push_back({"STOS_STARTUP", base + kStosStartupIndex, kStosLabelStructure});
  at_offset("STOS_ERROR", layout.error_handler_offset);
  for (const auto& [letter, offset] : stos_extension_slots(layout)) at_offset(fmt::format("STOS_EXT_{}_INIT", letter), offset);
  at_offset("STOS_RELOC_TABLE", layout.reloc_table_offset);
  at_offset("STOS_LINE_TABLE", layout.line_table_offset);
  at_offset("STOS_STRING_POOL", layout.string_pool_offset);
  at_offset("STOS_VAR_TABLE", layout.var_table_offset);
  at_offset("STOS_WINDOW_LIB", layout.window_lib_offset);
  const auto& c = layout.charset_offsets;
  at_offset("STOS_CHARSET_0", c[0]);
  if (c[1] > c[0]) at_offset("STOS_CHARSET_1", c[1]);
  if (c[2] > c[1]) at_offset("STOS_CHARSET_2", c[2]);
  at_offset("STOS_SPRITE_LIB", layout.sprite_lib_offset);
  at_offset("STOS_MOUSE_SPR", layout.mouse_sprites_offset);
  at_offset("STOS_FLOAT_LIB", layout.float_lib_offset);
  at_offset("STOS_MUSIC_LIB", layout.music_lib_offset);
  for (const StosBank& bank : layout.banks) {
    if (length >= bank.offset) labels.push_back({fmt::format("STOS_BANK_{}", bank.index), base + bank.offset, kStosLabelStructure});
  }
  return labels;
}

StosComments stos_layout_comments(const StosProgramLayout& layout, std::uint32_t base) {
  StosComments comments;
  comments[base] = fmt::format("DebPrg (vars ${:X}, {} bank(s))", layout.variable_base_offset, layout.banks.size());
  comments[base + kStosStartupIndex] = fmt::format("DPrg ({} startup)", layout.mode);
  if (layout.error_handler_offset != 0) comments[base + layout.error_handler_offset + 2] = "OError: runtime error handler";
  for (const auto& [letter, offset] : stos_extension_slots(layout)) {
    comments[base + offset + 2] = fmt::format("OExt[{0}]: .EC{0} extension init", letter);
  }
  return comments;
}

}  // namespace zuviz
