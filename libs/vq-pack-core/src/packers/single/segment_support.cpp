/*
 * Reads containers with a 12-byte header: magic at 0, unpacked length at 4, packed length at 8,
 * stream from 12. The header read by read_lengths_header feeds lengths_metadata, while
 * container_stream cuts out the stream and leaves the magic to its caller.
 */
#include "packers/single/segment_support.hpp"

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"

namespace vq::pack {

using namespace pack_errors;

std::optional<LocatedContainer> program_segment(ByteSpan input, std::span<const std::string_view> magics,
                                                std::uint64_t min_len) {
  auto located = locate_prg_container(input, magics, min_len);
  // A container found outside a program counts as none here.
  if (!located || !located->in_program) return std::nullopt;
  return *located;
}

PackResult<LengthsHeader> read_lengths_header(ByteSpan input, std::span<const std::string_view> magics) {
  // Must come first: be32_at checks no bounds, and the words read below end at byte 12.
  if (input.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, input.size()}));
  bool magic = false;
  for (std::string_view m : magics) magic = magic || has_magic_at(input, 0, m);
  if (!magic) return std::unexpected(PackError(MagicMismatch{0}));
  return LengthsHeader{be32_at(input, 4), be32_at(input, 8)};
}

PackMetadata lengths_metadata(ByteSpan input, std::string_view family, std::string_view version,
                              const LengthsHeader& header, PackerMetadata packer_metadata) {
  PackMetadata m;
  m.packed_len = header.packed_len;
  m.unpacked_len = header.unpacked_len;
  m.header_len = 12;
  m.version = std::string(version);
  m.packer_metadata = std::move(packer_metadata);
  m.family = family;
  m.codec = family;
  m.input_len = input.size();
  return m;
}

PackResult<ContainerStream> container_stream(ByteSpan container) {
  if (container.size() < 12) return std::unexpected(PackError(HeaderTooShort{12, container.size()}));
  const std::uint32_t packed = be32_at(container, 8);
  // The size is at least 12 here, so the subtraction can't wrap. With 20 bytes, a packed length of
  // 8 passes and 9 fails; bytes after the stream are left out.
  if (container.size() - 12 < packed) {
    return std::unexpected(PackError(CorruptInput{container.size(), "truncated container payload"}));
  }
  return ContainerStream{container.subspan(12, packed), packed, be32_at(container, 4)};
}

}  // namespace vq::pack
