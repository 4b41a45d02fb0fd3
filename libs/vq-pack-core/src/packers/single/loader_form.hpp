// A packed program that carries a fixed-length loader and then the family's
// data container at a fixed offset: what the MCA, Multi-Pak, ST-Cruncher and
// POV programs share.
#pragma once

#include <cstdint>
#include <string_view>

#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"

namespace vq::pack {

struct LoaderForm {
  std::string_view family;
  std::string_view version;
  std::string_view magic;          // the container's magic
  std::uint64_t container_at;      // where the loader ends and the container starts
  std::uint64_t min_len;           // the shortest program
  std::uint64_t unpacked_at;       // the container's unpacked-length word, in the file
  std::uint64_t stream_at;         // the stream behind the container's header
  std::uint64_t container_header;  // the container header's length
};

inline bool is_loader_program(ByteSpan input, const LoaderForm& f) {
  return input.size() >= f.min_len && input[0] == 0x60 && input[1] == 0x1A &&
         has_magic_at(input, f.container_at, f.magic);
}

// The program's data segment less the container header is the packed length.
inline PackMetadata loader_program_metadata(ByteSpan input, const LoaderForm& f) {
  const std::uint32_t data = be32_at(input, 6);
  return program_metadata(input, f.family, f.version, data < f.container_header ? 0 : data - f.container_header,
                          be32_at(input, f.unpacked_at), f.stream_at);
}

// A data container's metadata: what follows the header is the stream.
inline PackMetadata loader_data_metadata(ByteSpan input, const LoaderForm& f, std::uint32_t unpacked,
                                         PackerMetadata packer_metadata) {
  PackMetadata m;
  m.packed_len = input.size() - f.container_header;
  m.unpacked_len = unpacked;
  m.header_len = f.container_header;
  m.version = std::string(f.version);
  m.packer_metadata = std::move(packer_metadata);
  m.family = f.family;
  m.codec = f.family;
  m.input_len = input.size();
  return m;
}

// The mode (and depth) a pack takes: the family's options when given, else
// the options' prg mode and the full window.
template <class Options>
Options loader_pack_options(const PackSettings& settings) {
  if (const auto* given = std::get_if<Options>(&settings.options)) return *given;
  Options o;
  o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
  return o;
}

}  // namespace vq::pack
