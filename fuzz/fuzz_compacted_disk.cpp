// The compacted-disk reader on arbitrary bytes: the banner, the header and
// every packet decoded under a small total limit. The tracks it reports lie
// inside the data it gives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/pack/disk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  constexpr std::uint64_t kLimit = 8u << 20;
  const auto disk = vq::pack::decode_compacted_disk(bytes, kLimit);
  if (!disk) {
    FUZZ_CHECK(!disk.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(disk->data.size() <= kLimit);
  for (const vq::pack::CompactedTrack& track : disk->tracks) {
    FUZZ_CHECK(track.offset <= disk->data.size() && track.length <= disk->data.size() - track.offset);
  }
  return 0;
}
