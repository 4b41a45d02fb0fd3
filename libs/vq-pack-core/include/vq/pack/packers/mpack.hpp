// MegaPacker: the container of its three methods ("MPCK" tokens, "MHUF"
// Huffman-coded bytes, "MCMP" Huffman-coded tokens), bare or behind the
// 394-byte loader of a packed program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Where a packed program's container starts.
inline constexpr std::uint64_t kMpackPrgContainerAt = 394;

std::vector<DetectHit> detect_mpack(ByteSpan input);

// A program of at least 406 bytes beginning 60 1A with an "MHUF" container
// at 394 whose total length fits the file.
bool is_mpack_prg(ByteSpan input);

// The program form first, then the bare container; `version` is the text
// the metadata carries.
PackResult<PackMetadata> identify_mpack(ByteSpan input, std::string_view version);
// The program form alone; `MagicMismatch` {0} for any other input.
PackResult<PackMetadata> identify_mpack_prg(ByteSpan input, std::string_view version);

// The container's unpacked bytes. Without a limit the default depack limit
// holds, so that a declared length alone never decides what is reserved.
PackResult<ByteVec> depack_mpack(ByteSpan container, std::optional<std::uint64_t> limit);
// The container of a packed program; `UnknownFormat` for any other input.
PackResult<ByteVec> depack_mpack_prg(ByteSpan input, std::optional<std::uint64_t> limit);

// The "MHUF" container of the input. Inputs of 2^32 bytes or more are
// refused.
PackResult<ByteVec> pack_mpack(ByteSpan input);
// The 394-byte loader (its header included).
PackResult<ByteVec> mpack_prg_stub();
// The packed program around a 394-byte `loader`: the aligned BSS length at
// 386, the file length at 390, the container of the whole file at 394.
PackResult<ByteVec> build_mpack_prg(ByteSpan loader, ByteSpan program);
PackResult<ByteVec> pack_mpack_prg(ByteSpan program);

// The diagnostic text of a token: a match, a run of one byte, or a flag
// byte with its repeated and raw byte counts.
struct MpackToken {
  enum class Shape : std::uint8_t { match, run, flags };
  Shape shape = Shape::match;
  std::uint16_t word = 0;
  std::uint32_t first = 0;   // match: length; run: count; flags: repeated bytes
  std::uint32_t second = 0;  // match: distance; run: the byte; flags: raw bytes
  friend bool operator==(const MpackToken&, const MpackToken&) = default;
};
std::string mpack_token_text(const MpackToken& token);

}  // namespace vq::pack
