#include "pipeline/unpack_chain.hpp"

namespace zuviz {

// PENDING: the packer registry replaces this body; until it exists no
// family is asked, and detection says so.
std::expected<std::vector<DetectCandidate>, DetectFailure> detect_candidates(std::span<const std::uint8_t> bytes) {
  (void)bytes;
  return std::unexpected(DetectFailure::NotAvailable);
}

// PENDING: the unpack chain replaces this body.
std::expected<std::vector<std::uint8_t>, std::string> unpack_with_format(std::span<const std::uint8_t> bytes,
                                                                        const UnpackSettings& settings) {
  (void)bytes;
  (void)settings;
  return std::unexpected(std::string("internal: unpack_with_format is not available yet"));
}

}  // namespace zuviz
