// Exomizer 3: the "EXO3" container (also read as "EXOM") around an LZ77 bit
// stream that carries its own length and offset tables; bare, or as the data
// segment of a packed program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

// The packer's bit writer: bytes are opened when their first bit comes and
// fill from bit 0 up; a value's bits go highest first. Literal bytes are
// appended to `out` directly, behind the byte open at that moment.
struct ExomizerBitWriter {
  ByteVec out;
  std::optional<std::size_t> open;  // the byte being filled, when one is
  std::uint8_t bits = 0;            // gathered so far
  std::uint8_t count = 0;           // 0 to 7
};
ExomizerBitWriter exomizer_bit_writer_new(std::size_t capacity);
// The low `count` bits of `value` (up to 32).
void exomizer_write_bits(ExomizerBitWriter& writer, std::uint32_t value, unsigned count);

// Whether a value can be coded with a table, and in how many bits: the
// prefix of the first of the table's first 16 entries that covers it, its
// flag and its extra bits.
struct ExomizerValueCost {
  bool codable = false;
  std::uint32_t bits = 0;
  friend bool operator==(const ExomizerValueCost&, const ExomizerValueCost&) = default;
};
// One pair per value of first .. last (inclusive; nothing when first is
// above last), appended in order.
void exomizer_value_costs(std::uint32_t first, std::uint32_t last, std::span<const ExomizerTableEntry> table,
                          std::vector<ExomizerValueCost>& out);

// The packed program: a 28-byte header (0x601A, the rest zero before the
// build fills in the lengths) and the 518-byte loader, whose last two
// longwords (file offsets 538 and 542) take the input's even BSS length
// and its file length; the container of the whole input is its DATA.
inline constexpr std::uint64_t kExomizerLoaderText = 518;
inline constexpr std::uint64_t kExomizerBssAt = 538;
inline constexpr std::uint64_t kExomizerLengthAt = 542;
// At least 4 bytes, starting with "EXO3" or "EXOM".
bool has_exomizer_magic(ByteSpan input);
// The program test: `is_exomizer_program`.
bool is_exomizer_prg(ByteSpan input);
// The loader program, decoded once.
PackResult<ByteVec> exomizer_prg_stub();
PackResult<ByteVec> pack_exomizer_prg(ByteSpan input, const ExomizerOptions& options);
// A packed program's container decoded to its embedded length; "not an
// Exomizer PRG executable" for any other input.
PackResult<ByteVec> depack_exomizer_prg(ByteSpan input);
PackResult<PackMetadata> identify_exomizer_prg(ByteSpan input);

}  // namespace vq::pack
