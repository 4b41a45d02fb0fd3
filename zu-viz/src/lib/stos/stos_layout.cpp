/*
 * Reads the header of a compiled STOS program's text into a layout of offsets, banks and library
 * slots, and derives names from it. The usual path is to cut the text segment out of the file,
 * parse the layout from it, then ask for library names and extension slots. Offsets are relative
 * to the text, and most are stored as found, without a check that they lie inside it. Code that
 * follows one has to test it against the text size first, as the library name lookup does.
 */
#include "stos/stos_layout.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "core/text_fields.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kGemdosHeaderSize = 28;
constexpr std::uint32_t kBankCount = 15;
constexpr std::uint32_t kFirstBankEntry = 10;
// The banks follow the program's bank area offset by these bytes.
constexpr std::uint64_t kBankAreaSkip = 70;
constexpr std::uint32_t kFloatWordIndex = 548;
constexpr std::size_t kLibraryNameMax = 16;

// Caps a 64-bit sum at the largest 32-bit value, so a huge offset in a damaged header cannot wrap
// round to a small, plausible one.
std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min(value, kMaxU32));
}

// The caller has checked that the text reaches the start-up index, so every
// header field is there.
std::uint32_t long_at(std::span<const std::uint8_t> text, std::size_t index) {
  return vq::read_be32(text, index).value_or(0);
}

std::string_view bank_name(std::uint8_t kind, std::uint32_t slot) {
  switch (kind) {
    case 0x01:
      return "Work";
    case 0x02:
      return "Screen";
    // For this kind alone the slot decides the name: slots 1 to 3 have fixed uses and the others
    // hold plain data.
    case 0x81:
      if (slot == 1) return "Sprites";
      if (slot == 2) return "Icons";
      if (slot == 3) return "Music";
      return "Data";
    case 0x82:
      return "Datascreen";
    case 0x83:
      return "Program";
    case 0x84:
      return "Set";
    default:
      return "Data";
  }
}

// The name an embedded library program writes 4 bytes into its own text;
// empty when there is no GEMDOS program at the library's offset.
std::string embedded_library_name(std::span<const std::uint8_t> text, std::uint32_t offset) {
  // The sums are 64-bit so that an offset near the 32-bit limit cannot wrap past the size checks.
  // The program header starts 2 bytes in; its 28 bytes and 4 bytes of text put the name at +34.
  // For offset 0x1000 the magic is read at 0x1002 and the name at 0x1022.
  const std::uint64_t header = std::uint64_t{offset} + 2;
  const std::uint64_t name_start = std::uint64_t{offset} + 34;
  if (header + 2 > text.size() || name_start >= text.size()) return {};
  if (vq::read_be16(text, static_cast<std::size_t>(header)) != 0x601A) return {};
  std::string name;
  for (std::size_t i = static_cast<std::size_t>(name_start);
       i < text.size() && name.size() < kLibraryNameMax && vq::is_ascii_printable(text[i]); ++i) {
    name.push_back(static_cast<char>(text[i]));
  }
  return std::string(trim_white(name));
}

}  // namespace

