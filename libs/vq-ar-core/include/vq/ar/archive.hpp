// Reading GNU ar archives: the magic, the members with their 60-byte
// headers, the symbol index "/" and the long-name table "//". The archive
// keeps views into the caller's bytes, which must outlive it and every
// member view taken from it. Member names are only ever reported, never
// used as paths here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/ar/error.hpp"
#include "vq/ar/member.hpp"
#include "vq/base/bytes.hpp"

namespace vq::ar {

// A regular member as its header describes it.
struct ArMemberEntry {
  std::string raw_name;  // the header's name field without trailing white space
  std::uint64_t header_offset = 0;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;

  friend bool operator==(const ArMemberEntry&, const ArMemberEntry&) = default;
};

// One member's view. `name` and `data` point into the archive's bytes (into
// the entry's own raw name only for an entry that is not the archive's).
struct ArMember {
  std::string_view name;
  Bytes data;
  std::uint64_t size = 0;
  std::uint64_t header_offset = 0;
  std::uint64_t mtime = 0;
};

using ArSymbolMap = std::map<std::string, std::uint64_t, std::less<>>;

struct ArArchive {
  std::vector<ArMemberEntry> members;  // regular members only, in file order
  Bytes bytes;
  ArSymbolMap symbol_index;    // name -> header offset, from "/"
  ArSymbolMap scanned_symbols;  // name -> header offset, from the member scan
  Bytes long_names;             // the "//" member's data, empty when there is none
  std::vector<std::string> warnings;

  // Long names that the members refer to ("/N"), resolved once while
  // parsing: offset N -> the name, or nothing when it is not valid UTF-8.
  // Resolving each member on its own would cost time quadratic in the
  // archive's size for a hostile table.
  std::map<std::uint64_t, std::optional<std::string_view>> resolved_long_names;
};

// Reads the archive in `bytes`. Only a missing magic (BadMagic) and a name
// field that is not UTF-8 (TruncatedHeader) fail; every other problem adds a
// warning and ends the member scan, keeping the members read before it. With
// `scan_members`, an archive whose symbol index lists no name gets its
// `scanned_symbols` from `defined_symbol_names` of every member.
std::expected<ArArchive, ArError> parse_archive(Bytes bytes, bool scan_members);

// Without the member scan, as the disassembler reads archives.
std::expected<ArArchive, ArError> parse_ar_archive(Bytes bytes);
// With the member scan, as a linker reads libraries.
std::expected<ArArchive, ArError> parse_ar_archive_indexed(Bytes bytes);

// The member under its resolved name: "/N" names the long-name table's
// entry at offset N (up to its "/"); any other name loses its trailing "/"
// and spaces ("foo.o/" is "foo.o").
ArMember member_view(const ArArchive& archive, const ArMemberEntry& entry);

// The member that defines `symbol`: looked up in the symbol index when it
// lists any name, else in the scanned symbols.
std::optional<ArMember> find_member_defining(const ArArchive& archive, std::string_view symbol);

}  // namespace vq::ar
