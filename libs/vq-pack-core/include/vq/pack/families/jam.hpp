// JAM Packer ("jam"): its options records and its option parser; its entry in
// the family list ends the file.
#ifndef VQ_PACK_FAMILIES_JAM_HPP
#define VQ_PACK_FAMILIES_JAM_HPP

#include "vq/pack/families/records.hpp"

namespace vq::pack {

// The JAM methods; their names are also the texts messages print.
enum class JamMethod : std::uint8_t { Lzh = 0, Lzw = 1, V2 = 2, Autm = 3, Ice = 4 };

// JAM 1.0, 1.1, 2.3 and 2.4: the method alone.
struct JamOptions {
  static constexpr std::size_t alternative = 20;
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamOptions&, const JamOptions&) = default;
};

struct JamV21Options {
  static constexpr std::size_t alternative = 21;
  PackMode mode = PackMode::data;
  bool fast = false;  // speed: slow (false) or fast
  bool flash = true;
  bool heading = true;
  JamMethod method = JamMethod::V2;
  friend bool operator==(const JamV21Options&, const JamV21Options&) = default;
};

struct JamV30Options {
  static constexpr std::size_t alternative = 22;
  PackMode mode = PackMode::data;
  bool flash = true;
  bool heading = true;
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamV30Options&, const JamV30Options&) = default;
};

struct JamV40Options {
  static constexpr std::size_t alternative = 23;
  std::optional<std::uint64_t> window{};  // none: "max"
  PackMode mode = PackMode::data;
  bool flash = true;
  bool heading = true;
  JamMethod method = JamMethod::Lzh;
  friend bool operator==(const JamV40Options&, const JamV40Options&) = default;
};

// JAM 1.0, 1.1, 2.3 and 2.4: the method alone, its default by version.
PackResult<JamOptions> parse_jam_method_options(OptionEntries entries, std::string_view version_id);
PackResult<JamV21Options> parse_jam_v21_options(OptionEntries entries);
PackResult<JamV30Options> parse_jam_v30_options(OptionEntries entries);
PackResult<JamV40Options> parse_jam_options(OptionEntries entries);

namespace families {
struct jam {
  using options = record_slots<JamOptions, JamV21Options, JamV30Options, JamV40Options>;
  using metadata = record_slots<>;
  // The record depends on the version: 2.1, 3.0 and 4.0 have their own,
  // the other versions take the method alone.
  template <class Wrap>
  static auto parse_for_version(std::string_view version_id, OptionEntries entries, Wrap wrap) {
    if (version_id == "2_1") return wrap(parse_jam_v21_options(entries));
    if (version_id == "3_0") return wrap(parse_jam_v30_options(entries));
    if (version_id == "4_0") return wrap(parse_jam_options(entries));
    return wrap(parse_jam_method_options(entries, version_id));
  }
};
}  // namespace families

}  // namespace vq::pack

#endif

#ifdef VQ_PACK_FAMILY
VQ_PACK_FAMILY(jam)
#endif
