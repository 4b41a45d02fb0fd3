/*
 * Writes GEM parameter blocks and AES count tables into the listing as commented data directives.
 * A parameter block is checked as a whole before its first line goes out, so a refusal leaves the
 * listing as it was. The count table is instead tested row by row and ends at the first row that
 * fails, with the byte count telling the caller where to go on. Both set the listing's pending
 * address, when addresses are tracked, before they push the line it belongs to.
 */
#include "core/address_set.hpp"
#include "render/gem_blocks.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "core/listing_writer.hpp"
#include "render/text_walk_state.hpp"
#include "vq/tos/gem_names.hpp"

namespace zuviz {
namespace {

// Order matters here: entry i names the longword at byte 4 * i, and the number of entries gives
// the block size, 20 bytes for VDI and 24 for AES.
constexpr std::array<std::string_view, 5> kVdiSlots = {
    "contrl pointer", "intin pointer", "ptsin pointer", "intout pointer", "ptsout pointer"};
constexpr std::array<std::string_view, 6> kAesSlots = {
    "contrl pointer", "global pointer", "intin pointer",
    "intout pointer", "addrin pointer", "addrout pointer"};

// The AES bindings' count table covers opcodes 10 to 125.
constexpr std::size_t kMaxCountRows = 116;
constexpr std::uint8_t kMaxCount = 16;
// Row i stands for opcode 10 + i, so the last of the 116 rows is opcode 125.
constexpr std::uint16_t kFirstAesOpcode = 10;

// The name of an unrelocated pointer value: the names that take precedence,
// then the first symbol at that value.
const std::string* pointer_value_name(const TextWalk& walk, std::uint32_t value) {
  if (const auto it = walk.context.address_names.find(value);
      it != walk.context.address_names.end()) {
    return &it->second;
  }
  if (const auto it = walk.named_addresses.find(value); it != walk.named_addresses.end()) {
    return &it->second;
  }
  // A non-null answer points into one of the walk's maps and lasts only as long as that entry.
  return nullptr;
}

}  // namespace

std::span<const std::string_view> gem_block_fields(GemBlockKind kind) {
  if (kind == GemBlockKind::Vdi) return kVdiSlots;
  return kAesSlots;
}

void write_gem_block_field(ListingWriter& listing, std::string_view indent, std::uint32_t address,
                           std::string_view operand, std::string_view field,
                           const std::string* value_name) {
  const std::string line =
      value_name != nullptr
          ? fmt::format("{}dc.l    {:<16} ; {} ({})\n", indent, operand, field, *value_name)
          : fmt::format("{}dc.l    {:<16} ; {}\n", indent, operand, field);
  if (listing.track_addresses) listing.pending_address = address;
  push_listing_data(listing, line);
}

bool write_parameter_block(TextWalk& walk, GemBlockKind kind, std::size_t offset) {
  const std::span<const std::string_view> slots = gem_block_fields(kind);
  const std::size_t size = 4 * slots.size();
  // Comparing the offset first keeps the unsigned subtraction from wrapping. With 20 bytes left a
  // VDI block fits and an AES block is refused.
  if (offset > walk.run_end || walk.run_end - offset < size) return false;
  const std::uint32_t a = walk.address_at(offset);
  // A label inside the block must fall on a slot, where its line can go.
  for (auto it = std::upper_bound(walk.known_addresses.begin(), walk.known_addresses.end(), a);
       it != walk.known_addresses.end() && *it < std::uint64_t{a} + size; ++it) {
    // The search starts past the block's own address. For a block at $1000, a known address $1008
    // is the third slot and passes, while $1006 leaves 2 and refuses the block.
    if ((*it - a) % 4 != 0) return false;
  }
  auto& w = walk.listing();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::uint32_t e = a + static_cast<std::uint32_t>(4 * i);
    // Labels of the later slots go out ahead of their directive; none are written here for the
    // block's own start.
    if (i > 0) walk.write_label_lines(e);
    const std::uint32_t v = be32_or_zero(walk.text, offset + 4 * i);
    std::string operand;
    const std::string* name = nullptr;
    // A relocated longword holds an offset from the text start: $40 with a text start of $10000 is
    // labelled as $10040. Any other value stays a hex number, and a matching name appears only in
    // the comment.
    if (walk.context.relocations.contains(e)) {
      label_for_address(operand, walk.resolver, v + walk.text_start);
    } else {
      operand = fmt::format("${:08X}", v);
      if (v != 0) name = pointer_value_name(walk, v);
    }
    write_gem_block_field(w, walk.context.indent, e, operand, slots[i], name);
  }
  return true;
}

std::size_t emit_aes_control_table(ListingWriter& listing, std::uint32_t address,
                                   std::span<const std::uint8_t> text, std::uint32_t text_size,
                                   std::uint32_t text_start, std::size_t available,
                                   const AddressSet& relocations,
                                   const AddressSet& known_addresses,
                                   std::string_view indent) {
  if (available < 4 || address < text_start) return 0;
  // Only whole rows count, so 10 available bytes allow two.
  const std::size_t rows = available < 4 * kMaxCountRows ? available / 4 : kMaxCountRows;
  const std::size_t first = address - text_start;
  const std::size_t size = std::min<std::size_t>(text_size, text.size());
  std::size_t written = 0;
  std::string line;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t off = first + 4 * i;
    if (off > size || size - off < 4) break;
    const std::uint32_t h = address + static_cast<std::uint32_t>(4 * i);
    // The first row is exempt because the table's own start may well be a known address.
    if (i > 0 && known_addresses.contains(h)) break;
    if (relocations.contains(h) || relocations.contains(h + 1) || relocations.contains(h + 2) ||
        relocations.contains(h + 3)) {
      break;
    }
    const std::uint8_t c0 = text[off], c1 = text[off + 1], c2 = text[off + 2], c3 = text[off + 3];
    if (c0 > kMaxCount || c1 > kMaxCount || c2 > kMaxCount || c3 > kMaxCount) break;
    const auto opcode = static_cast<std::uint16_t>(kFirstAesOpcode + i);
    std::string comment;
    // Four zero counts mark an opcode without a function; such a row is written and does not end
    // the table.
    if (c0 == 0 && c1 == 0 && c2 == 0 && c3 == 0) {
      comment = fmt::format(" ; {}: (unused)\n", opcode);
    } else if (const auto name = vq::tos::aes_call_name(opcode)) {
      comment = fmt::format(" ; {}: {} ({} intin, {} intout, {} addrin, {} addrout)\n", opcode,
                            name->name, c0, c1, c2, c3);
    } else {
      comment = fmt::format(" ; {}: ({} intin, {} intout, {} addrin, {} addrout)\n", opcode, c0,
                            c1, c2, c3);
    }
    line = fmt::format("{}dc.b    ${:02X},${:02X},${:02X},${:02X}{}", indent, c0, c1, c2, c3,
                       comment);
    if (listing.track_addresses) listing.pending_address = h;
    push_listing_data(listing, line);
    written += 4;
  }
  return written;
}

}  // namespace zuviz
