#include <cstdio>
#include <cstdlib>
#include <limits>

#include "vq/base/bytes.hpp"
#include "vq/pack/prg.hpp"

namespace vq::pack {
namespace {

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
  if (bytes.size() < GEMDOS_HEADER_LEN) return prg_fail("file too short for GEMDOS PRG header");
  if (bytes[0] != 0x60 || bytes[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  PrgHeader h;
  h.magic = {bytes[0], bytes[1]};
  h.text_len = prg_be32_at(bytes, 2);
  h.data_len = prg_be32_at(bytes, 6);
  h.bss_len = prg_be32_at(bytes, 10);
  h.sym_len = prg_be32_at(bytes, 14);
  h.reserved = prg_be32_at(bytes, 18);
  h.prgflags = prg_be32_at(bytes, 22);
  h.absflag = vq::read_be16(bytes, 26).value();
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
  const auto r = image.relocations;
  if (r.size() < 4) return false;
  if (prg_be32_at(r, 0) == 0) return true;
  for (std::size_t i = 4; i < r.size(); ++i) {
    if (r[i] == 0) return true;
  }
  return false;
}

PackResult<PrgRelocations> parse_prg_relocations(std::span<const std::uint8_t> stream, std::uint32_t bound) {
  PrgRelocations out;
  if (stream.empty()) return out;
  if (stream.size() < 4) return prg_fail("truncated relocation table (less than 4 bytes)");
  std::uint64_t running = prg_be32_at(stream, 0);
  if (running == 0) return out;
  if (!prg_longword_fits(running, bound)) return prg_fail("initial relocation offset out of bounds");
  out.push_back(static_cast<std::uint32_t>(running));
  for (std::size_t i = 4; i < stream.size(); ++i) {
    const std::uint8_t step = stream[i];
    if (step == 0) break;
    if (step == 1) {
      if (running > 0xFFFFFF01ull) return prg_fail("relocation offset overflow on 254 stride");
      running += 254;
      continue;
    }
    running += step;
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

std::vector<std::uint8_t> encode_prg_relocations(std::span<const std::uint32_t> offsets) {
  std::vector<std::uint8_t> out;
  const std::uint32_t first = offsets.empty() ? 0 : offsets.front();
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(first >> shift));
  if (offsets.empty()) return out;
  out.reserve(4 + offsets.size() + 1);
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    std::uint32_t d = offsets[i] > offsets[i - 1] ? offsets[i] - offsets[i - 1] : 0;
    while (d >= 255) {
      out.push_back(1);
      d -= 254;
    }
    out.push_back(static_cast<std::uint8_t>(d));
  }
  out.push_back(0);
  return out;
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
  if (bytes.size() < GEMDOS_HEADER_LEN || bytes[0] != 0x60 || bytes[1] != 0x1A) return std::nullopt;
  const std::uint64_t text_len = prg_be32_at(bytes, 2);
  const std::uint64_t data_len = prg_be32_at(bytes, 6);
  if (bytes.size() < GEMDOS_HEADER_LEN + text_len + data_len) return std::nullopt;
  return bytes.subspan(GEMDOS_HEADER_LEN + text_len, data_len);
}

std::vector<std::uint8_t> minimal_prg(std::uint32_t total_len) {
  if (total_len < GEMDOS_HEADER_LEN + 4) {
    std::fputs("assertion failed: total_len >= GEMDOS_HEADER_LEN + 4\n", stderr);
    std::abort();
  }
  std::vector<std::uint8_t> out(total_len, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  const std::uint32_t text_len = total_len - GEMDOS_HEADER_LEN - 4;
  for (int i = 0; i < 4; ++i) out[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text_len >> (24 - 8 * i));
  for (std::size_t pos = GEMDOS_HEADER_LEN; pos < std::size_t{total_len} - 4; ++pos) {
    out[pos] = static_cast<std::uint8_t>(pos);
  }
  return out;
}

}  // namespace vq::pack
