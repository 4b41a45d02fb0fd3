// The symbol index of an archive (its "/" member): which member defines
// which symbol, so that a linker pulls members without reading them all.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vq/ar/error.hpp"
#include "vq/base/bytes.hpp"

namespace vq::ar {

// The symbols that an object member defines, found by a quick scan of its
// bytes without the full object readers:
// - big-endian ELF32: the global symbols of the last symbol table that lie in
//   a section (weak symbols are left out);
// - DRI (0x601A): every symbol that is not an external reference; the
//   records that carry the rest of an extended name are no symbols;
// - a.out OMAGIC: every text, data or bss symbol.
// Names are cut at 8 bytes (DRI) or at their NUL; empty names and names that
// are not valid UTF-8 are skipped. Any other data defines nothing. The scan
// reads at most a few times the member's size in name bytes, so a hostile
// member ends it early rather than making it slow.
std::vector<std::string> defined_symbol_names(Bytes member);

// The names one member contributes to the index, and where its header is.
struct ArSymbolList {
  std::uint64_t header_offset = 0;
  std::vector<std::string> names;

  friend bool operator==(const ArSymbolList&, const ArSymbolList&) = default;
};

// One member's data and the offset its header will have in the archive.
struct ArMemberData {
  std::uint64_t header_offset = 0;
  Bytes data;
};

// `defined_symbol_names` of every member, in the members' order.
std::vector<ArSymbolList> collect_symbol_index(std::span<const ArMemberData> members);

// The data of the "/" member: the number of names (big-endian u32), the
// header offset of each name's member (u32 each), then the names, each ended
// by a NUL, in the same order. TooLarge when a header offset or the number
// of names needs more than 32 bits; CorruptSymbolIndex when a name holds a
// NUL byte (it would split into two entries).
std::expected<std::vector<std::uint8_t>, ArError> build_symbol_index(std::span<const ArSymbolList> members);

}  // namespace vq::ar
