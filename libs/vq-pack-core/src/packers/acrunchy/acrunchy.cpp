#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/acrunchy.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace acrunchy_detail {

PackResult<ByteVec> depack_slot(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (!limit) return depack_acrunchy_plain(input);
  return depack_acrunchy_limited(input, limit);
}

// Only the original's data operation, on a fresh launch, is known.
PackResult<ByteVec> pack_slot(ByteSpan input, const PackSettings& settings) {
  if (pack_options_prg_mode(settings)) return std::unexpected(PackError(pack_errors::PackNotSupported{"acrunchy"}));
  if (settings.optimal) {
    return std::unexpected(PackError(
        pack_errors::InvalidOptions{"acrunchy", "only the original fresh-launch data operation is established"}));
  }
  return pack_acrunchy(input);
}

}  // namespace acrunchy_detail

PackResult<std::uint32_t> parse_acrunchy_header(ByteSpan input) {
  if (input.size() < 8) return std::unexpected(PackError(pack_errors::HeaderTooShort{8, input.size()}));
  if (!has_magic_at(input, 0, "AQC!")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  const std::uint32_t stream_len = be32_at(input, 4);
  if (stream_len > input.size() - 4) return corrupt(4, "AQC! stream length exceeds the container");
  return stream_len;
}

PackResult<PackMetadata> identify_acrunchy(ByteSpan input) {
  VQ_PACK_TRY(stream_len, parse_acrunchy_header(input));
  // Nothing but decoding tells the unpacked length. Each pass can expand its
  // stream eightfold, so the decoder is bounded (by the default limit) even
  // here, before any entry has looked at a limit.
  auto decoded = depack_acrunchy_plain(input);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  PackMetadata m;
  m.packed_len = stream_len;
  m.unpacked_len = decoded->size();
  m.header_len = 8;
  m.version = "1_0";
  m.packer_metadata = AcrunchyMetadata{stream_len, decoded->size()};
  m.family = "acrunchy";
  m.codec = "acrunchy";
  m.input_len = input.size();
  return m;
}

const SingleVersionOps kAcrunchyOps{identify_acrunchy, acrunchy_detail::depack_slot, acrunchy_detail::pack_slot};

}  // namespace vq::pack
