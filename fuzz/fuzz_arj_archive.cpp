// The ARJ reader on arbitrary bytes: the header blocks, then every member
// decoded under a small limit, checked against its size and CRC-32.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/pack/archive/arj.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto archive = vq::pack::read_arj_archive(bytes);
  if (!archive) {
    FUZZ_CHECK(!archive.error().message().empty());
    return 0;
  }
  constexpr std::uint64_t kLimit = 16u << 20;
  for (std::size_t i = 0; i < archive->members.size(); ++i) {
    const auto decoded = vq::pack::extract_arj_member(*archive, i, kLimit);
    if (decoded) {
      FUZZ_CHECK(decoded->size() == archive->members[i].uncompressed_size);
    } else {
      FUZZ_CHECK(!decoded.error().message().empty());
    }
  }
  FUZZ_CHECK(!vq::pack::extract_arj_member(*archive, archive->members.size(), kLimit));
  return 0;
}
