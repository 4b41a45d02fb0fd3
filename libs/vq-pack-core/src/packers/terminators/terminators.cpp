#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/loader_families.hpp"

// Terminators Packer 2.5: programs alone, and nothing but their depack
// tells one apart, so detect and identify each run a whole trial depack
// (of at most 16 MiB declared).
namespace vq::pack {
namespace {

constexpr std::uint32_t kMostDeclared = 0x1000000;

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) { return depack_terminators(input); }
PackResult<ByteVec> pack(ByteSpan, const PackSettings&) {
  return std::unexpected(PackError(pack_errors::PackNotSupported{"terminators"}));
}

}  // namespace

const SingleVersionOps kTerminatorsOps{identify_terminators, depack, pack};

PackResult<PackMetadata> identify_terminators(ByteSpan input) {
  const std::unexpected<PackError> unknown(PackError(pack_errors::UnknownFormat{}));
  if (input.size() <= 33 || input[0] != 0x60 || input[1] != 0x1A) return unknown;
  const std::uint64_t text = be32_at(input, 2);
  if (text < 4 || text + 28 > input.size()) return unknown;
  const std::uint32_t unpacked = be32_at(input, text + 24);
  if (unpacked == 0 || unpacked > kMostDeclared) return unknown;
  auto trial = depack_terminators(input);
  if (!trial) {
    // A decoder that is not there is no verdict on the input.
    if (std::holds_alternative<pack_errors::PackFailed>(trial.error().value())) return std::unexpected(trial.error());
    return unknown;
  }
  if (trial->size() < 2 || (*trial)[0] != 0x60 || (*trial)[1] != 0x1A) return unknown;
  PackMetadata m = program_metadata(input, "terminators", "2_5", text + 28, unpacked, 28);
  m.packer_metadata = TerminatorsMetadata{};
  return m;
}

std::vector<DetectHit> detect_terminators(ByteSpan input) {
  if (identify_terminators(input)) return {DetectHit{"terminators", "2_5", 0, 1}};
  return {};
}

// PENDING: the Terminators decoder replaces this answer; until then no
// program passes the trial, and the family table leaves its detect out.
PackResult<ByteVec> depack_terminators(ByteSpan) { return std::unexpected(not_available_yet("depack_terminators")); }

}  // namespace vq::pack
