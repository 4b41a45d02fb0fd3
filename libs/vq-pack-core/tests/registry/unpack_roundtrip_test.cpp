// What the packers write, the unpack that finds the format itself reads
// back: every version that packs data, on one byte, a text, 64 KiB of zeros
// and 64 KiB of random bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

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
  std::vector<std::string> faults;
  std::size_t versions = 0;
  for (const PackerFamily* family : packer_registry()) {
    for (const PackerVersion* version : family->versions()) {
      if (!version->capabilities().b1 || !version->mode_support(PackMode::data).pack) continue;
      ++versions;
      for (const auto& in : inputs) {
        const std::string who = fmt::format("{}@{} {}", family->family_id(), version->version_id(), in.name);
        auto packed = version->pack_with_settings(in.input, PackSettings{});
        if (!packed) {
          faults.push_back(who + ": pack: " + packed.error().message());
          continue;
        }
        const std::string back = outcome(unpack_with_format(*packed, std::nullopt, UnpackSettings{}), in.input);
        if (back != "same") faults.push_back(who + ": " + back);
      }
    }
  }
  EXPECT_GT(versions, 0u);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace vq::pack
