// The ARC reader on arbitrary bytes: the tolerant header scan, the strict
// layout test, and every member of a strict archive decoded by its method.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/pack/archive/arc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto listed = vq::pack::list_arc_members(bytes)) {
    for (const vq::pack::ArcMember& member : *listed) FUZZ_CHECK(member.data_offset <= size);
  }
  const auto archive = vq::pack::read_arc_archive(bytes);
  if (!archive) {
    FUZZ_CHECK(!archive.error().message().empty());
    return 0;
  }
  for (const vq::pack::ArcMember& member : archive->members) {
    const auto decoded = vq::pack::extract_arc_member(bytes, member);
    if (decoded) {
      FUZZ_CHECK(decoded->size() == member.unpacked_size);
    } else {
      FUZZ_CHECK(!decoded.error().message().empty());
    }
  }
  return 0;
}
