// What the bytes of a decoded layer tell about the release that wrote them.
// Detection names one version for a hit, often the family's newest, while
// the releases of a family share their data formats: the note a user reads
// names every release that writes such bytes.
#include <algorithm>
#include <string>
#include <string_view>

#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

bool starts_with(ByteSpan input, std::string_view magic) {
  return input.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), input.begin(), [](char a, std::uint8_t b) {
           return static_cast<std::uint8_t>(a) == b;
         });
}

struct SharedData {
  std::string_view family;
  std::string_view version;  // the version id detection resolves to
  std::string_view magic;    // at offset 0 of data; empty: any data input
  std::string_view shown;
  // The releases' programs too: they share one codec and one loader, so
  // nothing in a program tells them apart either.
  bool programs = false;
};

// Data (and, where the loader is also the same, programs) that more than
// one release writes alike.
constexpr SharedData kShared[] = {
    {"mpack", "1_9", "", "1.3 to 1.9", true},
    {"gollum", "2_81", "", "2.80 or 2.81", true},
    {"pompey", "1_9", "", "1.9 or 1.9a", true},
    {"pfc", "3_3", "", "3.2 or 3.3"},
    // The "LSD!" container at one level; the releases' loaders differ.
    {"automation", "2.51", "LSD!", "2.3 to 2.51"},
    // 2.30 writes its own magic.
    {"sentry", "2.20", "", "2.02 to 2.20"},
    {"ice", "2.40", "", "2.31 to 2.40"},
    {"ice", "2.11", "", "2.11 to 2.13"},
    {"bytekiller", "2_0", "", "2.0 or 3.0"},
    {"bytekiller", "3_0", "", "2.0 or 3.0"},
    {"fire", "1_01", "FIRE", "2.01 or 2.04"},
    {"fire", "2_01", "FIRE", "2.01 or 2.04"},
    {"fire", "2_04", "FIRE", "2.01 or 2.04"},
    {"jam", "1_0", "", "1.0 or 1.1"},
    {"jam", "4_0", "LZH!", "2.3 to 4.0"},
    {"jam", "4_0", "LSD!", "2.1 to 4.0"},
    {"jek", "2_0", "", "1.2d to 2.3"},
};

}  // namespace

std::string version_shown(const DecodedLayer& layer, ByteSpan input) {
  for (const SharedData& row : kShared) {
    if (layer.metadata.is_program && !row.programs) continue;
    if (row.family == layer.family && row.version == layer.version &&
        (row.magic.empty() || starts_with(input, row.magic))) {
      return std::string(row.shown);
    }
  }
  std::string text(layer.version);
  std::ranges::replace(text, '_', '.');
  return text;
}

}  // namespace vq::pack
