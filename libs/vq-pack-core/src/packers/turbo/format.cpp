#include <algorithm>
#include <array>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/turbo.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kLoaderLen = 290;
constexpr std::uint64_t kLengthAt = 286;
constexpr std::array<std::uint8_t, 16> kLoaderCode{0x26, 0x6F, 0x00, 0x04, 0x24, 0x6B, 0x00, 0x08,
                                                   0x45, 0xEA, 0xFF, 0xE4, 0x22, 0x3A, 0x00, 0xF4};

bool starts_tpwm(ByteSpan input) {
  return input.size() >= 4 && input[0] == 'T' && input[1] == 'P' && input[2] == 'W' && input[3] == 'M';
}

}  // namespace

bool is_turbo_prg(ByteSpan input) {
  return input.size() >= kLoaderLen && input[0] == 0x60 && input[1] == 0x1A &&
         std::equal(kLoaderCode.begin(), kLoaderCode.end(), input.begin() + 28);
}

PackResult<TurboFrame> parse_turbo_frame(ByteSpan input) {
  if (is_turbo_prg(input)) return TurboFrame{kLoaderLen, *bytes_read_be_u32(input, kLengthAt), true};
  if (input.size() < 8) return std::unexpected(PackError(HeaderTooShort{8, input.size()}));
  if (!starts_tpwm(input)) return std::unexpected(PackError(MagicMismatch{0}));
  auto unpacked = bytes_read_be_u32(input, 4);
  if (!unpacked) return std::unexpected(unpacked.error());
  return TurboFrame{8, *unpacked, false};
}

std::vector<DetectHit> detect_turbo(ByteSpan input) {
  if (input.size() <= 3) return {};
  if (starts_tpwm(input)) return {DetectHit{"turbo", "1_0", 0, 0}};
  if (is_turbo_prg(input)) return {DetectHit{"turbo", "1_0", kLoaderLen, 0}};
  return {};
}

PackResult<ByteVec> depack_turbo_container(ByteSpan input, std::uint64_t limit) {
  auto frame = parse_turbo_frame(input);
  if (!frame) return std::unexpected(frame.error());
  if (frame->unpacked_len > limit) return std::unexpected(PackError(OutputTooLarge{frame->unpacked_len, limit}));
  const ByteSpan stream = input.subspan(frame->stream_offset);
  return depack_turbo(stream, stream.size(), frame->unpacked_len, limit);
}

// PENDING: the Turbo stream codec and the stored 290-byte loader replace
// these answers; no real Turbo file is at hand yet to prove a decoder or a
// packer against.
PackResult<ByteVec> depack_turbo(ByteSpan, std::uint64_t, std::uint32_t, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_turbo"));
}
PackResult<ByteVec> pack_turbo_data(ByteSpan) { return std::unexpected(not_available_yet("pack_turbo_data")); }
PackResult<ByteVec> pack_turbo_prg(ByteSpan) { return std::unexpected(not_available_yet("pack_turbo_prg")); }

}  // namespace vq::pack
