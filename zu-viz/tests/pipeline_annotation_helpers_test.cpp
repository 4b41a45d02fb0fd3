#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "pipeline/annotation_helpers.hpp"

namespace zuviz {
namespace {

// A relocated image that holds NOP, RTS and a two-byte tail "hi\0" cut
// short, at text start $1000.
constexpr std::uint8_t kSmallImage[] = {0x4E, 0x71, 0x4E, 0x75, 'h', 'i', 0x00, 0x4E};

AnnotationImage small_image() {
  return AnnotationImage{.text_start = 0x1000, .text_end = 0x1008, .bytes = kSmallImage};
}

TEST(AnnotationHelpers, DecodeStaysInsideTheImage) {
  const AnnotationImage image = small_image();
  const auto rts = decode_insn_at_address(image, 0x1002);
  ASSERT_TRUE(rts.has_value());
  EXPECT_EQ(rts->mnemonic, "RTS");
  EXPECT_EQ(rts->address, 0x1002u);
  // Below the text start, at the end, and past it: nothing is decoded.
  for (const std::uint32_t a : {0x0FFEu, 0x0FFFu, 0x1008u, 0x2000u, 0xFFFFFFFEu}) {
    EXPECT_FALSE(decode_insn_at_address(image, a).has_value()) << std::hex << a;
  }
  // The last byte alone is too short for an opcode word: the decode says so
  // instead of reading beyond the image.
  const auto tail = decode_insn_at_address(image, 0x1007);
  EXPECT_TRUE(!tail.has_value() || tail->is_data());
}

TEST(AnnotationHelpers, LabelTextFollowsTheLabelSettings) {
  struct Case {
    LetterCase letters;
    std::optional<std::string> prefix;
    std::optional<std::uint32_t> start;
    std::string expected;
  };
  const Case cases[] = {
      {LetterCase::Upper, std::nullopt, std::nullopt, "_L012A"},
      {LetterCase::Lower, std::nullopt, std::nullopt, "_l012a"},
      {LetterCase::Upper, std::string("lab_"), std::nullopt, "lab_012A"},
      {LetterCase::Upper, std::nullopt, 0x10000u, "_L1012A"},
  };
  for (const Case& c : cases) {
    DisOptions options;
    options.letter_case = c.letters;
    options.label_prefix = c.prefix;
    options.label_start = c.start;
    EXPECT_EQ(auto_label_text(annotation_settings(options), 0x1000, 0x112A), c.expected);
  }
}

TEST(AnnotationHelpers, BannerAndImageText) {
  std::string header = "; library routine\n";
  prefix_user_program_banner(header);
  EXPECT_EQ(header, "; === GFA-BASIC user program ===\n; library routine\n");

  const AnnotationImage image = small_image();
  EXPECT_EQ(read_cstring_in_image(image, 0x1004), std::optional<std::string>("hi"));
  // No NUL before the image's end, and an address below the text start.
  EXPECT_EQ(read_cstring_in_image(image, 0x1007), std::nullopt);
  EXPECT_EQ(read_cstring_in_image(image, 0x0FFF), std::nullopt);
}

}  // namespace
}  // namespace zuviz
