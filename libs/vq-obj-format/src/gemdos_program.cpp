/*
 * Converts the GEMDOS program header and the relocation stream that lists the offsets to fix. The
 * stream is a big-endian first offset followed by one-byte codes: a distance to the next fix, a
 * skip that only moves on, or the end. RelocationStreamReader steps through the codes,
 * decode_relocation_stream sums them into absolute offsets, and encode_relocation_stream does the
 * reverse after find_relocation_list_fault has passed the list.
 */
#include "vq/objfmt/gemdos_program.hpp"

#include "field_codec.hpp"

namespace vq::objfmt {

std::optional<GemdosHeader> decode_gemdos_header(Bytes file) {
  if (file.size() < kGemdosHeaderSize) return std::nullopt;
  return GemdosHeader{.magic = be16_in(file, 0),
                      .text_size = be32_in(file, 2),
                      .data_size = be32_in(file, 6),
                      .bss_size = be32_in(file, 10),
                      .symbol_size = be32_in(file, 14),
                      .reserved = be32_in(file, 18),
                      .prgflags = be32_in(file, 22),
                      .absflag = be16_in(file, 26)};
}

std::array<std::uint8_t, kGemdosHeaderSize> encode_gemdos_header(const GemdosHeader& h) {
  std::array<std::uint8_t, kGemdosHeaderSize> out{};
  store_be16(out, 0, h.magic);
  store_be32(out, 2, h.text_size);
  store_be32(out, 6, h.data_size);
  store_be32(out, 10, h.bss_size);
  store_be32(out, 14, h.symbol_size);
  store_be32(out, 18, h.reserved);
  store_be32(out, 22, h.prgflags);
  store_be16(out, 26, h.absflag);
  return out;
}

void append_gemdos_header(std::vector<std::uint8_t>& out, const GemdosHeader& header) {
  const auto bytes = encode_gemdos_header(header);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Must be called once before next(), which would otherwise take the bytes of the first offset for
// codes. A stream shorter than four bytes leaves the position where it was.
std::optional<std::uint32_t> RelocationStreamReader::first() {
  const auto value = read_be32(stream_, pos_);
  if (value) pos_ += 4;
  return value;
}

// Writes distance for Fix alone. End is not remembered, so a further call reads the byte behind
// it.
RelocationStreamReader::Step RelocationStreamReader::next(std::uint32_t& distance) {
  if (pos_ >= stream_.size()) return Step::Exhausted;
  const std::uint8_t code = stream_[pos_++];
  if (code == kRelocEnd) return Step::End;
  if (code == kRelocSkip) return Step::Skip;
  distance = code;
  return Step::Fix;
}

std::optional<DecodedRelocations> decode_relocation_stream(Bytes stream) {
  RelocationStreamReader reader(stream);
  const auto first = reader.first();
  if (!first) return std::nullopt;
  DecodedRelocations out;
  // A zero first long means an empty list and has no end byte after it, so the length is 4.
  if (*first == 0) {
    out.terminated = true;
    out.length = reader.position();
    return out;
  }
  // Summed in 64 bits so that a step past 0xFFFFFFFF is seen below instead of wrapping to a low
  // offset.
  std::uint64_t offset = *first;
  out.offsets.push_back(*first);
  for (;;) {
    std::uint32_t distance = 0;
    const auto step = reader.next(distance);
    if (step == RelocationStreamReader::Step::End || step == RelocationStreamReader::Step::Exhausted) {
      out.terminated = step == RelocationStreamReader::Step::End;
      break;
    }
    offset += step == RelocationStreamReader::Step::Skip ? kRelocSkipDistance : distance;
    if (offset > 0xFFFFFFFFu) return std::nullopt;
    if (step == RelocationStreamReader::Step::Fix) out.offsets.push_back(static_cast<std::uint32_t>(offset));
  }
  out.length = reader.position();
  return out;
}

std::optional<RelocationListFault> find_relocation_list_fault(std::span<const std::uint32_t> offsets) {
  // A separate pass over the whole list, so an odd offset is reported ahead of any fault of order.
  for (const std::uint32_t offset : offsets) {
    if (offset % 2 != 0) return RelocationListFault{.kind = RelocationListFault::Kind::OddOffset, .next = offset};
  }
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] <= offsets[i - 1]) {
      return RelocationListFault{
          .kind = RelocationListFault::Kind::NotStrictlyAscending, .prev = offsets[i - 1], .next = offsets[i]};
    }
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, RelocationListFault> encode_relocation_stream(
    std::span<const std::uint32_t> offsets) {
  if (const auto fault = find_relocation_list_fault(offsets)) return std::unexpected(*fault);
  std::vector<std::uint8_t> out;
  // Room for a list without skips; each skip adds a byte and may make the vector grow.
  out.reserve(offsets.empty() ? 4 : 4 + offsets.size() + 1);
  put_be32(out, offsets.empty() ? 0 : offsets.front());
  if (offsets.empty()) return out;
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    // Even distances of at least 2: the rest after the skips is 2 to 254.
    std::uint32_t distance = offsets[i] - offsets[i - 1];
    // The minus one keeps a multiple of 254 from ending in 0, the end code: 508 gives 507 / 254 =
    // 1 skip and a rest of 254, while 256 gives one skip and 2.
    for (std::uint32_t skips = (distance - 1) / kRelocSkipDistance; skips > 0; --skips) {
      out.push_back(kRelocSkip);
      distance -= kRelocSkipDistance;
    }
    out.push_back(static_cast<std::uint8_t>(distance));
  }
  out.push_back(kRelocEnd);
  return out;
}

}  // namespace vq::objfmt
