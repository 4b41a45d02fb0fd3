// The SPv3 container and its depacker.
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {
namespace {

using pack_errors::CorruptInput;
using pack_errors::HeaderTooShort;

}  // namespace

bool is_spv3(ByteSpan input) {
  return input.size() >= 4 && input[0] == 'S' && input[1] == 'P' && input[2] == 'v' && input[3] == '3';
}

PackResult<Spv3Header> parse_spv3_header(ByteSpan input) {
  if (input.size() < 4) return std::unexpected(PackError(HeaderTooShort{4, input.size()}));
  if (!is_spv3(input)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  if (input.size() < 8) return std::unexpected(PackError(HeaderTooShort{8, input.size()}));
  if (*bytes_read_be_u16(input, 4) != 0) {
    return std::unexpected(PackError(CorruptInput{4, "SPv3 reserved zero word is non-zero"}));
  }
  const auto packed_len = bytes_read_be_u32(input, 8);
  if (!packed_len) return std::unexpected(packed_len.error());
  const auto unpacked_len = bytes_read_be_u32(input, 12);
  if (!unpacked_len) return std::unexpected(unpacked_len.error());
  if (*packed_len < 16) return std::unexpected(PackError(CorruptInput{8, "packed_len is smaller than the SPv3 header"}));
  if (*packed_len > input.size()) return std::unexpected(PackError(CorruptInput{8, "packed_len exceeds blob size"}));
  return Spv3Header{*bytes_read_be_u16(input, 6), *packed_len, *unpacked_len};
}

PackResult<ByteVec> depack_speed3_v30_data(ByteSpan input, std::uint64_t limit) {
  const auto header = parse_spv3_header(input);
  if (!header) return std::unexpected(header.error());
  if (header->unpacked_len > limit) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{header->unpacked_len, limit}));
  }
  // PENDING: the backward decoder of the SPv3 stream replaces this answer.
  return std::unexpected(not_available_yet("depack_speed3_v30_data"));
}

}  // namespace vq::pack
