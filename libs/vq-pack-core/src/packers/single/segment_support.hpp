// What the families that keep their container as a packed program's data
// segment share: the program rule, the 12-byte length header and the
// container rule of their depack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vq/pack/registry.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

// The data segment of a program (28 bytes or more, 0x60 0x1A) that holds
// 28 + text + data bytes, whose data segment is at least `min_len` long and
// starts with one of the magics; none for any other input.
std::optional<LocatedContainer> program_segment(ByteSpan input, std::span<const std::string_view> magics,
                                                std::uint64_t min_len);

// The two words of a magic, unpacked length, packed length header.
struct LengthsHeader {
  std::uint32_t unpacked_len = 0;
  std::uint32_t packed_len = 0;
};
// The data form's checks: 12 bytes, then the magic at 0.
PackResult<LengthsHeader> read_lengths_header(ByteSpan input, std::span<const std::string_view> magics);
// The metadata of such a data container.
PackMetadata lengths_metadata(ByteSpan input, std::string_view family, std::string_view version,
                              const LengthsHeader& header, PackerMetadata packer_metadata);

// The stream of a container that must hold its declared packed length.
struct ContainerStream {
  ByteSpan stream;
  std::uint32_t packed_len = 0;
  std::uint32_t unpacked_len = 0;
};
PackResult<ContainerStream> container_stream(ByteSpan container);

}  // namespace vq::pack
