// LHA / LHarc ST ("lha"): its options record and its option parser; its entry
// in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_LHA_HPP
#define VQ_PACK_FAMILIES_LHA_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct LhaOptions {
  static constexpr std::size_t alternative = 25;
  std::string method = "-lh0-";
  std::string name = "DATA.DAT";
  friend bool operator==(const LhaOptions&, const LhaOptions&) = default;
};

PackResult<LhaOptions> parse_lha_options(OptionEntries entries);

namespace families {
struct lha {
  using options = record_slots<LhaOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_lha_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(lha)
#endif
