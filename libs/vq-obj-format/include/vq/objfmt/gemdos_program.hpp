// The GEMDOS program file: the 28-byte header, and the relocation stream
// that lists the longwords a loader adds the load address to. DRI objects
// share the header. Decoders check only that the bytes are there; what a
// reader refuses (a wrong magic, sizes past the file) is the reader's call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>


namespace vq::objfmt {

inline constexpr std::uint16_t kGemdosMagic = 0x601A;  // a BRA.S over the rest of the header
inline constexpr std::size_t kGemdosHeaderSize = 28;
// The reserved long of a program linked by the MiNT tool chain.
inline constexpr std::uint32_t kMintMarker = 0x4D694E54;  // "MiNT"
// The absolute flag a writer sets for a program without relocation
// information; readers take any non-zero value so.
inline constexpr std::uint16_t kAbsflagNoRelocation = 0xFFFF;

// Bits of the program flags long.
inline constexpr std::uint32_t kPrgFastload = 0x00000001;    // clear only the bss, not the whole heap
inline constexpr std::uint32_t kPrgTtRamLoad = 0x00000002;   // may load into alternate RAM
inline constexpr std::uint32_t kPrgTtRamMalloc = 0x00000004; // may allocate alternate RAM
inline constexpr std::uint32_t kPrgProtectionMask = 0x00000030;
inline constexpr unsigned kPrgProtectionShift = 4;
inline constexpr std::uint32_t kPrgSharedText = 0x00001000;
inline constexpr unsigned kPrgTtRamSizeShift = 28;           // units of 128 KiB, less one

struct GemdosHeader {
  std::uint16_t magic = kGemdosMagic;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t symbol_size = 0;
  std::uint32_t reserved = 0;
  std::uint32_t prgflags = 0;
  std::uint16_t absflag = 0;

  bool has_magic() const { return magic == kGemdosMagic; }
  // A zero absolute flag: the relocation stream follows the symbol table.
  bool has_relocations() const { return absflag == 0; }

  friend bool operator==(const GemdosHeader&, const GemdosHeader&) = default;
};

// The header at the start of `file`; none when fewer than 28 bytes are
// there. The magic word is read, not checked.
std::optional<GemdosHeader> decode_gemdos_header(std::span<const std::uint8_t> file);
std::array<std::uint8_t, kGemdosHeaderSize> encode_gemdos_header(const GemdosHeader& header);
void append_gemdos_header(std::vector<std::uint8_t>& out, const GemdosHeader& header);

// ---- Relocation stream ------------------------------------------------------
// A big-endian long, the offset of the first relocated longword from the
// start of the text (0: nothing to relocate, and nothing follows); then one
// byte per step: 0 ends the stream, 1 moves 254 bytes on without a fix-up,
// any other value moves that many bytes on and fixes the longword there.

inline constexpr std::uint8_t kRelocEnd = 0;
inline constexpr std::uint8_t kRelocSkip = 1;
inline constexpr std::uint32_t kRelocSkipDistance = 254;

// Walks a stream byte by byte; the caller adds the distances up and applies
// its own checks on the way.
class RelocationStreamReader {
 public:
  enum class Step : std::uint8_t {
    Fix,        // move `distance` on and fix the longword there
    Skip,       // move kRelocSkipDistance on, nothing to fix
    End,        // the end byte (consumed)
    Exhausted,  // the bytes ran out before an end byte
  };

  explicit RelocationStreamReader(std::span<const std::uint8_t> stream) : stream_(stream) {}

  // The first offset, consuming its four bytes; none when they are not all
  // there (nothing is consumed then).
  std::optional<std::uint32_t> first();
  Step next(std::uint32_t& distance);
  // std::span<const std::uint8_t> consumed so far.
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> stream_;
  std::size_t pos_ = 0;
};

struct DecodedRelocations {
  std::vector<std::uint32_t> offsets;  // from the start of the text, in stream order
  bool terminated = false;             // a first long of 0, or an end byte was read
  std::size_t length = 0;              // bytes of the stream read
};

// The whole stream; none when it is shorter than its first long or an
// offset would pass 2^32 - 1.
std::optional<DecodedRelocations> decode_relocation_stream(std::span<const std::uint8_t> stream);

// Why a list of offsets has no stream: the first odd offset, else the first
// neighbours of which the later is not greater.
struct RelocationListFault {
  enum class Kind : std::uint8_t { OddOffset, NotStrictlyAscending };
  Kind kind = Kind::OddOffset;
  std::uint32_t prev = 0;  // NotStrictlyAscending only
  std::uint32_t next = 0;  // the odd offset, or the later neighbour

  friend bool operator==(const RelocationListFault&, const RelocationListFault&) = default;
};

std::optional<RelocationListFault> find_relocation_list_fault(std::span<const std::uint32_t> offsets);

// The stream of an ascending list of even offsets: four zero bytes for an
// empty list, else the first offset, the steps (a distance d as
// (d - 1) / 254 skip bytes and then the rest) and the end byte. A list that
// starts at offset 0 is written so too, though its first long then reads as
// "nothing to relocate".
std::expected<std::vector<std::uint8_t>, RelocationListFault> encode_relocation_stream(
    std::span<const std::uint32_t> offsets);

}  // namespace vq::objfmt
