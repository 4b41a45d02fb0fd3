// Unpacking without being told the format: every family of the registry is
// asked for hits, each hit resolves to a version, and the candidates are
// identified and trial-decoded within fixed limits. The candidates that
// decode must agree on the bytes: then the earliest of them wins; two that
// differ, or only a shape match, leave the format open and the chain says
// so. On top of one layer, a recursive unpacker peels nested layers and
// stops on repeated content or depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/pack/registry.hpp"
#include "vq/pack/sha256.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kMaxCandidates = 16;
// Permitted output of all the trials of one layer together.
inline constexpr std::uint64_t kLayerDecodeBudget = 0x8000000;
// Output of one trial when the settings give no limit.
inline constexpr std::uint64_t kTrialOutputLimit = 0x4000000;

struct DetectCandidate {
  DetectHit hit;
  const PackerFamily* family = nullptr;
  const PackerVersion* version = nullptr;
};

struct DecodedLayer {
  PackMetadata metadata;
  ByteVec output;
  std::vector<PostDepackNote> notes;
  std::string_view family;
  std::string_view version;
  std::uint64_t detail = 0;
};

struct ChainLimits {
  std::uint64_t max_candidates = kMaxCandidates;
  std::uint64_t decode_budget = kLayerDecodeBudget;
  std::uint64_t max_depth = 8;
  std::uint64_t max_total_output = 0x10000000;
};

struct UnpackLayer {
  std::vector<PostDepackNote> notes;
  std::string_view family;
  std::string_view version;
  std::uint64_t detail = 0;
  std::uint64_t input_len = 0;
  std::uint64_t output_len = 0;
  Sha256Digest input_digest{};
  Sha256Digest output_digest{};
};

struct UnpackOutcome {
  ByteVec data;  // the innermost output; empty when the settings discard it
  std::vector<UnpackLayer> layers;  // outermost first
};

PackResult<std::vector<DetectCandidate>> detect_candidates(ByteSpan input);
PackResult<PackMetadata> detect_single_packer(ByteSpan input);
PackResult<DecodedLayer> detect_and_unpack_layer(ByteSpan input, const UnpackSettings& settings,
                                                 std::uint64_t max_candidates, std::uint64_t budget);
PackResult<ByteVec> unpack_with_format(ByteSpan input, std::optional<std::string_view> format,
                                       const UnpackSettings& settings);
PackResult<std::pair<ByteVec, std::vector<PostDepackNote>>> unpack_with_notes(ByteSpan input,
                                                                            std::optional<std::string_view> format,
                                                                            const UnpackSettings& settings);
PackResult<UnpackOutcome> unpack_recursive(ByteSpan input, const UnpackSettings& settings, const ChainLimits& limits);
// An ambiguity met inside the recursive unpacker cannot be settled by
// --format alone: its texts say so.
PackError add_select_format_hint(PackError error);

// The versions that the bytes of a decoded layer show, in the dotted
// spelling ("2.40", "2.0"): where several releases of the family write the
// same data, all of them ("2.31 to 2.40", "2.0 or 3.0"), since nothing in
// the bytes tells which one did.
std::string version_shown(const DecodedLayer& layer, ByteSpan input);

// The same entries over a given set of families.
namespace detail {
PackResult<std::vector<DetectCandidate>> detect_candidates(const FamilySet& families, ByteSpan input);
PackResult<PackMetadata> detect_single_packer(const FamilySet& families, ByteSpan input);
PackResult<DecodedLayer> detect_and_unpack_layer(const FamilySet& families, ByteSpan input,
                                                 const UnpackSettings& settings, std::uint64_t max_candidates,
                                                 std::uint64_t budget);
PackResult<ByteVec> unpack_with_format(const FamilySet& families, ByteSpan input,
                                       std::optional<std::string_view> format, const UnpackSettings& settings);
PackResult<std::pair<ByteVec, std::vector<PostDepackNote>>> unpack_with_notes(const FamilySet& families,
                                                                            ByteSpan input,
                                                                            std::optional<std::string_view> format,
                                                                            const UnpackSettings& settings);
PackResult<UnpackOutcome> unpack_recursive(const FamilySet& families, ByteSpan input, const UnpackSettings& settings,
                                           const ChainLimits& limits);
}  // namespace detail

}  // namespace vq::pack
