#include "packers/pfx/original.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "packers/codec_support.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/family_options.hpp"
#include "vq/pack/packers/pfx.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kHeaderFixed = 24;  // header bytes besides the name
constexpr std::size_t kProgramHeader = 28;
// The stub's program header fields this framing writes: the data size at
// 6 and the bss size at 10.
constexpr std::size_t kStubFieldsEnd = 14;

std::unexpected<PackError> refuse(std::string detail) {
  return std::unexpected(PackError(InvalidOptions{"pfx", std::move(detail)}));
}

void put_le(ByteVec& out, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_be32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

ByteVec pfx_level0_member_header(std::string_view method, std::uint32_t packed_len, std::uint32_t unpacked_len,
                                 std::uint32_t timestamp, std::uint8_t attributes, std::string_view name,
                                 std::uint16_t crc) {
  const std::size_t n = name.size();
  ByteVec h(kHeaderFixed + n, 0);
  h[0] = static_cast<std::uint8_t>(n + kHeaderFixed - 2);
  std::copy_n(method.begin(), std::min<std::size_t>(method.size(), 5), h.begin() + 2);
  put_le(h, 7, packed_len, 4);
  put_le(h, 11, unpacked_len, 4);
  put_le(h, 15, timestamp, 4);
  h[19] = attributes;
  h[21] = static_cast<std::uint8_t>(n);
  std::copy(name.begin(), name.end(), h.begin() + 22);
  put_le(h, 22 + n, crc, 2);
  std::uint8_t sum = 0;
  for (std::size_t k = 2; k < h.size(); ++k) sum = static_cast<std::uint8_t>(sum + h[k]);
  h[1] = sum;
  return h;
}

PackResult<PfxMemberFields> pfx_original_member_fields(const PfxOptions& options, std::string_view release) {
  PfxMemberFields f;
  if (release == "1_6d") {
    if (options.name && !options.name->empty()) return refuse("original 1.6d framing stores no member name");
    if (options.timestamp.value_or(0) != 0 || options.attributes.value_or(0) != 0) {
      return refuse("original 1.6d framing stores zero timestamp and attributes");
    }
    return f;
  }
  // The record may not have come through the option parser.
  if (options.name && !is_pfx_member_name(*options.name)) {
    return refuse("name must contain at most 231 printable ASCII bytes");
  }
  f.name = options.name.value_or("DATA.DAT");
  f.timestamp = options.timestamp.value_or(0);
  f.attributes = options.attributes.value_or(release == "1_1" ? 0x20 : 0x00);
  return f;
}

PackResult<ByteVec> pfx_original_member(ByteSpan input, std::string_view name, std::uint32_t timestamp,
                                        std::uint8_t attributes) {
  if (input.size() > kU32Max) return refuse("original framing requires at least 14 input bytes and 32-bit lengths");
  if (name.size() > kPfxMemberNameMax) return refuse("name must contain at most 231 printable ASCII bytes");
  const ByteVec payload = pack_pfx_lz5(input);
  if (payload.size() > kU32Max) return refuse("original payload length exceeds its 32-bit field");
  ByteVec block = pfx_level0_member_header("-lz5-", static_cast<std::uint32_t>(payload.size()),
                                           static_cast<std::uint32_t>(input.size()), timestamp, attributes, name,
                                           lzh::crc16_arc(input));
  block.insert(block.end(), payload.begin(), payload.end());
  if (block.size() % 2 != 0) block.push_back(0);
  return block;
}

PackResult<ByteVec> pfx_original_program(ByteVec stub, ByteSpan member, ByteSpan input, bool patch_bss) {
  if (stub.size() < kStubFieldsEnd) return pack_failed("internal: the PFX loader stub has no program header");
  if (member.size() > kU32Max) return refuse("original data length exceeds its 32-bit field");
  put_be32(stub, 6, static_cast<std::uint32_t>(member.size()));
  if (patch_bss) {
    // The unpacked program needs text + data + bss bytes where the packed
    // one already has its image; the rest is asked for as bss, modulo 2^32
    // as the loader's own arithmetic has it.
    VQ_PACK_TRY(text, bytes_read_be_u32(input, 2));
    VQ_PACK_TRY(data, bytes_read_be_u32(input, 6));
    VQ_PACK_TRY(bss, bytes_read_be_u32(input, 10));
    const std::uint64_t image = std::uint64_t{stub.size()} + member.size() - kProgramHeader;
    if (image > kU32Max) return refuse("original packed image exceeds its 32-bit field");
    put_be32(stub, 10, static_cast<std::uint32_t>((std::uint64_t{text} + data + bss - image) & kU32Max));
  }
  ByteVec out = std::move(stub);
  out.insert(out.end(), member.begin(), member.end());
  out.insert(out.end(), 4, 0);
  if (out.size() >= input.size()) return pack_failed("original producer refuses a file that does not shrink");
  return out;
}

PackResult<ByteVec> pack_pfx_original(ByteSpan input, const PfxOptions& options, std::string_view release) {
  if (release != "1_1" && release != "1_6d" && release != "1_8e") {
    return std::unexpected(PackError(PackNotSupported{"pfx original framing"}));
  }
  if (options.mode != PackMode::prg || options.loader != LoaderFlavour::historical) {
    return refuse("original framing requires mode=prg and loader=historical");
  }
  if (input.size() < 14 || input.size() > kU32Max) {
    return refuse("original framing requires at least 14 input bytes and 32-bit lengths");
  }
  VQ_PACK_TRY(fields, pfx_original_member_fields(options, release));
  VQ_PACK_TRY(member, pfx_original_member(input, fields.name, fields.timestamp, fields.attributes));
  VQ_PACK_TRY(stub, pfx_prg_stub(release, true));
  return pfx_original_program(stub, member, input, release != "1_1");
}

std::uint64_t pfx_original_fingerprint(std::string_view text, const PfxOptions& options) {
  // FNV-1a over the configuration's bytes.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const auto add_byte = [&hash](std::uint64_t b) {
    hash ^= b & 0xFF;
    hash *= 0x100000001B3ull;
  };
  const auto add = [&add_byte](std::string_view bytes) {
    for (char c : bytes) add_byte(static_cast<std::uint8_t>(c));
  };
  const auto add_le = [&add_byte](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) add_byte(v >> (8 * i));
  };
  add("pfx-fixture-v3");
  add(text);
  add_byte(0);
  add(pack_mode_text(options.mode));
  add_byte(options.loader == LoaderFlavour::historical ? 1 : 0);
  add_byte(options.original ? 1 : 0);
  add_byte(options.name ? 1 : 0);
  if (options.name) {
    add_le(options.name->size(), 8);
    add(*options.name);
  }
  add_byte(options.timestamp ? 1 : 0);
  add_le(options.timestamp.value_or(0), 4);
  add_byte(options.attributes ? 1 : 0);
  add_byte(options.attributes.value_or(0));
  return hash;
}

}  // namespace vq::pack
