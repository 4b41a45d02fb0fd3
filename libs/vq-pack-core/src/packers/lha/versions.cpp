#include <array>

#include "packers/single/single_version.hpp"
#include "vq/pack/packers/lha/lha.hpp"

// LHA 1.0 and 5.0 read the same archives; they differ in what they write:
// 1.0 no -lh5- member, 5.0 its three extension bytes after every header.
namespace vq::pack {
namespace {

constexpr std::array<std::uint8_t, 3> kV5Extension = {0x20, 0x00, 0x00};

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  return depack_lha(input, limit.value_or(kLhaDefaultLimit));
}

// Without the family's options: a stored member and the default name.
LhaOptions options_of(const PackSettings& settings) {
  if (const auto* o = std::get_if<LhaOptions>(&settings.options)) {
    LhaOptions r = *o;
    if (r.method.empty()) r.method = "-lh0-";
    return r;
  }
  return LhaOptions{"-lh0-", ""};
}

PackResult<ByteVec> pack_v1(ByteSpan input, const PackSettings& settings) {
  const LhaOptions o = options_of(settings);
  if (o.method == "5" || o.method == "lh5" || o.method == "-lh5-") {
    return std::unexpected(PackError(pack_errors::PackNotSupported{"lha@1_0"}));
  }
  return pack_lha(input, o, {});
}

PackResult<ByteVec> pack_v5(ByteSpan input, const PackSettings& settings) {
  return pack_lha(input, options_of(settings), kV5Extension);
}

}  // namespace

const SingleVersionOps kLha10Ops{identify_lha, depack, pack_v1};
const SingleVersionOps kLha50Ops{identify_lha, depack, pack_v5};

}  // namespace vq::pack
