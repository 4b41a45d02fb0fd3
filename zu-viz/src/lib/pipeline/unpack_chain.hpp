// What the run driver uses of the packer registry and the unpack chain:
// which packer families recognise an input, and one layer of unpacking.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuviz {

// The chain refuses to produce more than this unless told otherwise, so
// that a small hostile input cannot make it fill the memory.
inline constexpr std::uint64_t kDefaultUnpackOutputLimit = 64ULL * 1024 * 1024;

// One family/version that recognised the input, in registry order.
struct DetectCandidate {
  std::string family_name;  // the family's display name
  std::string version_id;   // the version's id
};

struct UnpackSettings {
  // None: the chain's own default limit applies. Never "unlimited".
  std::optional<std::uint64_t> output_limit;
  bool keep_output = true;
};

// Why detection gave no candidate: every family was asked and none
// recognises the input, or there was no registry of families to ask.
enum class DetectFailure : std::uint8_t { NotRecognised, NotAvailable };

// Every candidate of every family, or why there is none.
std::expected<std::vector<DetectCandidate>, DetectFailure> detect_candidates(std::span<const std::uint8_t> bytes);

// One unpacked layer, the format found by the chain itself; or the display
// text of the chain's error.
std::expected<std::vector<std::uint8_t>, std::string> unpack_with_format(std::span<const std::uint8_t> bytes,
                                                                        const UnpackSettings& settings);

}  // namespace zuviz
