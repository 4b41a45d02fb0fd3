#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/pipeline_state.hpp"

namespace zuviz {
namespace {

// A run whose relocated image holds NOP, RTS and a two-byte tail "hi\0"
// cut short, at text start $1000.
PipelineState small_run() {
  PipelineState st;
  st.setup.text_start = 0x1000;
  st.pre_walk.relocated_text_store = {0x4E, 0x71, 0x4E, 0x75, 'h', 'i', 0x00, 0x4E};
  st.pre_walk.relocated_text_data = st.pre_walk.relocated_text_store;
  return st;
}

TEST(AnnotationHelpers, DecodeStaysInsideTheImage) {
  const PipelineState st = small_run();
  const auto rts = decode_insn_at_address(st, 0x1002);
  ASSERT_TRUE(rts.has_value());
  EXPECT_EQ(rts->mnemonic, "RTS");
  EXPECT_EQ(rts->address, 0x1002u);
  // Below the text start, at the end, and past it: nothing is decoded.
  for (const std::uint32_t a : {0x0FFEu, 0x0FFFu, 0x1008u, 0x2000u, 0xFFFFFFFEu}) {
    EXPECT_FALSE(decode_insn_at_address(st, a).has_value()) << std::hex << a;
  }
  // The last byte alone is too short for an opcode word: the decode says so
  // instead of reading beyond the image.
  const auto tail = decode_insn_at_address(st, 0x1007);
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
    PipelineState st = small_run();
    st.options.letter_case = c.letters;
    st.options.label_prefix = c.prefix;
    st.options.label_start = c.start;
    EXPECT_EQ(auto_label_text(annotation_settings(st.options), st.setup.text_start, 0x112A), c.expected);
  }
}

TEST(AnnotationHelpers, BannerAndImageText) {
  std::string header = "; library routine\n";
  prefix_user_program_banner(header);
  EXPECT_EQ(header, "; === GFA-BASIC user program ===\n; library routine\n");

  const PipelineState st = small_run();
  EXPECT_EQ(read_cstring_in_image(st, 0x1004), std::optional<std::string>("hi"));
  // No NUL before the image's end, and an address below the text start.
  EXPECT_EQ(read_cstring_in_image(st, 0x1007), std::nullopt);
  EXPECT_EQ(read_cstring_in_image(st, 0x0FFF), std::nullopt);
}

}  // namespace
}  // namespace zuviz
