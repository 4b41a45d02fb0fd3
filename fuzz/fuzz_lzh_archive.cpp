// The LZH reader on arbitrary bytes: the member headers, then every member
// decoded under a small limit. A refusal carries a message; a decoded member
// has the size its header declares (a directory entry none); a message about
// a member shows its name without a byte that could act on a terminal.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "vq/lzh/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)vq::lzh::probe_lzh_header(bytes);
  const auto archive = vq::lzh::read_lzh_archive(bytes);
  if (!archive) {
    FUZZ_CHECK(!archive.error().message().empty());
    return 0;
  }
  // The decoders read zero bits past a stream's end, so a few bytes may
  // declare and decode up to the limit: 1 MiB keeps each input well inside
  // the run's time limit.
  constexpr std::uint64_t kLimit = 1u << 20;
  for (const vq::lzh::LzhMember& member : archive->members) {
    (void)vq::lzh::sanitize_lzh_path(member.name);
    const auto decoded = vq::lzh::extract_lzh_member(*archive, member, kLimit);
    if (decoded) {
      // A directory entry holds nothing, whatever size its header declares.
      FUZZ_CHECK(decoded->size() == (member.method == "-lhd-" ? 0 : member.unpacked_size));
    } else {
      FUZZ_CHECK(!decoded.error().message().empty());
      FUZZ_CHECK(fuzz_terminal_safe(decoded.error().message()));
    }
  }
  return 0;
}
