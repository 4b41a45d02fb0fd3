// The loader repair: a program packed with a historical Pack-Ice loader
// gets the corrected loader of the same generation in its place, with the
// per-file fields and switches carried over and the header grown to match.
#include <algorithm>
#include <array>

#include "packers/codec_support.hpp"
#include "packers/ice/loader_images.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// The corrected code is stored without a program header, so this length is added wherever code
// offsets become file offsets.
constexpr std::uint64_t kHeader = 28;

// The operand, skip and clear fields are file offsets in a packed program, its 28-byte header
// included. length_operand is empty where the loader holds no plain length, as in 1.13, which
// keeps it behind the stream.
struct LayoutRow {
  std::string_view version;
  IceLoaderImage image;
  std::optional<std::uint32_t> length_operand;
  std::uint32_t packed_end_operand;
  std::uint32_t relocation_skip;
  std::uint32_t clear_entry;
  bool shrinks_bss;
  bool text_relative;
};

// Versions are matched as exact text with underscores. The three early rows are equal but for the
// name, and 2_4 is a second spelling of 2_40.
constexpr LayoutRow kLayouts[] = {
    {"1_13", IceLoaderImage::v113, std::nullopt, 62, 80, 206, false, true},
    {"2_11", IceLoaderImage::early, 56, 46, 70, 200, false, true},
    {"2_12", IceLoaderImage::early, 56, 46, 70, 200, false, true},
    {"2_13", IceLoaderImage::early, 56, 46, 70, 200, false, true},
    {"2_20", IceLoaderImage::v220, 54, 46, 74, 188, false, false},
    {"2_31", IceLoaderImage::v231, 54, 46, 74, 188, false, false},
    {"2_34", IceLoaderImage::v234, 54, 46, 74, 188, false, false},
    {"2_40", IceLoaderImage::v240, 54, 46, 74, 182, true, false},
    {"2_4", IceLoaderImage::v240, 54, 46, 74, 182, true, false},
};

// The first two instructions of the corrected BSS clearing, through a4 in
// the text-relative loaders and through a6 in the others.
constexpr std::array<std::uint8_t, 8> kClearA4 = {0x26, 0x6C, 0xFF, 0x18, 0x22, 0x2C, 0xFF, 0x1C};
// Only the register bits differ from the a4 form (0x6C and 0x2C against 0x6E and 0x2E); the
// displacements stay -232 and -228.
constexpr std::array<std::uint8_t, 8> kClearA6 = {0x26, 0x6E, 0xFF, 0x18, 0x22, 0x2E, 0xFF, 0x1C};

// The corrected relocation block is this much longer than the historical one.
constexpr int kRelocationGrowth = 12;

// Overwrites four bytes in place and never grows the vector, so at + 4 must not exceed its size.
void put_be32_at(ByteVec& out, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// Fails for an unknown version or when either stored loader did not decode, so a returned layout
// has both images.
PackResult<IceLoaderLayout> ice_loader_layout(std::string_view loader_version) {
  const auto* row = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                 [&](const LayoutRow& r) { return r.version == loader_version; });
  if (row == std::end(kLayouts)) return pack_failed("unknown ICE executable loader version");
  const auto& historical = ice_historical_loader(row->image);
  if (!historical) return std::unexpected(historical.error());
  const auto& corrected = ice_corrected_loader_code(row->image);
  if (!corrected) return std::unexpected(corrected.error());
  return IceLoaderLayout{row->length_operand,     *historical,          *corrected,        row->packed_end_operand,
                         row->relocation_skip,    row->clear_entry,     row->shrinks_bss,  row->text_relative};
}

