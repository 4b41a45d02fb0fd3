#include "vq/pack/packers/atomik.hpp"

namespace vq::pack {

namespace {

struct LoaderLengths {
  std::string_view release;
  std::uint64_t startup;
  std::uint64_t preceding;
};
constexpr LoaderLengths kLoaders[] = {{"3_3", 716, 658}, {"3_5", 816, 758}, {"3_6", 816, 758}};
constexpr std::uint64_t kPrgHeader = 28;

}  // namespace

bool atomik_loader_offset_matches(std::string_view release, std::uint64_t offset) {
  for (const LoaderLengths& l : kLoaders) {
    if (l.release == release) return offset == kPrgHeader + l.startup || offset == kPrgHeader + l.preceding;
  }
  return false;
}

bool atomik_v33_known_loader_offset(std::uint64_t offset) {
  // 638 is where the picture loader of 3.3 ends.
  return offset == 638 || atomik_loader_offset_matches("3_3", offset);
}

// PENDING: the stored 3.3 startup loaders and the plain and picture layouts
// replace this answer; until then no Atomik 3.3 program is recognised.
PackResult<std::uint64_t> atomik_v33_prg_find_payload(ByteSpan) {
  return std::unexpected(not_available_yet("atomik_v33_prg_find_payload"));
}

// PENDING: the stored 3.5 and 3.6 loaders (plain and picture) replace this
// answer; until then no Atomik 3.5 program is recognised.
PackResult<std::uint64_t> atomik_picture_prg_find_payload(ByteSpan) {
  return std::unexpected(not_available_yet("atomik_picture_prg_find_payload"));
}

}  // namespace vq::pack
