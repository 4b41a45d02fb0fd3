// Bytekiller ST ("bytekiller"): its options record and its option parser; its
// entry in the family list ends the file.
#ifndef VQ_PACK_FAMILIES_BYTEKILLER_HPP
#define VQ_PACK_FAMILIES_BYTEKILLER_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

// The search size of Bytekiller 2.0r (8192, 2048 or 1024 bytes).
enum class BytekillerCompression : std::uint8_t { max = 0, min = 1, test = 2 };

struct BytekillerOptions {
  static constexpr std::size_t alternative = 3;
  PackMode mode = PackMode::data;
  LoaderFlavour loader = LoaderFlavour::corrected;
  std::optional<BytekillerCompression> compression{};  // 2.0r only; none: max
  friend bool operator==(const BytekillerOptions&, const BytekillerOptions&) = default;
};

PackResult<BytekillerOptions> parse_bytekiller_options(OptionEntries entries);
// Version 2_0r also takes "compression" and refuses "loader".
PackResult<BytekillerOptions> parse_bytekiller_options_for_version(std::string_view version_id,
                                                                   OptionEntries entries);

namespace families {
struct bytekiller {
  using options = record_slots<BytekillerOptions>;
  using metadata = record_slots<>;
  // 2.0r takes "compression", which the version's key check lets through;
  // the family parser alone would refuse it.
  static constexpr auto parse = &parse_bytekiller_options_for_version;
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(bytekiller)
#endif
