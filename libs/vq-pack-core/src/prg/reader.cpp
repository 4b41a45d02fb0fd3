#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "vq/base/bytes.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

using objfmt::RelocationStreamReader;

using namespace pack_errors;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::unexpected<PackError> prg_fail(const char* detail) { return std::unexpected(PackError(PackFailed{detail})); }

// The caller has checked that four bytes are there.
std::uint32_t prg_be32_at(std::span<const std::uint8_t> b, std::size_t at) { return vq::read_be32(b, at).value(); }

// TEXT+DATA as the bound of relocated longwords, or the overflow message.
PackResult<std::uint32_t> prg_relocation_bound(const PrgHeader& h) {
  const std::uint64_t sum = std::uint64_t{h.text_len} + h.data_len;
  if (sum > kU32Max) return prg_fail("PRG relocation payload length overflow");
  return static_cast<std::uint32_t>(sum);
}

// An offset can name a relocated longword when the whole longword lies
// below the bound (and below 4 GiB).
bool prg_longword_fits(std::uint64_t offset, std::uint32_t bound) {
  return offset < 0xFFFFFFFCull && offset + 4 <= bound;
}

}  // namespace

PackResult<PrgHeader> parse_prg_header(std::span<const std::uint8_t> bytes) {
  const auto header = objfmt::decode_gemdos_header(bytes);
  if (!header) return prg_fail("file too short for GEMDOS PRG header");
  if (!header->has_magic()) return std::unexpected(PackError(UnknownFormat{}));
  PrgHeader h;
  h.magic = {static_cast<std::uint8_t>(header->magic >> 8), static_cast<std::uint8_t>(header->magic)};
  h.text_len = header->text_size;
  h.data_len = header->data_size;
  h.bss_len = header->bss_size;
  h.sym_len = header->symbol_size;
  h.reserved = header->reserved;
  h.prgflags = header->prgflags;
  h.absflag = header->absflag;
  return h;
}

PackResult<PrgImage> parse_prg(std::span<const std::uint8_t> bytes) {
  auto header = parse_prg_header(bytes);
  if (!header) return std::unexpected(header.error());
  const PrgHeader& h = *header;
  // Each step is checked for its own carry so that the message tells which
  // sum leaves the address space; 28 plus the three stored lengths must
  // still be a 32-bit file position.
  const std::uint64_t text_data = std::uint64_t{h.text_len} + h.data_len;
  const std::uint64_t stored = text_data + h.sym_len;
  if (text_data > kU32Max || stored > kU32Max || stored >= 0xFFFFFFE4ull) {
    return prg_fail("PRG segment lengths exceed the address space");
  }
  if (text_data + h.bss_len > kU32Max) return prg_fail("PRG loaded segments exceed the address space");
  if (bytes.size() < GEMDOS_HEADER_LEN + stored) return prg_fail("PRG truncated: payload shorter than header declared");
  PrgImage image;
  image.header = h;
  std::size_t at = GEMDOS_HEADER_LEN;
  image.text = bytes.subspan(at, h.text_len);
  at += h.text_len;
  image.data = bytes.subspan(at, h.data_len);
  at += h.data_len;
  image.symbols = bytes.subspan(at, h.sym_len);
  at += h.sym_len;
  image.relocations = bytes.subspan(at);
  return image;
}

PackResult<PrgRelocations> prg_relocation_offsets(const PrgImage& image) {
  if (image.header.absflag != 0) return PrgRelocations{};
  auto bound = prg_relocation_bound(image.header);
  if (!bound) return std::unexpected(bound.error());
  return parse_prg_relocations(image.relocations, *bound);
}

bool prg_reloc_stream_terminated(const PrgImage& image) {
  RelocationStreamReader reader(image.relocations);
  const auto first = reader.first();
  if (!first) return false;
  if (*first == 0) return true;
  for (std::uint32_t distance = 0;;) {
    switch (reader.next(distance)) {
      case RelocationStreamReader::Step::End:
        return true;
      case RelocationStreamReader::Step::Exhausted:
        return false;
      case RelocationStreamReader::Step::Fix:
      case RelocationStreamReader::Step::Skip:
        break;
    }
  }
}

