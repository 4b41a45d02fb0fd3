// The packer library's reading and writing of GEMDOS programs: the 28-byte
// header, the segments behind it and the relocation stream, checked as the
// packers need them, and the builder that wraps a packed payload in a
// self-extracting program around a loader stub. Program packers,
// packed-program depackers and repair code all read programs through here;
// the records' layouts and codecs are those of vq/objfmt/gemdos_program.hpp,
// which the disassembler's loader and the linker use as well.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vq/objfmt/gemdos_program.hpp"
#include "vq/pack/error.hpp"

namespace vq::pack {

inline constexpr std::uint32_t GEMDOS_HEADER_LEN = objfmt::kGemdosHeaderSize;

struct PrgHeader {
  std::array<std::uint8_t, 2> magic = {0x60, 0x1A};  // as read
  std::uint32_t text_len = 0;
  std::uint32_t data_len = 0;
  std::uint32_t bss_len = 0;
  std::uint32_t sym_len = 0;
  std::uint32_t reserved = 0;
  std::uint32_t prgflags = 0;
  std::uint16_t absflag = 0;  // non-zero: no relocation information
  friend bool operator==(const PrgHeader&, const PrgHeader&) = default;
};

// One program, borrowed from its file bytes: it lives no longer than they do.
// `relocations` runs from the end of the symbol table to the end of the file,
// bytes behind the stream's end byte included.
struct PrgImage {
  PrgHeader header;
  std::span<const std::uint8_t> text;
  std::span<const std::uint8_t> data;
  std::span<const std::uint8_t> symbols;
  std::span<const std::uint8_t> relocations;
};

// Offsets of the longwords to relocate, counted from the start of TEXT,
// strictly ascending as the reader produces them.
using PrgRelocations = std::vector<std::uint32_t>;

// The header alone: `PackFailed` below 28 bytes, `UnknownFormat` without
// the magic; nothing else is checked.
PackResult<PrgHeader> parse_prg_header(std::span<const std::uint8_t> bytes);

// Header and segments, with the segment lengths checked against the address
// space and the file length.
PackResult<PrgImage> parse_prg(std::span<const std::uint8_t> bytes);

// The image's relocation list: empty when `absflag` says there is none,
// else the stream read against TEXT+DATA.
PackResult<PrgRelocations> prg_relocation_offsets(const PrgImage& image);

// True when a loader walking the image's stream up to its end byte would
// find one: the slice holds the first longword and that is 0, or a 0 byte
// follows it. `absflag` is not looked at.
bool prg_reloc_stream_terminated(const PrgImage& image);

// The offsets of one stream; `bound` is TEXT+DATA, which every relocated
// longword must lie inside. A stream that ends without its 0 byte gives the
// offsets read so far.
PackResult<PrgRelocations> parse_prg_relocations(std::span<const std::uint8_t> stream, std::uint32_t bound);

// The gate of every self-extracting packer: the program parses, and unless
// `absflag` is set its relocation stream is terminated and valid, since the
// loaders walk it up to its 0 byte.
PackResult<void> check_prg_relocations(std::span<const std::uint8_t> program);

// The stream of a strictly ascending list of even offsets; `PackFailed`
// for any other list.
PackResult<std::vector<std::uint8_t>> encode_prg_relocations(std::span<const std::uint32_t> offsets);

// Adds `delta` (modulo 2^32) to each listed longword of `buffer`. On failure
// the longwords before the failing offset stay changed: drop the buffer.
PackResult<void> apply_prg_relocations(std::span<std::uint8_t> buffer, std::span<const std::uint32_t> offsets,
                                       std::uint32_t delta);

// The DATA segment, or none when the bytes are no program or too short for
// TEXT+DATA.
std::optional<std::span<const std::uint8_t>> prg_data_segment(std::span<const std::uint8_t> bytes);

// The smallest well-formed program of exactly `total_len` bytes (at least
// 32): TEXT of bytes equal to their file position modulo 256, then an empty
// relocation stream. A smaller length is a caller's fault and aborts.
std::vector<std::uint8_t> minimal_prg(std::uint32_t total_len);

// --- Self-extracting programs --------------------------------------------

// A loader parameter: `value` written big-endian at `offset`, counted from
// the first byte of the stub file, header included.
struct PrgPatch {
  std::uint64_t offset = 0;
  std::uint32_t value = 0;
};

// The stub's header and code (patched), the payload as DATA padded to even,
// and an empty relocation stream. Where the patches overlap the second wins.
PackResult<std::vector<std::uint8_t>> build_prg_from_stub(std::span<const std::uint8_t> stub,
                                                          std::span<const std::uint8_t> payload,
                                                          std::optional<PrgPatch> first,
                                                          std::optional<PrgPatch> second);
PackResult<std::vector<std::uint8_t>> build_prg_with_patch(std::span<const std::uint8_t> stub,
                                                           std::span<const std::uint8_t> payload, PrgPatch patch);
PackResult<std::vector<std::uint8_t>> build_prg_with_patches(std::span<const std::uint8_t> stub,
                                                             std::span<const std::uint8_t> payload, PrgPatch first,
                                                             PrgPatch second);

// The memory an unpacked program occupies from its first byte to the end of
// its BSS: file length plus `bss_len` rounded up to even.
PackResult<std::uint32_t> prg_load_footprint(std::span<const std::uint8_t> input);
// `bss_len` rounded up to even (0 below 28 bytes).
PackResult<std::uint32_t> prg_bss_aligned(std::span<const std::uint8_t> input);

// The slack form: the length patch receives the input's file length and the
// built header's `bss_len` asks for the aligned BSS plus 1024 bytes of
// loader slack.
PackResult<std::vector<std::uint8_t>> build_prg_from_stub_with_bss(std::span<const std::uint8_t> stub,
                                                                   std::span<const std::uint8_t> payload,
                                                                   std::uint64_t length_offset,
                                                                   std::span<const std::uint8_t> input);

}  // namespace vq::pack
