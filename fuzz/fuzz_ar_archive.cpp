// The ar reader on arbitrary bytes, both as the disassembler and as a
// linker reads archives: every member's view lies inside the archive. The
// member table the tool prints, or its refusal, holds no byte that could act
// on a terminal, whatever the names hold.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "objects/archive_listing.hpp"
#include "vq/ar/archive.hpp"

namespace {

void check_archive(const vq::ar::ArArchive& archive, std::span<const std::uint8_t> bytes) {
  for (const vq::ar::ArMemberEntry& entry : archive.members) {
    const vq::ar::ArMember member = vq::ar::member_view(archive, entry);
    FUZZ_CHECK(member.data.size() <= bytes.size());
    FUZZ_CHECK(member.data.empty() ||
               (member.data.data() >= bytes.data() && member.data.data() + member.data.size() <= bytes.data() + bytes.size()));
  }
  for (const auto& [name, offset] : archive.symbol_index) (void)vq::ar::find_member_defining(archive, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto plain = vq::ar::parse_ar_archive(bytes)) {
    check_archive(*plain, bytes);
  } else {
    FUZZ_CHECK(!plain.error().message().empty());
  }
  if (const auto indexed = vq::ar::parse_ar_archive_indexed(bytes)) check_archive(*indexed, bytes);
  if (const auto table = zuviz::list_archive_members(bytes)) {
    FUZZ_CHECK(fuzz_terminal_safe(*table));
  } else {
    FUZZ_CHECK(fuzz_terminal_safe(table.error().message()));
  }
  return 0;
}
