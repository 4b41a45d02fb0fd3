// The ar reader on arbitrary bytes, both as the disassembler and as a
// linker reads archives: every member's view lies inside the archive.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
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
  return 0;
}
