#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

ByteVec member(std::string_view magic, std::uint32_t a, std::uint32_t b, std::size_t total) {
  ByteVec out(std::max<std::size_t>(total, magic.size()), 0);
  std::copy(magic.begin(), magic.end(), out.begin());
  for (int i = 0; i < 4 && total >= 12; ++i) {
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b >> (24 - 8 * i));
  }
  return out;
}

TEST(JamHeader, EachMethodKeepsItsLengthsInItsOwnPlaces) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "unpacked end method" or the error
  };
  const Case cases[] = {
      {"LZH with an empty stream", member("LZH!", 5, 0, 12), "5 12 0"},
      {"LZH stream length past the input", member("LZH!", 5, 1, 12),
       "CorruptInput { offset: 8, detail: \"packed length exceeds blob size\" }"},
      {"LZW member length", member("LZW!", 7, 20, 24), "7 20 1"},
      {"LZW end before the stream", member("LZW!", 7, 11, 24),
       "CorruptInput { offset: 8, detail: \"packed end precedes packed start\" }"},
      {"LSD member length less 4", member("LSD!", 9, 16, 20), "9 20 2"},
      {"AUTM as LSD", member("AUTM", 9, 16, 20), "9 20 3"},
      {"Ice lengths swapped", member("Ice!", 14, 3, 14), "3 14 4"},
      {"Ice length 11", member("Ice!", 11, 3, 14),
       "CorruptInput { offset: 8, detail: \"packed end precedes packed start\" }"},
      {"Ice length past the input", member("Ice!", 15, 3, 14),
       "CorruptInput { offset: 4, detail: \"packed length exceeds blob size\" }"},
      {"trailing bytes ignored", member("LZW!", 7, 12, 40), "7 12 1"},
      {"three bytes", ByteVec{'L', 'Z', 'H'}, "MagicMismatch { offset: 0 }"},
      {"known magic, five bytes", member("LZH!", 0, 0, 5), "HeaderTooShort { need: 8, got: 5 }"},
      {"four bytes", member("LZH!", 0, 0, 4), "HeaderTooShort { need: 8, got: 4 }"},
      {"unknown magic", member("ICE!", 14, 3, 14), "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    auto h = parse_jam_header(c.input);
    const std::string got = h ? std::to_string(h->unpacked_len) + " " + std::to_string(h->payload_end) + " " +
                                    std::to_string(static_cast<int>(h->method))
                              : h.error().debug();
    EXPECT_EQ(got, c.expect) << c.name;
    // The detect names a version exactly when the header parses.
    const auto hits = detect_jam(c.input);
    EXPECT_EQ(hits.size(), h ? 1u : 0u) << c.name;
    if (h && !hits.empty()) {
      EXPECT_EQ(*hits[0].version, h->method == JamMethod::Autm ? "2_3" : "4_0") << c.name;
    }
  }
}

}  // namespace
}  // namespace vq::pack
