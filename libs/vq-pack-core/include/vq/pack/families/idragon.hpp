// Ivory Dragon ("idragon"): its options records, its metadata record and its
// option parser; its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_IDRAGON_HPP
#define VQ_PACK_FAMILIES_IDRAGON_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(IdragonOptions, 5, 69);

enum class IdragonSpeed : std::uint8_t { slow = 0, mid = 1, fast = 2 };

enum class IdragonFlash : std::uint8_t { off = 0, move = 1, eor = 2, or_ = 3, not_ = 4, and_ = 5 };

enum class IdragonFlashTarget : std::uint8_t { background = 0, text = 1 };

struct IdragonV3Options {
  static constexpr std::size_t alternative = 70;
  PackMode mode = PackMode::data;
  IdragonSpeed speed = IdragonSpeed::slow;
  bool multipart = false;
  IdragonFlash flash = IdragonFlash::off;
  std::optional<std::uint16_t> flash_colour = 0x444;  // none: no colour
  IdragonFlashTarget flash_target = IdragonFlashTarget::background;
  bool message = false;
  std::array<std::string, 4> message_lines{};
  friend bool operator==(const IdragonV3Options&, const IdragonV3Options&) = default;
};

// The lengths of an Ivory Dragon container or packed program.
struct IdragonMetadata {
  static constexpr std::size_t alternative = 11;
  std::uint64_t unpacked_len = 0;
  std::uint64_t packed_len = 0;
  friend bool operator==(const IdragonMetadata&, const IdragonMetadata&) = default;
};

// Ivory Dragon releases before 3.0.
PackResult<IdragonOptions> parse_idragon_v10_options(OptionEntries entries);
// Ivory Dragon 3.0: the container, the search speed and the presentation
// of the packed program's loader.
PackResult<IdragonV3Options> parse_idragon_options(OptionEntries entries);

namespace families {
struct idragon {
  using options = record_slots<IdragonOptions, IdragonV3Options>;
  using metadata = record_slots<IdragonMetadata>;
  // 3.0 has a record of its own; the releases before it share one.
  template <class Wrap>
  static auto parse_for_version(std::string_view version_id, OptionEntries entries, Wrap wrap) {
    if (version_id == "3_0") return wrap(parse_idragon_options(entries));
    return wrap(parse_idragon_v10_options(entries));
  }
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(idragon)
#endif
