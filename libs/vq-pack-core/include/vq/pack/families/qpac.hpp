// Q-Pac 3 ("qpac"): its options record and its option parser; its entry in
// the family list ends the file.
#ifndef VQ_PACK_FAMILIES_QPAC_HPP
#define VQ_PACK_FAMILIES_QPAC_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

VQ_PACK_LEVEL_RECORD(QpacOptions, 5, 68);

PackResult<QpacOptions> parse_qpac_options(OptionEntries entries);

// What a Q-Pac 3 container declares.
struct QpacMetadata {
  static constexpr std::size_t alternative = 38;
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
  friend bool operator==(const QpacMetadata&, const QpacMetadata&) = default;
};

namespace families {
struct qpac {
  using options = record_slots<QpacOptions>;
  using metadata = record_slots<QpacMetadata>;
  static constexpr auto parse = &parse_qpac_options;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(qpac)
#endif