PackResult<PrgRelocations> parse_prg_relocations(std::span<const std::uint8_t> stream, std::uint32_t bound) {
  PrgRelocations out;
  if (stream.empty()) return out;
  RelocationStreamReader reader(stream);
  const auto first = reader.first();
  if (!first) return prg_fail("truncated relocation table (less than 4 bytes)");
  std::uint64_t running = *first;
  if (running == 0) return out;
  if (!prg_longword_fits(running, bound)) return prg_fail("initial relocation offset out of bounds");
  out.push_back(static_cast<std::uint32_t>(running));
  for (std::uint32_t distance = 0;;) {
    const auto step = reader.next(distance);
    if (step == RelocationStreamReader::Step::End || step == RelocationStreamReader::Step::Exhausted) break;
    if (step == RelocationStreamReader::Step::Skip) {
      if (running > kU32Max - objfmt::kRelocSkipDistance) return prg_fail("relocation offset overflow on 254 stride");
      running += objfmt::kRelocSkipDistance;
      continue;
    }
    running += distance;
    if (running > kU32Max) return prg_fail("relocation offset overflow on delta");
    if (!prg_longword_fits(running, bound)) return prg_fail("relocation offset out of text+data bounds");
    out.push_back(static_cast<std::uint32_t>(running));
  }
  return out;
}

PackResult<void> check_prg_relocations(std::span<const std::uint8_t> program) {
  auto image = parse_prg(program);
  if (!image) return std::unexpected(image.error());
  if (image->header.absflag != 0) return {};
  if (!prg_reloc_stream_terminated(*image)) {
    return prg_fail("PRG self-extractor requires a 0x00-terminated relocation table");
  }
  auto bound = prg_relocation_bound(image->header);
  if (!bound) return std::unexpected(bound.error());
  auto list = parse_prg_relocations(image->relocations, *bound);
  if (!list) return std::unexpected(list.error());
  return {};
}

PackResult<std::vector<std::uint8_t>> encode_prg_relocations(std::span<const std::uint32_t> offsets) {
  auto stream = objfmt::encode_relocation_stream(offsets);
  if (!stream) {
    return prg_fail(stream.error().kind == objfmt::RelocationListFault::Kind::OddOffset
                        ? "relocation offset is odd"
                        : "relocation offsets are not strictly ascending");
  }
  return std::move(*stream);
}

PackResult<void> apply_prg_relocations(std::span<std::uint8_t> buffer, std::span<const std::uint32_t> offsets,
                                       std::uint32_t delta) {
  for (const std::uint32_t offset : offsets) {
    if (std::uint64_t{offset} + 4 > buffer.size()) return prg_fail("relocation target out of buffer bounds");
    const std::uint32_t v = prg_be32_at(buffer, offset) + delta;
    for (int i = 0; i < 4; ++i) buffer[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  return {};
}

std::optional<std::span<const std::uint8_t>> prg_data_segment(std::span<const std::uint8_t> bytes) {
  const auto header = objfmt::decode_gemdos_header(bytes);
  if (!header || !header->has_magic()) return std::nullopt;
  const std::uint64_t text_len = header->text_size;
  const std::uint64_t data_len = header->data_size;
  if (bytes.size() < GEMDOS_HEADER_LEN + text_len + data_len) return std::nullopt;
  return bytes.subspan(GEMDOS_HEADER_LEN + text_len, data_len);
}

std::vector<std::uint8_t> minimal_prg(std::uint32_t total_len) {
  if (total_len < GEMDOS_HEADER_LEN + 4) {
    std::fputs("assertion failed: total_len >= GEMDOS_HEADER_LEN + 4\n", stderr);
    std::abort();
  }
  std::vector<std::uint8_t> out(total_len, 0);
  const auto header = objfmt::encode_gemdos_header({.text_size = total_len - GEMDOS_HEADER_LEN - 4});
  std::ranges::copy(header, out.begin());
  for (std::size_t pos = GEMDOS_HEADER_LEN; pos < std::size_t{total_len} - 4; ++pos) {
    out[pos] = static_cast<std::uint8_t>(pos);
  }
  return out;
}

}  // namespace vq::pack
