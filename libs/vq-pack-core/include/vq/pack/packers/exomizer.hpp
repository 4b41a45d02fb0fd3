// Exomizer 3: the "EXO3" container (also read as "EXOM") around an LZ77 bit
// stream that carries its own length and offset tables; bare, or as the data
// segment of a packed program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vq/pack/families/exomizer.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// One entry of a stream's table: it covers base .. base + 2^width - 1.
struct ExomizerTableEntry {
  std::uint32_t base = 0;
  std::uint8_t width = 0;
  friend bool operator==(const ExomizerTableEntry&, const ExomizerTableEntry&) = default;
};

// The stream's bits, taken from bit 0 of each bit byte up, and the literal
// bytes that sit between the bit bytes. Byte 0 is the first bit byte.
class ExomizerBitReader {
 public:
  // An empty stream has no bit to give.
  explicit ExomizerBitReader(ByteSpan stream)
      : stream_(stream), word_(stream.empty() ? 1u : stream[0] | 0x100u) {}
  PackResult<std::uint32_t> bit();
  // `n` bits (up to 16), the first one read as the highest.
  PackResult<std::uint32_t> bits(unsigned n);
  PackResult<std::uint8_t> literal();
  std::uint64_t position() const { return pos_; }
  std::uint64_t size() const { return stream_.size(); }

 private:
  ByteSpan stream_;
  std::uint64_t pos_ = 1;
  std::uint32_t word_;
};

// One table of `count` 4-bit widths; each table's bases start again at 1.
PackResult<std::vector<ExomizerTableEntry>> read_exomizer_table(ExomizerBitReader& reader, std::size_t count);

// The stream behind the container header. With an expected size, the output
// is held to it and must reach it exactly; without one, to 64 MiB.
PackResult<ByteVec> depack_exomizer(ByteSpan stream, std::optional<std::uint32_t> expected);
// A whole container: 12 bytes or more, "EXO3" or "EXOM", the stream from 12.
PackResult<ByteVec> depack_exomizer_container(ByteSpan input);

// The complete "EXO3" container: an optimal parse at levels 2 and up, the
// greedy one below.
PackResult<ByteVec> pack_exomizer(ByteSpan input, const ExomizerOptions& options);
// The magic and both sizes, big-endian, appended to `out`.
void write_exomizer_header(std::string_view magic, std::uint32_t unpacked, std::uint32_t packed, ByteVec& out);

// A program of 28 bytes or more (60 1A) whose data segment, 12 bytes or more
// and inside the file, starts with "EXO3" or "EXOM".
bool is_exomizer_program(ByteSpan input);

std::vector<DetectHit> detect_exomizer(ByteSpan input);
// The packed program's metadata when the input is one, else the plain
// container's.
PackResult<PackMetadata> identify_exomizer(ByteSpan input);

// The packed-program services.
PackResult<ByteVec> pack_exomizer_prg(ByteSpan input, const ExomizerOptions& options);
PackResult<ByteVec> depack_exomizer_prg(ByteSpan input);
PackResult<PackMetadata> identify_exomizer_prg(ByteSpan input);

}  // namespace vq::pack
