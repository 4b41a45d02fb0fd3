// The PowerPlayer Music Compressor block carried as the DATA segment of a
// GEMDOS program, beside the JAM LZH code whose stream the block holds.
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/pmc.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kPmcPrgHeader = 28;

// Where the DATA segment lies, when the header's TEXT and DATA fit the file
// and the segment can hold a block header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pmc_data_segment(ByteSpan input) {
  if (!has_program_header(input)) return std::nullopt;
  const std::uint64_t text = be32_at(input, 2);
  const std::uint64_t data = be32_at(input, 6);
  // 28 + T + D in 64 bits: two fields near 4 GiB cannot wrap round.
  if (input.size() < kPmcPrgHeader + text + data || data < kPmcHeaderLen) return std::nullopt;
  const std::uint64_t at = kPmcPrgHeader + text;
  if (!has_magic_at(input, at, "SFHD") && !has_magic_at(input, at, "SFCD")) return std::nullopt;
  return std::pair{at, data};
}

}  // namespace

bool is_pmc_prg(ByteSpan input) { return pmc_data_segment(input).has_value(); }

// Any failed condition is another format: callers fall back to the bare
// block. The declared length is held to the default limit.
PackResult<ByteVec> depack_pmc_prg(ByteSpan input) {
  const auto segment = pmc_data_segment(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  return depack_pmc(input.subspan(segment->first, segment->second), false, 0);
}

PackResult<ByteVec> depack_pmc_unlimited(ByteSpan block) { return depack_pmc(block, false, 0); }

}  // namespace vq::pack
