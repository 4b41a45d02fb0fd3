#include "vq/pack/packers/compress.hpp"

#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

PackResult<PackMetadata> identify(ByteSpan input) {
  if (is_compress_prg(input)) return identify_compress_prg(input, "2_6_1");
  return identify_compress(input);
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (is_compress_prg(input)) return depack_compress_prg(input);
  return depack_compress(input, limit, false);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  CompressOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data, 16};
  if (const auto* own = std::get_if<CompressOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_compress_prg(input, options);
  return pack_compress(input, options.max_bits);
}

}  // namespace

const SingleVersionOps kCompressOps{identify, depack, pack};

bool is_compress_prg(ByteSpan input) {
  if (input.size() < 28 || input[0] != 0x60 || input[1] != 0x1A) return false;
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  if (text != 640 && text != 656) return false;
  return input.size() >= text + 31 && input[28 + text] == 0x1F && input[29 + text] == 0x9D;
}

PackResult<PackMetadata> identify_compress_prg(ByteSpan input, std::string_view version) {
  if (!is_compress_prg(input)) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  const std::uint64_t data = *bytes_read_be_u32(input, 6);
  const std::uint64_t unpacked = *bytes_read_be_u32(input, text + 24);
  return program_metadata(input, "compress", version, data < 3 ? 0 : data - 3, unpacked, text + 31);
}

std::vector<DetectHit> detect_compress(ByteSpan input) {
  if (is_compress_prg(input) || (input.size() >= 3 && input[0] == 0x1F && input[1] == 0x9D)) {
    return {DetectHit{"compress", "2_6_1", 0, 0}};
  }
  return {};
}

// PENDING: the LZW codec and the packed-program loader replace these
// answers.
PackResult<ByteVec> depack_compress(ByteSpan, std::optional<std::uint64_t>, bool) {
  return std::unexpected(not_available_yet("depack_compress"));
}
PackResult<ByteVec> depack_compress_prg(ByteSpan) { return std::unexpected(not_available_yet("depack_compress_prg")); }
PackResult<ByteVec> pack_compress(ByteSpan, std::uint8_t) { return std::unexpected(not_available_yet("pack_compress")); }
PackResult<ByteVec> pack_compress_prg(ByteSpan, const CompressOptions&) {
  return std::unexpected(not_available_yet("pack_compress_prg"));
}

}  // namespace vq::pack
