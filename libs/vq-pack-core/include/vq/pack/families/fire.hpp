// Pack-Fire ("fire"): its options record and its option parser; its entry in
// the family list ends the file.
#ifndef VQ_PACK_FAMILIES_FIRE_HPP
#define VQ_PACK_FAMILIES_FIRE_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

// Which loader a Pack-Fire program gets: this release's, or the release
// before it.
enum class FireLoader : std::uint8_t { current = 0, preceding = 1 };

struct FireOptions {
  static constexpr std::size_t alternative = 14;
  std::optional<std::uint32_t> offset{};  // match search window; none: the version's default
  PackMode mode = PackMode::data;
  FireLoader loader = FireLoader::current;
  friend bool operator==(const FireOptions&, const FireOptions&) = default;
};

// Pack-Fire: the match search window (hexadecimal, $0005..$FFFF), the mode
// and which release's loader the program gets.
PackResult<FireOptions> parse_fire_options(OptionEntries entries);

namespace families {
struct fire {
  using options = record_slots<FireOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_fire_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(fire)
#endif
