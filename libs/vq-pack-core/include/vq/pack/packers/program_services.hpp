// Packed-program services of single families that the shared pack-core code
// calls: Ivory Dragon, F-Packer 2 and UPACK programs, and the UPX form of
// the NRV2B decoder.
#pragma once

#include <cstdint>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// Where an Ivory Dragon 3.0 program keeps its packed stream.
struct IdragonPrgStream {
  ByteSpan stream;
  std::uint64_t unpacked_len = 0;
  std::uint64_t loader_len = 0;  // 794 or 1158
};

PackResult<IdragonPrgStream> idragon_prg_find_stream(ByteSpan input);
// The same over the given plain (794-byte) and multipart (1158-byte)
// loaders: `UnknownFormat` for no program, `CorruptInput` {0} for a program
// that is no well-formed Ivory Dragon executable.
PackResult<IdragonPrgStream> idragon_prg_find_stream_with(ByteSpan input, ByteSpan plain_loader,
                                                          ByteSpan multipart_loader);
// The unpacked program of an Ivory Dragon 3.0 packed program.
PackResult<ByteVec> depack_idragon_prg(ByteSpan input);
// A GEMDOS program packed behind the original 3.0 loader with its presentation.
PackResult<ByteVec> pack_idragon_prg_v30(ByteSpan program, const IdragonV3Options& options);

// The metadata of an F-Packer 2 program: the "FTL2" container in the data
// segment behind the 342-byte loader.
PackResult<PackMetadata> identify_ftlp_prg(ByteSpan input, std::string_view version);
// `InvalidOptions` "ftlp" for an input that is not a program; then the
// loader, the FTLP packer and the load footprint, whose errors pass through.
PackResult<ByteVec> pack_ftlp_prg(ByteSpan program, const FtlpOptions& options);
// The 342-byte loader as the stub store keeps it.
PackResult<ByteVec> ftlp_prg_stub();

// The self-extracting UPACK program: the stored loader, then an "LSD1" container.
PackResult<ByteVec> pack_upack_prg(ByteSpan program);

// The NRV2B decoder as the UPX packer writes its stream; `expected` is the
// unpacked length the header declares.
PackResult<ByteVec> depack_upx_nrv2b(ByteSpan packed, std::uint64_t packed_len, std::uint64_t expected);

}  // namespace vq::pack
