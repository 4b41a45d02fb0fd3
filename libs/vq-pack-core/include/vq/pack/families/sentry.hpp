// Sentry Packer ("sentry"): its options record and its option parser; its
// entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_SENTRY_HPP
#define VQ_PACK_FAMILIES_SENTRY_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

struct SentryOptions {
  static constexpr std::size_t alternative = 40;
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  friend bool operator==(const SentryOptions&, const SentryOptions&) = default;
};

PackResult<SentryOptions> parse_sentry_options(OptionEntries entries);

namespace families {
struct sentry {
  using options = record_slots<SentryOptions>;
  using metadata = record_slots<>;
  static constexpr auto parse = &parse_sentry_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(sentry)
#endif
