/*
 * Reads and writes symbol records with a fixed name field, and names too long for it. Such a name
 * goes on in continuation records directly behind its head, which hold name bytes alone. The
 * writer marks the head with kDriLongName; decode_dri_long_name does not test that flag and leaves
 * the question to its caller.
 */
#include "vq/objfmt/dri_symbol.hpp"

#include <algorithm>

#include "field_codec.hpp"

namespace vq::objfmt {

std::optional<DriSymbolRecord> decode_dri_symbol(Bytes record) {
  if (record.size() < kDriSymbolSize) return std::nullopt;
  DriSymbolRecord out;
  std::copy_n(record.begin(), kDriNameSize, out.name.begin());
  out.type = be16_in(record, kDriTypeOffset);
  out.value = be32_in(record, kDriValueOffset);
  return out;
}

std::array<std::uint8_t, kDriSymbolSize> encode_dri_symbol(const DriSymbolRecord& record) {
  std::array<std::uint8_t, kDriSymbolSize> out{};
  std::ranges::copy(record.name, out.begin());
  store_be16(out, kDriTypeOffset, record.type);
  store_be32(out, kDriValueOffset, record.value);
  return out;
}

void append_dri_symbol(std::vector<std::uint8_t>& out, const DriSymbolRecord& record) {
  const auto bytes = encode_dri_symbol(record);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::array<std::uint8_t, kDriNameSize> dri_name_field(std::span<const std::uint8_t> name) {
  std::array<std::uint8_t, kDriNameSize> out{};
  std::copy_n(name.begin(), std::min(name.size(), kDriNameSize), out.begin());
  return out;
}

Bytes dri_name_bytes(Bytes field) {
  // A name that fills the field has no zero; find then returns the end and the whole field is the
  // name.
  const auto zero = std::ranges::find(field, std::uint8_t{0});
  return field.first(static_cast<std::size_t>(zero - field.begin()));
}

std::size_t dri_continuation_records(Bytes table, std::size_t offset) {
  std::size_t records = 0;
  // The offset is compared first because the unsigned subtraction would wrap for one past the
  // table. A high byte of kDriTypeHighDefined or more at the type position marks a symbol, which
  // ends the run uncounted.
  while (offset <= table.size() && table.size() - offset >= kDriSymbolSize &&
         table[offset + kDriTypeOffset] < kDriTypeHighDefined) {
    const Bytes record = table.subspan(offset, kDriSymbolSize);
    ++records;
    offset += kDriSymbolSize;
    // A record with a zero byte still belongs to the name, so it is counted before the run stops.
    if (std::ranges::find(record, std::uint8_t{0}) != record.end()) break;
  }
  return records;
}

DriLongName decode_dri_long_name(Bytes table, std::size_t offset) {
  DriLongName out;
  if (offset > table.size() || table.size() - offset < kDriSymbolSize) return out;
  const auto append = [&](Bytes piece) { out.name.append(piece.begin(), piece.end()); };
  append(dri_name_bytes(table.subspan(offset, kDriNameSize)));
  const std::size_t more = dri_continuation_records(table, offset + kDriSymbolSize);
  // Unlike the head, a continuation gives all its bytes to the name, type and value positions
  // included.
  for (std::size_t i = 1; i <= more; ++i) append(dri_name_bytes(table.subspan(offset + i * kDriSymbolSize, kDriSymbolSize)));
  out.records = 1 + more;
  return out;
}

void append_dri_long_name_symbol(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> name,
                                 std::uint16_t type, std::uint32_t value, bool close_full_run) {
  if (name.size() <= kDriNameSize) {
    append_dri_symbol(out, {.name = dri_name_field(name), .type = type, .value = value});
    return;
  }
  append_dri_symbol(out, {.name = dri_name_field(name), .type = static_cast<std::uint16_t>(type | kDriLongName),
                          .value = value});
  std::span<const std::uint8_t> rest = name.subspan(kDriNameSize);
  bool last_full = false;
  while (!rest.empty()) {
    // A 20-byte name puts 8 bytes in the head and 12 in one continuation, padded with two zeros.
    const std::size_t piece = std::min(rest.size(), kDriSymbolSize);
    out.insert(out.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(piece));
    out.insert(out.end(), kDriSymbolSize - piece, 0);
    last_full = piece == kDriSymbolSize;
    rest = rest.subspan(piece);
  }
  // A 22-byte name fills its continuation exactly (8 + 14), leaving no zero to end the run; the
  // extra zero record supplies one.
  if (close_full_run && last_full) out.insert(out.end(), kDriSymbolSize, 0);
}

}  // namespace vq::objfmt
