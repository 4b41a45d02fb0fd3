// The releases a decoded layer names: where several releases write the same
// bytes (the same codec and, for a program, the same loader), the note
// names all of them; where a program's loader tells them apart, the one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

struct Row {
  std::string_view format;  // the release that packs, by the name a user passes
  bool program;
  std::string_view shown;
  bool has_modes = true;  // false: a data-only family without a mode option
};

TEST(VersionShown, IdenticalReleasesAreNamedAsARange) {
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(program, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const Row rows[] = {
      {"mpack@1.3", false, "1.3 to 1.9"},   {"mpack@1.7", false, "1.3 to 1.9"},
      {"mpack@1.9", false, "1.3 to 1.9"},   {"mpack@1.3", true, "1.3 to 1.9"},
      {"mpack@1.9", true, "1.3 to 1.9"},    {"gollum@2.80", false, "2.80 or 2.81"},
      {"gollum@2.81", false, "2.80 or 2.81"}, {"gollum@2.80", true, "2.80 or 2.81"},
      {"sentry@2.02", false, "2.02 to 2.20"}, {"sentry@2.11", false, "2.02 to 2.20"},
      {"sentry@2.20", false, "2.02 to 2.20"},
      {"pompey@1.9", false, "1.9 or 1.9a"},   {"pompey@1.9a", false, "1.9 or 1.9a"},
      {"pompey@1.9a", true, "1.9 or 1.9a"},
      {"pfc@3.2", false, "3.2 or 3.3", false}, {"pfc@3.3", false, "3.2 or 3.3", false},
      {"automation@2.3", false, "2.3 to 2.51"}, {"automation@2.4", false, "2.3 to 2.51"},
      {"automation@2.51", false, "2.3 to 2.51"},
      // A magic of its own.
      {"sentry@2.30", false, "2.30"},
      // A codec or a loader of its own.
      {"sentry@2.05", true, "2.05"},          {"sentry@2.20", true, "2.20"},
      {"pompey@1.5", false, "1.5"},           {"pompey@1.5", true, "1.5"},
      {"automation@2.3", true, "2.3"},        {"automation@2.51", true, "2.51"},
      {"automation@5.01", false, "5.01"},
  };
  for (const Row& r : rows) {
    const std::string what = std::string(r.format) + (r.program ? " program" : " data");
    std::vector<std::string_view> options;
    if (r.has_modes) options.push_back(r.program ? "mode=prg" : "mode=data");
    auto settings = parse_options_for_format(r.format, options);
    ASSERT_TRUE(settings) << what << ": " << settings.error().debug();
    const ByteSpan input = r.program ? ByteSpan(program) : ByteSpan(text).first(20000);
    auto packed = pack_with_format(r.format, input, *settings);
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    auto layer = detect_and_unpack_layer(*packed, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
    ASSERT_TRUE(layer) << what << ": " << layer.error().debug();
    EXPECT_TRUE(std::ranges::equal(layer->output, input)) << what;
    EXPECT_EQ(version_shown(*layer, *packed), r.shown) << what;
  }
}

}  // namespace
}  // namespace vq::pack
