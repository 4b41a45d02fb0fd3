// What the two versions share: detection, the 3_0 identification of both
// of its forms, and the 3_0 depack path.
#include "vq/pack/packers/speed3.hpp"

namespace vq::pack {

std::vector<DetectHit> detect_speed3(ByteSpan input) {
  // A header that fails its checks gives no hit for its version; the later
  // tests still run.
  if (parse_sp20_header(input)) return {DetectHit{"speed3", "2_0", 0, 0}};
  if (is_spv3(input) && parse_spv3_header(input)) return {DetectHit{"speed3", "3_0", 0, 0}};
  if (parse_speed3_prg_stream(input)) return {DetectHit{"speed3", "3_0", 28, 0}};
  return {};
}

PackResult<PackMetadata> identify_speed3_v30(ByteSpan input) {
  PackMetadata m;
  m.version = "3_0";
  m.family = "speed3";
  m.codec = "speed3";
  if (const auto stream = parse_speed3_prg_stream(input)) {
    m.packed_len = std::uint64_t{stream->stream_len} - 16;
    m.unpacked_len = stream->unpacked_len;
    m.header_len = 28;
    m.packer_metadata = Speed3Metadata{0, stream->stream_len, stream->unpacked_len};
    m.input_len = input.size();
    m.is_program = true;
    return m;
  }
  // A program stream's fault gives way to what the SPv3 header says.
  const auto header = parse_spv3_header(input);
  if (!header) return std::unexpected(header.error());
  m.packed_len = std::uint64_t{header->packed_len} - 16;
  m.unpacked_len = header->unpacked_len;
  m.header_len = 16;
  m.packer_metadata = Speed3Metadata{header->header_word, header->packed_len, header->unpacked_len};
  m.input_len = header->packed_len;
  m.is_program = false;
  return m;
}

PackResult<ByteVec> depack_speed3_v30_auto(ByteSpan input, std::uint64_t limit, bool discard_output) {
  auto out = parse_speed3_prg_stream(input) ? speed3_parse_flattened_prg(input, limit)
                                            : depack_speed3_v30_data(input, limit);
  if (out && discard_output) return ByteVec{};
  return out;
}

}  // namespace vq::pack