std::optional<StosProgramLayout> parse_stos_banks(std::span<const std::uint8_t> text) {
  // The size test must come first, since it covers the marker bytes and the header fields that
  // long_at reads later.
  if (text.size() < kStosStartupIndex || text[kStosLayoutMarkerIndex] != 0xFF ||
      text[kStosLayoutMarkerIndex + 1] != 0x00) {
    return std::nullopt;
  }
  StosProgramLayout layout;
  layout.tail_offset = long_at(text, 2);
  layout.bank_area_offset = long_at(text, 6);
  // A zero bank area, or one that lies after the tail, rejects the whole layout; equal offsets are
  // accepted.
  if (layout.bank_area_offset == 0 || layout.bank_area_offset > layout.tail_offset) return std::nullopt;
  layout.tail_offset_68 = saturate(std::uint64_t{layout.tail_offset} + 68);
  layout.variable_base_offset = saturate(std::uint64_t{layout.bank_area_offset} + 68);

  std::uint64_t running = std::uint64_t{layout.bank_area_offset} + kBankAreaSkip;
  for (std::uint32_t slot = 1; slot <= kBankCount; ++slot) {
    const std::uint32_t entry = long_at(text, kFirstBankEntry + 4 * (slot - 1));
    // The top byte is the kind and the low 24 bits are the size: 0x82007D00 is a "Datascreen" bank
    // of 32000 bytes. An entry of size 0 is skipped and takes no space, but later banks keep their
    // own slot numbers, so the indexes can have gaps.
    const std::uint32_t size = entry & 0xFFFFFF;
    if (size == 0) continue;
    const auto kind = static_cast<std::uint8_t>(entry >> 24);
    layout.banks.push_back(StosBank{.index = slot,
                                    .kind = kind,
                                    .name = std::string(bank_name(kind, slot)),
                                    .size = size,
                                    .offset = saturate(running)});
    // Banks lie end to end in slot order. With a bank area at 0x2000 the first starts at 0x2046,
    // and after 0x7D00 bytes the next starts at 0x9D46.
    running = std::min(running + size, kMaxU32);
  }

  layout.long_134 = long_at(text, 134);
  layout.long_138 = long_at(text, 138);
  layout.string_pool_offset = long_at(text, 146);
  layout.reloc_table_offset = long_at(text, 150);
  layout.long_154 = long_at(text, 154);
  layout.error_handler_offset = long_at(text, 158);
  layout.line_table_offset = long_at(text, 162);
  layout.var_table_offset = long_at(text, 166);
  layout.long_170 = long_at(text, 170);
  layout.long_174 = long_at(text, 174);
  layout.window_lib_offset = long_at(text, 178);
  layout.sprite_lib_offset = long_at(text, 182);
  layout.float_lib_offset = long_at(text, 186);
  layout.music_lib_offset = long_at(text, 190);
  layout.extension_offsets.reserve(kStosExtensionSlots);
  // Zero entries are stored too, because the position in this list is what gives an extension its
  // letter.
  for (std::uint32_t k = 0; k < kStosExtensionSlots; ++k) {
    layout.extension_offsets.push_back(long_at(text, 194 + 4 * k));
  }
  for (std::uint32_t k = 0; k < 3; ++k) layout.charset_offsets[k] = long_at(text, 402 + 4 * k);
  layout.mouse_sprites_offset = long_at(text, 414);
  layout.mode = layout.window_lib_offset == 0 ? "stos" : "gem";
  // Either sign is enough: an embedded float library, or a non-zero word at 548.
  layout.uses_float = layout.float_lib_offset != 0 || vq::read_be16(text, kFloatWordIndex) != 0;
  return layout;
}

std::vector<std::string> stos_library_names(const StosProgramLayout& layout,
                                            std::span<const std::uint8_t> text) {
  const std::array<std::pair<std::uint32_t, std::string_view>, 4> libraries = {{
      {layout.window_lib_offset, "WINDO102.LIB"},
      {layout.sprite_lib_offset, "SPRIT101.LIB"},
      {layout.float_lib_offset, "FLOAT102.LIB"},
      {layout.music_lib_offset, "MUSIC101.LIB"},
  }};
  std::vector<std::string> names;
  for (const auto& [offset, file_name] : libraries) {
    if (offset == 0) continue;
    const std::string embedded = embedded_library_name(text, offset);
    // The embedded name is added in brackets only if it has at least 3 characters and starts with
    // a letter or digit. Otherwise the standard file name stands alone, so a non-zero offset
    // always yields an entry.
    if (embedded.size() >= 3 && vq::is_ascii_alnum(static_cast<unsigned char>(embedded.front()))) {
      names.push_back(std::string(file_name) + " (" + embedded + ")");
    } else {
      names.emplace_back(file_name);
    }
  }
  return names;
}

std::vector<std::pair<char, std::uint32_t>> stos_extension_slots(const StosProgramLayout& layout) {
  std::vector<std::pair<char, std::uint32_t>> slots;
  const std::size_t count = std::min<std::size_t>(layout.extension_offsets.size(), kStosExtensionSlots);
  for (std::size_t k = 0; k < count; ++k) {
    if (layout.extension_offsets[k] != 0) {
      // Index 0 is A and index 2 is C; unused slots are left out without shifting the letters
      // after them.
      slots.emplace_back(static_cast<char>('A' + k), layout.extension_offsets[k]);
    }
  }
  return slots;
}

// Returns a view into the caller's bytes, so the file must outlive it. The length is the smaller
// of the declared text size and what is present: a 100-byte file declaring 500 gives 72 bytes, and
// one declaring 40 gives 40. The GEMDOS magic is not checked here.
std::span<const std::uint8_t> stos_text_segment(std::span<const std::uint8_t> file) {
  if (file.size() < kGemdosHeaderSize) return {};
  const std::uint64_t declared = vq::read_be32(file, 2).value_or(0);
  const std::size_t present = file.size() - kGemdosHeaderSize;
  return file.subspan(kGemdosHeaderSize,
                      static_cast<std::size_t>(std::min<std::uint64_t>(present, declared)));
}

}  // namespace zuviz
