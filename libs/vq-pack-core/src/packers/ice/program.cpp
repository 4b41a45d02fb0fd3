/*
 * Locates the packed data in programs that start with the early or the 1.13 Pack-Ice loader and
 * rebuilds the standalone container or stream from it. A finder checks the loader's marks, picks
 * the payload offset by loader revision, and tests the packed-end immediate against the file
 * before it returns offsets and lengths. The conversion functions take that result and do not
 * check it again, so they need the same file bytes the finder succeeded on.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "packers/ice/loader_images.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// Every Pack-Ice loader is at least this long with room for a payload.
constexpr std::uint64_t kMinPrgLen = 544;

// Later loader revisions of the early and 1.13 programs move their payload
// by 10 or 22 bytes; this code sequence, at a revision's own place, tells them.
constexpr std::array<std::uint8_t, 8> kRevisionCode = {0x20, 0x0A, 0x02, 0x40, 0xFF, 0xFE, 0x24, 0x40};

// Reads without a bounds check; the 544-byte minimum in has_loader_marks covers the highest place
// asked for, 178 + 8 = 186.
bool has_code_at(ByteSpan file, std::uint64_t at) {
  return std::equal(kRevisionCode.begin(), kRevisionCode.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

// The program header, the loader's short branch and its "Pack-Ice" mark.
bool has_loader_marks(ByteSpan file, std::uint8_t branch) {
  if (file.size() < kMinPrgLen || file[0] != 0x60 || file[1] != 0x1A) return false;
  return file[28] == 0x60 && file[29] == branch && std::memcmp(file.data() + 30, "Pack-Ice", 8) == 0;
}

// A file with the code at neither place counts as the 540-byte layout, the one the packers here
// write.
std::uint64_t payload_offset(ByteSpan file, std::uint64_t code_562, std::uint64_t code_550) {
  if (has_code_at(file, code_562)) return 562;
  if (has_code_at(file, code_550)) return 550;
  return 540;
}

void append_be32(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

PackResult<IceEarlyPrg> ice_find_early_prg(ByteSpan file) {
  if (!has_loader_marks(file, 0x08)) return std::unexpected(PackError(UnknownFormat{}));
  // The early loader's first instructions, which the 2.x loaders (with the
  // same branch and mark) do not share.
  const auto& loader = ice_historical_loader(IceLoaderImage::early);
  // A stored loader that fails to decode also ends as UnknownFormat, so callers cannot tell the
  // two apart.
  if (!loader || loader->size() < 46 || !std::equal(loader->begin() + 38, loader->begin() + 46, file.begin() + 38)) {
    return std::unexpected(PackError(UnknownFormat{}));
  }
  const std::uint64_t start = payload_offset(file, 172, 160);
  const std::uint64_t end_imm = be32_at(file, 46);
  // The immediate counts from the end of the 28-byte header, and TEXT is the same value rounded up
  // to even. A 1001-byte payload at 540 gives 512 + 1001 = 1513 here and 1514 in the header.
  if (be32_at(file, 2) != end_imm + (end_imm & 1)) return std::unexpected(PackError(UnknownFormat{}));
  // The order matters with unsigned values: start may be 562 in a 544-byte file, and each later
  // subtraction relies on the test before it.
  if (start > file.size() || end_imm < start - 28 || end_imm - (start - 28) > file.size() - start) {
    return std::unexpected(PackError(CorruptInput{46, "early PRG packed-end immediate is outside the file"}));
  }
  const std::uint64_t payload = end_imm - (start - 28);
  return IceEarlyPrg{start, payload + 12, be32_at(file, 56)};
}

bool is_ice_early_prg(ByteSpan file) { return ice_find_early_prg(file).has_value(); }

// container_len includes a 12-byte header that the program does not store, so it comes off again
// here.
ByteSpan ice_early_prg_payload(const IceEarlyPrg& found, ByteSpan file) {
  return file.subspan(found.payload_offset, found.container_len - 12);
}

ByteVec ice_early_prg_to_container(const IceEarlyPrg& found, ByteSpan file) {
  const ByteSpan payload = ice_early_prg_payload(found, file);
  ByteVec out;
  out.reserve(payload.size() + 12);
  append_be32(out, kIceEarlyMagic);
  append_be32(out, static_cast<std::uint32_t>(found.container_len));
  append_be32(out, found.unpacked_len);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

PackResult<IceV113Prg> ice_find_v113_prg(ByteSpan file) {
  if (!has_loader_marks(file, 0x18)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t start = payload_offset(file, 178, 166);
  // The immediate is the stream's end less 24.
  const std::uint64_t end_imm = be32_at(file, 62);
  // A 1000-byte stream at 540 ends at 1540 and has the immediate 1516. The subtraction cannot
  // wrap, as the file has at least 544 bytes.
  if (end_imm > file.size() - 4 || end_imm + 24 < start) {
    return std::unexpected(PackError(CorruptInput{62, "1.13 PRG packed-end immediate is outside the file"}));
  }
  // The plain length is the longword right behind the stream, so four more bytes must exist there.
  if (file.size() < end_imm + 28) {
    return std::unexpected(PackError(CorruptInput{end_imm + 24, "1.13 PRG plain-length trailer is outside the file"}));
  }
  return IceV113Prg{start, end_imm + 24 - start, be32_at(file, end_imm + 24)};
}

bool is_ice_113_prg(ByteSpan file) { return ice_find_v113_prg(file).has_value(); }

// Plain length first and magic last is the trailer order that has_ice_v113_trailer looks for.
ByteVec ice_v113_prg_to_stream(const IceV113Prg& found, ByteSpan file) {
  const ByteSpan stream = file.subspan(found.stream_offset, found.stream_len);
  ByteVec out(stream.begin(), stream.end());
  append_be32(out, found.plain_len);
  append_be32(out, kIceEarlyMagic);
  return out;
}

}  // namespace vq::pack
