// LZSA Streaming Realtime Packer: two byte-oriented LZ77 block formats
// (LZSA1 for version 1_0, LZSA2 for 2_0) behind a 12-byte container header
// ("LZS1" or "LZS2", unpacked length, block length), bare or as the data
// segment of a self-extracting program behind the version's loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/pack/families/lzsa.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kLzsaHeaderLen = 12;

// The block decoders: decode until `expected` bytes exist or the block
// ends. The output never grows past `expected`; a block that ends early
// gives a shorter result, which the depacks below refuse.
PackResult<ByteVec> decode_lzsa1_block(ByteSpan block, std::uint64_t expected);
PackResult<ByteVec> decode_lzsa2_block(ByteSpan block, std::uint64_t expected);

// The hash chains the packers share. Positions are unsigned with
// kLzsaNoPosition for an empty entry, so that every position of an input
// below 4 GiB has a value.
inline constexpr std::uint32_t kLzsaNoPosition = 0xFFFFFFFFu;
inline constexpr std::uint32_t kLzsaWindow = 65535;

struct LzsaMatchFinder {
  std::vector<std::uint32_t> heads; // 65,536 entries
  std::vector<std::uint32_t> chain; // one entry per input position
  std::uint32_t steps = 4;          // chain candidates examined per position
  std::uint32_t window = kLzsaWindow;
};

LzsaMatchFinder new_lzsa_match_finder(std::uint64_t input_len,
                                      std::uint32_t steps);

// A whole container (header and one block). The level picks the chain
// steps: 4 below 7, 32 from 7 on. PackFailed for a literal run the format
// cannot hold and for an input of 4 GiB or more.
PackResult<ByteVec> pack_lzsa1(ByteSpan data, const LzsaOptions &options);
PackResult<ByteVec> pack_lzsa2(ByteSpan data, const LzsaOptions &options);

// The container header.
struct LzsaHeader {
  std::string_view magic; // "LZS1" or "LZS2"
  std::uint32_t unpacked_len = 0;
  std::uint32_t block_len = 0;
};

bool is_lzs1_header(ByteSpan data);
bool is_lzs2_header(ByteSpan data);
PackResult<LzsaHeader> parse_lzsa_header(ByteSpan data);

// The plain-data depacks: the version's own magic only, the unpacked length
// held to the limit (64 MiB without one) before decoding, and a block that
// ends before the unpacked length is CorruptInput.
PackResult<ByteVec> depack_lzsa1_data(ByteSpan data);
PackResult<ByteVec> depack_lzsa2_data(ByteSpan data);
PackResult<ByteVec> depack_lzsa1_data_limited(ByteSpan data,
                                              std::uint64_t limit);
PackResult<ByteVec> depack_lzsa2_data_limited(ByteSpan data,
                                              std::uint64_t limit);

// Identify of a bare container: either magic, reported as `version`.
PackResult<PackMetadata> identify_lzsa_data(ByteSpan data,
                                            std::string_view version);

std::vector<DetectHit> detect_lzsa(ByteSpan input);

// Packed programs. The probe compares the version's stored loader code,
// all but its last four bytes (the slot that holds the inner program's
// length); the container follows the code.
struct LzsaPrgProbe {
  bool found = false;
  std::uint64_t payload_offset = 0; // of the container
  std::uint64_t slot_offset = 0;    // payload_offset - 4
};

// Where the code sits and where its slot is, for each version.
inline constexpr std::uint64_t kLzsa1LoaderCodeLen = 410;
inline constexpr std::uint64_t kLzsa2LoaderCodeLen = 600;
inline constexpr std::uint64_t kLzsa1SlotOffset = 434;
inline constexpr std::uint64_t kLzsa2SlotOffset = 624;

LzsaPrgProbe lzsa_prg_find_payload(ByteSpan data, std::string_view version);
bool lzsa_prg_is_packed(ByteSpan data);
struct LzsaPrgVersion {
  std::string_view version;
  std::uint64_t payload_offset = 0;
};
std::optional<LzsaPrgVersion> lzsa_prg_version(ByteSpan data);

PackResult<PackMetadata> identify_lzsa_prg(ByteSpan data,
                                           std::string_view version);
PackResult<ByteVec> depack_lzsa_prg(ByteSpan data, std::string_view version,
                                    std::uint64_t limit);
PackResult<ByteVec> depack_lzsa_prg_default(ByteSpan data,
                                            std::string_view version);

// The same three with the loader code given: the probe behind them, for a
// code that is not the stored one.
LzsaPrgProbe lzsa_prg_find_payload_with(ByteSpan data, std::string_view version,
                                        ByteSpan code);
PackResult<PackMetadata>
identify_lzsa_prg_with(ByteSpan data, std::string_view version, ByteSpan code);
PackResult<ByteVec> depack_lzsa_prg_with(ByteSpan data,
                                         std::string_view version,
                                         ByteSpan code, std::uint64_t limit);

// The 28-byte header (0x601A, then zeros) and the version's loader code.
// Takes "1_0", "1.0", "1", "2_0", "2.0" and "2".
PackResult<ByteVec> lzsa_prg_template(std::string_view version);

// A packed program of `program` for version "1_0" or "2_0".
PackResult<ByteVec> pack_lzsa_prg(ByteSpan program, const LzsaOptions &options,
                                  std::string_view version);
// The same around a template given (what `pack_lzsa_prg` does once it has
// the stored one): the container of the whole program as DATA, the
// program's length in the slot, the BSS reserve in the header.
PackResult<ByteVec> build_lzsa_prg(ByteSpan program_template, ByteSpan program,
                                   const LzsaOptions &options,
                                   std::string_view version);

// The depack entries of the two versions: identify, the limit, the depack.
PackResult<ByteVec> depack_entry_lzsa_v10(ByteSpan input,
                                          const UnpackSettings &settings);
PackResult<ByteVec> depack_entry_lzsa_v20(ByteSpan input,
                                          const UnpackSettings &settings);

} // namespace vq::pack
