// The historical loaders of Pack-Ice, Automation 5.01, Bytekiller and JEK
// stop on a program whose TEXT and DATA add up to an odd length (under Hatari
// an address error, or for JEK no output at all): asked for such a program,
// each version with a historical loader refuses it and names the loader that
// runs it, and that loader packs the same program.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/hatari_run.hpp"
#include "vq/pack/packers/family_options.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

PackOptions with_loader(std::string_view family, LoaderFlavour loader) {
  if (family == "ice") return IceOptions{.mode = PackMode::prg, .loader = loader};
  if (family == "automation") return AutomationOptions{.mode = PackMode::prg, .loader = loader};
  if (family == "bytekiller") return BytekillerOptions{.mode = PackMode::prg, .loader = loader};
  return JekOptions{.mode = PackMode::prg, .loader = loader};
}

TEST(HistoricalLoaders, RefuseAProgramOfOddTextAndData) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto odd = hatari_testing::hatari_with_odd_data(minimal);
  ASSERT_NE(odd.size(), minimal.size());
  std::string refused;
  for (std::string_view family : {"ice", "automation", "bytekiller", "jek"}) {
    const PackerFamily* f = find_packer_family(family);
    ASSERT_NE(f, nullptr) << family;
    const PackSettings historical_loader{{}, with_loader(family, LoaderFlavour::historical)};
    const PackSettings corrected_loader{{}, with_loader(family, LoaderFlavour::corrected)};
    for (const PackerVersion* v : f->versions()) {
      const std::string format = fmt::format("{}@{}", family, v->version_id());
      const auto historical = pack_with_format(format, odd, historical_loader);
      if (historical) continue;
      const std::string message = historical.error().message();
      if (message.find("the historical") == std::string::npos) continue;  // no program mode, or no such loader
      EXPECT_TRUE(message.ends_with(
          " loader fails on a program whose TEXT and DATA add up to an odd length; the corrected loader "
          "(loader=corrected) runs it"))
          << message;
      refused += fmt::format("{} {}\n", format, message.substr(0, message.find(" loader fails")));
      const auto corrected = pack_with_format(format, odd, corrected_loader);
      EXPECT_TRUE(corrected) << format << ": " << corrected.error().debug();
      // An even program is what the historical loader was made for.
      const auto even = pack_with_format(format, minimal, historical_loader);
      EXPECT_TRUE(even) << format << ": " << even.error().debug();
    }
  }
  // Each by its own loader's name: 2.2 shipped the loaders of 2.1.
  EXPECT_EQ(refused,
            "ice@2.40 packing failed: the historical Pack-Ice 2.40\n"
            "ice@2.4 packing failed: the historical Pack-Ice 2.4\n"
            "ice@2.11 packing failed: the historical Pack-Ice 2.11\n"
            "ice@2.12 packing failed: the historical Pack-Ice 2.12\n"
            "ice@2.13 packing failed: the historical Pack-Ice 2.13\n"
            "ice@2.20 packing failed: the historical Pack-Ice 2.20\n"
            "ice@2.31 packing failed: the historical Pack-Ice 2.31\n"
            "ice@2.34 packing failed: the historical Pack-Ice 2.34\n"
            "ice@1.13 packing failed: the historical Pack-Ice 1.13\n"
            "automation@5.01 packing failed: the historical Automation 5.01\n"
            "bytekiller@2_0 packing failed: the historical Bytekiller 2.0\n"
            "bytekiller@3_0 packing failed: the historical Bytekiller 3.0\n"
            "jek@1_2d packing failed: the historical JEK 1.2d\n"
            "jek@1_3 packing failed: the historical JEK 1.3\n"
            "jek@2_0 packing failed: the historical JEK 2.0\n"
            "jek@2_1 packing failed: the historical JEK 2.1\n"
            "jek@2_2 packing failed: the historical JEK 2.1\n"
            "jek@2_3 packing failed: the historical JEK 2.3\n");
}

}  // namespace
}  // namespace vq::pack
