// What the packers write, the unpack that finds the format itself reads
// back: every version that packs data, on one byte, a text, 64 KiB of zeros
// and 64 KiB of random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/capabilities.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "../packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

std::string outcome(const PackResult<ByteVec>& r, const ByteVec& expected) {
  if (!r) return r.error().message();
  if (*r == expected) return "same";
  return fmt::format("{} bytes, not the {} packed", r->size(), expected.size());
}

// A pack may refuse an input its format cannot hold (and say why); what it
// does write must come back whole, never one byte longer or in another
// family's reading. The families whose detection this work settles must
// pack every input here that their format holds.
TEST(UnpackRoundTrip, EveryDataPackerIsReadBack) {
  const std::string phrase = "The quick brown fox jumps over the lazy dog; the lazy dog sleeps on. ";
  std::string text;
  while (text.size() < 5000) text += phrase;
  text.resize(5000);
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"one byte", {0x41}},
      {"text", ByteVec(text.begin(), text.end())},
      {"zeros", ByteVec(65536, 0)},
      {"random", testing::random_bytes(65536, 256, 5)},
  };
  const std::set<std::string_view> must_pack = {"powerpacker", "rnc", "atomik", "bytekiller", "happy", "jam",
                                                "ice",         "fire", "mbpack", "jek"};
  std::vector<std::string> faults;
  std::size_t read_back = 0;
  for (const PackerFamily* family : packer_registry()) {
    for (const PackerVersion* version : family->versions()) {
      if (!version->capabilities().b1 || !version->mode_support(PackMode::data).pack) continue;
      for (const auto& in : inputs) {
        const std::string who = fmt::format("{}@{} {}", family->family_id(), version->version_id(), in.name);
        auto packed = version->pack_with_settings(in.input, PackSettings{});
        if (!packed && packed.error().message().find("is not available yet") != std::string::npos) {
          // A stand-in: the capability listing must not claim it.
          const VersionCapability listed = describe_version(family->family_id(), version->version_id(), {});
          const bool marked = std::ranges::any_of(listed.modes, [](const ModeCapability& m) {
            return m.mode == "data" && m.pack_stand_in && !m.claim_first;
          }) && !listed.data_claimed;
          if (!marked) faults.push_back(who + ": a stand-in pack the capability listing claims");
          continue;
        }
        if (!packed) {
          const std::string why = packed.error().message();
          // Formats that cannot keep an odd length, or a single byte, or a
          // packer that refuses data that does not shrink, say so.
          const bool held = in.input.size() % 2 == 0 && in.input.size() > 1;
          const bool large = in.input.size() > 65535;
          if (must_pack.contains(family->family_id()) && held && !(large && why.find("16-bit") != std::string::npos) &&
              why.find("does not shrink") == std::string::npos) {
            faults.push_back(who + ": pack: " + why);
          }
          continue;
        }
        const std::string back = outcome(unpack_with_format(*packed, std::nullopt, UnpackSettings{}), in.input);
        if (back == "same") {
          ++read_back;
        } else {
          faults.push_back(who + ": " + back);
        }
      }
    }
  }
  EXPECT_GT(read_back, 0u);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// The historical loaders fail on a program of odd TEXT and DATA: packing one
// with them is refused, naming the loader that runs it; the corrected loader
// packs it, and the historical one still packs an even program.
TEST(HistoricalLoaders, RefuseProgramsTheyWouldCrashOn) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ByteVec odd = minimal;
  const std::uint64_t data_end = 28 + testing::be32_at(odd, 2) + testing::be32_at(odd, 6);
  ASSERT_EQ(data_end % 2, 0u);
  odd.insert(odd.begin() + static_cast<std::ptrdiff_t>(data_end), std::uint8_t{0x5A});
  testing::put_be32(odd, 6, testing::be32_at(odd, 6) + 1);
  const struct {
    std::string_view format;
    std::string_view loader;
  } cases[] = {
      {"ice@2.40", "Pack-Ice 2.40"},        {"ice@2.31", "Pack-Ice 2.31"},     {"ice@2.20", "Pack-Ice 2.20"},
      {"ice@2.11", "Pack-Ice 2.11"},        {"ice@1.13", "Pack-Ice 1.13"},     {"automation@5.01", "Automation 5.01"},
      {"bytekiller@2_0", "Bytekiller 2.0"}, {"bytekiller@3_0", "Bytekiller 3.0"}, {"jek@1_3", "JEK 1.3"},
  };
  for (const auto& c : cases) {
    const std::string_view historical[] = {"mode=prg", "loader=historical"};
    const std::string_view corrected[] = {"mode=prg", "loader=corrected"};
    auto settings = parse_options_for_format(c.format, historical);
    ASSERT_TRUE(settings) << c.format << ": " << settings.error().message();
    auto refused = pack_with_format(c.format, odd, *settings);
    ASSERT_FALSE(refused) << c.format;
    EXPECT_EQ(refused.error().message(),
              fmt::format("packing failed: the historical {} loader fails on a program whose TEXT and DATA add up "
                          "to an odd length; the corrected loader (loader=corrected) runs it",
                          c.loader))
        << c.format;
    auto even = pack_with_format(c.format, minimal, *settings);
    EXPECT_TRUE(even) << c.format << ": " << even.error().message();
    auto fixed = parse_options_for_format(c.format, corrected);
    ASSERT_TRUE(fixed) << c.format;
    auto packed = pack_with_format(c.format, odd, *fixed);
    EXPECT_TRUE(packed) << c.format << ": " << packed.error().message();
  }
}

}  // namespace
}  // namespace vq::pack
