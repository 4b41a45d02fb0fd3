/*
 * Checks the short text pieces that register notes are built from. One test maps machine bit sets
 * to labels, the next puts such a label in brackets behind a register name, and the last joins
 * ready texts with separators.
 */
#include "vq/hw/note_fragments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::hw {
namespace {

TEST(NoteFragments, MachineLabels) {
  // The number is a bit set: 1 is ST, 2 STE, 4 TT, 8 Falcon and 16 MSTe, so 13 = 1 + 4 + 8 reads
  // ST/TT/Falcon. Sets 14 and 30 shorten to STE+, and 31, with all five bits, has no label.
  const std::pair<unsigned, const char*> cases[] = {
      {0, "none"},    {1, "ST"},          {3, "ST/STE"},     {4, "TT"},
      {8, "Falcon"},  {12, "TT/Falcon"},  {13, "ST/TT/Falcon"}, {14, "STE+"},
      {15, "none"},   {16, "MSTe"},       {19, "ST/STE/MSTe"}, {23, "ST/STE/TT/MSTe"},
      {28, "TT/Falcon/MSTe"}, {29, "ST/TT/Falcon/MSTe"},   {30, "STE+"},
      {31, nullptr},  {32, "none"},       {200, "none"},     {255, "none"},
  };
  for (const auto& [bits, label] : cases) {
    const auto got = machine_label(static_cast<MachineSet>(bits));
    if (label == nullptr) {
      EXPECT_FALSE(got.has_value()) << bits;
    } else {
      EXPECT_EQ(got, label) << bits;
    }
  }
}

TEST(NoteFragments, RegisterNote) {
  struct Case {
    RegisterNoteEntry entry;
    const char* text;
  };
  // Set 31 drops the bracket, while 40 = 32 + 8 gives [none] although the Falcon bit is in it.
  const Case cases[] = {
      {{"A", 31, std::nullopt}, "A"},
      {{"A", 3, "D"}, "A (D) [ST/STE]"},
      {{"A", 31, "D"}, "A (D)"},
      {{"palette[2]", 14, std::nullopt}, "palette[2] [STE+]"},
      {{"A", 30, std::nullopt}, "A [STE+]"},
      {{"A", 0, std::nullopt}, "A [none]"},
      {{"A", 15, "D"}, "A (D) [none]"},
      {{"A", 40, std::nullopt}, "A [none]"},
      {{"", 8, std::nullopt}, " [Falcon]"},
  };
  for (const Case& c : cases) EXPECT_EQ(register_note_fragment(c.entry), c.text) << c.text;
}

TEST(NoteFragments, JoinedAndFieldLists) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(joined_note_fragment(Texts{}), "");
  EXPECT_EQ(joined_note_fragment(Texts{"one"}), "one");
  EXPECT_EQ(joined_note_fragment(Texts{"one", "two", "three"}), "one / two / three");
  EXPECT_EQ(field_list_fragment("set", "snd_ctrl", Texts{"play", "repeat"}),
            "set snd_ctrl.play/repeat");
  EXPECT_EQ(field_list_fragment("test", "mfp_gpip", Texts{"monochrome"}),
            "test mfp_gpip.monochrome");
  // The dot is written even when no field follows.
  EXPECT_EQ(field_list_fragment("clear", "reg", Texts{}), "clear reg.");
}

}  // namespace
}  // namespace vq::hw