// Builds the bare corrected loader as a program: the historical header with only its TEXT length
// replaced, then the corrected code, and no payload or relocation table.
PackResult<ByteVec> ice_corrected_loader_prg(std::string_view loader_version) {
  VQ_PACK_TRY(layout, ice_loader_layout(loader_version));
  const ByteSpan image = layout.historical_image;
  if (image.size() < kHeader) return pack_failed("file too short for GEMDOS PRG header");
  if (image[0] != 0x60 || image[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  ByteVec out(image.begin(), image.begin() + kHeader);
  put_be32_at(out, 2, static_cast<std::uint32_t>(layout.corrected_code.size()));
  out.insert(out.end(), layout.corrected_code.begin(), layout.corrected_code.end());
  return out;
}

PackResult<std::uint64_t> ice_corrected_loader_prg_len(std::string_view loader_version) {
  VQ_PACK_TRY(layout, ice_loader_layout(loader_version));
  return std::uint64_t{layout.corrected_code.size()} + kHeader;
}

// Takes the packer's result directly, so a packing error, or a program meant to keep its
// historical loader, passes through unchanged.
PackResult<ByteVec> ice_prg_repair(PackResult<ByteVec> packed, std::string_view loader_version, bool historical) {
  if (!packed || historical) return packed;
  VQ_PACK_TRY(layout, ice_loader_layout(loader_version));
  const ByteSpan p = *packed;
  const std::uint64_t h = layout.historical_image.size();
  // The 4 stands for the empty relocation table that the packers append behind the payload.
  if (p.size() < h + 4) return pack_failed("truncated ICE executable loader");
  // Growth compares code with code, so the header comes off the historical image first. A 540-byte
  // image has 512 bytes of code; 536 corrected bytes would give a growth of 24.
  const std::int64_t growth =
      static_cast<std::int64_t>(layout.corrected_code.size()) - (static_cast<std::int64_t>(h) - static_cast<std::int64_t>(kHeader));
  // Later steps cast growth to unsigned, where a negative value would become a huge one.
  if (growth < 0) return pack_failed("ICE corrected loader shrank unexpectedly");
  if (p.size() < kHeader) return pack_failed("file too short for GEMDOS PRG header");
  if (p[0] != 0x60 || p[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = std::uint64_t{be32_at(p, 2)} + static_cast<std::uint64_t>(growth);
  if (text > 0xFFFFFFFFu) return pack_failed("ICE executable text length overflow");
  std::uint32_t bss = be32_at(p, 10);
  // The 2.40 packer sets BSS to the unpacked footprint less TEXT. Taking the growth off BSS keeps
  // the sum of both unchanged, and a BSS too small to give that much is refused.
  if (layout.shrinks_bss) {
    if (std::int64_t{bss} < growth) return pack_failed("ICE corrected loader exceeds original allocation");
    bss -= static_cast<std::uint32_t>(growth);
  }

  ByteVec n(p.begin(), p.begin() + kHeader);
  put_be32_at(n, 2, static_cast<std::uint32_t>(text));
  put_be32_at(n, 10, bss);
  n.insert(n.end(), layout.corrected_code.begin(), layout.corrected_code.end());
  // Payload, pad byte and relocation table follow unchanged; only their distance from the start
  // grows.
  n.insert(n.end(), p.begin() + static_cast<std::ptrdiff_t>(h), p.end());

  // Both operands sit at the same file offset in the old and the new loader, so each is read from
  // p and written to n at one position.
  std::array<std::optional<std::uint32_t>, 2> operands = {layout.packed_end_operand, layout.length_operand};
  for (const auto& operand : operands) {
    if (!operand) continue;
    const std::uint64_t o = *operand;
    if (o + 4 > p.size()) return pack_failed("missing ICE executable length operand");
    std::uint64_t value = be32_at(p, o);
    // The text-relative loaders count the packed end from their own start,
    // which the longer loader pushes back.
    if (layout.text_relative && o == layout.packed_end_operand) {
      // With a growth of 24, a packed end of 1513 becomes 1537. The other loaders count from near
      // the container, so their value, which may have wrapped modulo 2^32, is copied as it is.
      value += static_cast<std::uint64_t>(growth);
      if (value > 0xFFFFFFFFu) return pack_failed("ICE packed-end operand overflow");
    }
    put_be32_at(n, o, static_cast<std::uint32_t>(value));
  }

  const std::uint64_t r = layout.relocation_skip;
  // 0x60 here is the BRA.S the packer writes when relocation is to be skipped. Its target lies
  // behind the longer relocation block, so 0x34 becomes 0x40 and 0x2C becomes 0x38.
  if (p[r] == 0x60) {
    const int displacement = static_cast<std::int8_t>(p[r + 1]) + kRelocationGrowth;
    // A short branch holds a signed byte, so a larger distance cannot be encoded.
    if (displacement < -128 || displacement > 127) return pack_failed("ICE relocation skip displacement overflow");
    n[r] = 0x60;
    n[r + 1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(displacement));
  } else {
    // Without a skip the program's own two bytes are carried over, which leaves relocation
    // switched on.
    n[r] = p[r];
    n[r + 1] = p[r + 1];
  }

  const std::uint64_t c = layout.clear_entry;
  const auto& pattern = layout.text_relative ? kClearA4 : kClearA6;
  // The packers write 0x6016 in the text-relative loaders and 0x6012 in the others to skip the
  // clearing. The corrected clearing is found by its code, since it need not sit at the historical
  // offset.
  if (p[c] == 0x60 && (p[c + 1] == 0x12 || p[c + 1] == 0x16)) {
    const ByteSpan code = layout.corrected_code;
    const auto at = std::search(code.begin(), code.end(), pattern.begin(), pattern.end());
    if (at == code.end()) return pack_failed("ICE corrected clear entry absent");
    // A BRA.S over the rest of the corrected clearing, onto its closing JMP.
    const std::uint64_t i = kHeader + static_cast<std::uint64_t>(at - code.begin());
    n[i] = 0x60;
    n[i + 1] = 0x12;
  } else if (p[c] != pattern[0] || p[c + 1] != pattern[1]) {
    return pack_failed("unknown ICE relocation-answer operand");
  }

  std::uint64_t unpacked = 0;
  if (layout.length_operand) {
    unpacked = be32_at(p, *layout.length_operand);
  } else {
    // The search runs on the old program p, because the finder's offsets belong to the historical
    // loader and would miss the moved stream in n.
    VQ_PACK_TRY(found, ice_find_v113_prg(p));
    unpacked = found.plain_len;
  }
  // The growth can use up what packing saved: 10000 bytes packed to 9990 would reach 10014 with a
  // growth of 24, and that is refused.
  if (n.size() >= unpacked) return pack_failed("corrected ICE executable would not be smaller than the original PRG");
  return n;
}

}  // namespace vq::pack
