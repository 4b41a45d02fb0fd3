// Automation Packer ("automation"): its options record and its option parser;
// its entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_AUTOMATION_HPP
#define VQ_PACK_FAMILIES_AUTOMATION_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct AutomationOptions {
  static constexpr std::size_t alternative = 11;
  PackMode mode = PackMode::data;
  std::uint8_t level = 0;  // F1..F10; 0: the version's own default
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const AutomationOptions&, const AutomationOptions&) = default;
};

PackResult<AutomationOptions> parse_automation_options(OptionEntries entries);

namespace families {
struct automation {
  using options = record_slots<AutomationOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_automation_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(automation)
#endif
