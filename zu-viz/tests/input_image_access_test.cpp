// Reads of the program image by address: relocated longs, slices, words and
// the texts found there.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/strings.hpp"
#include "input/image_access.hpp"
#include "input/tos_loader.hpp"
#include "labels/label_refs.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The address becomes a file offset by subtracting text_start and adding the 28-byte header. The
// big-endian long found there gets text_start added, so the stored 0x10 reads as 0x10010.
TEST(ImageAccess, PointerAtReadsRelocatedLongs) {
  // Header, then text $00000010 $00000020 and two more bytes.
  Bytes file(28, 0);
  const Bytes text = {0, 0, 0, 0x10, 0, 0, 0, 0x20, 0xAA, 0xBB};
  file.insert(file.end(), text.begin(), text.end());
  TosProgram program;
  program.text_start = 0x10000;
  EXPECT_EQ(pointer_at(file, program, 0x10000), 0x10010u);
  EXPECT_EQ(pointer_at(file, program, 0x10004), 0x10020u);
  // Offset 6 is not a multiple of four, yet the read works: it takes 00 20 AA BB. One byte further
  // on only three bytes remain, hence no value.
  EXPECT_EQ(pointer_at(file, program, 0x10006), 0x0020AABBu + 0x10000u);
  // The last three addresses hold no whole long, and none lies below the text.
  for (const std::uint32_t a : {0x10007u, 0x10008u, 0x10009u, 0x1000Au, 0x0FFFFu}) {
    EXPECT_EQ(pointer_at(file, program, a), std::nullopt) << std::hex << a;
  }
}

TEST(ImageAccess, SlicesWordsAndTexts) {
  const Bytes bytes = {0x12, 0x34, 0x56, 'H', 'i', '!', '!', 0};
  const CodeImage view{0x100, bytes};
  EXPECT_EQ(slice_at(view, 0x106)->size(), 2u);
  EXPECT_EQ(slice_at(view, 0x0FF), std::nullopt);
  // 0x108 is one past the last byte and gives no slice at all rather than an empty one.
  EXPECT_EQ(slice_at(view, 0x108), std::nullopt);
  EXPECT_EQ(word_at(view, 0x100), 0x1234u);
  // The address is inside the image, but only one byte is left there.
  EXPECT_EQ(word_at(view, 0x107), std::nullopt);
  EXPECT_EQ(cstring_at_address(view, 0x103), "Hi!!");
  EXPECT_EQ(string_comment_at_address(view, 0x103), "\"Hi!!\"");
  EXPECT_EQ(vt52_at_address(view, 0x103), std::nullopt);

  // Inside the text a label text needs its terminator; after the text end a
  // run cut by a boundary counts too.
  const Bytes open = {'H', 'E', 'L', 'L', 'O', 'X'};
  const CodeImage tail{0x200, open};
  // The boundary falls on the X, so the run without a NUL ends as HELLO. It counts only when the
  // text end passed is 0x200; with 0x300 the address still lies inside the text.
  const TextBoundary at_x = [](std::uint32_t a) { return a == 0x205; };
  EXPECT_EQ(label_string_at_address(tail, 0x300, at_x, 0x200), std::nullopt);
  EXPECT_EQ(label_string_at_address(tail, 0x200, at_x, 0x200), "HELLO");
}

TEST(ImageAccess, ReadAsciiCstringAt) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    std::uint32_t address;
    std::optional<std::string> text;
  };
  // The limit of 512 counts characters without the terminator, so 512 letters plus a NUL pass and
  // 513 do not.
  Bytes long_ok(512, 'a');
  long_ok.push_back(0);
  Bytes too_long(513, 'a');
  too_long.push_back(0);
  const std::vector<Case> cases = {
      {"empty text", {0}, 0x100, ""},
      {"one past the image", {'a', 0}, 0x102, std::nullopt},
      {"below the base", {'a', 0}, 0x0FF, std::nullopt},
      {"512 bytes", long_ok, 0x100, std::string(512, 'a')},
      {"513 bytes", too_long, 0x100, std::nullopt},
      {"a high byte", {'a', 0xA9, 'b', 0}, 0x100, std::nullopt},
      {"no NUL before the end", {'a', 'b'}, 0x100, std::nullopt},
      {"control bytes are ASCII", {'\t', 'x', 0}, 0x100, "\tx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ascii_cstring_at(c.bytes, 0x100, c.address), c.text) << c.what;
  }
}

TEST(SmallFunctions, WordsInRange) {
  Bytes bytes(80, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const CodeImage view{0x1000, bytes};
  // The start below the base is moved up to 0x1000, and the end 0x1004 is exclusive, which leaves
  // two words.
  EXPECT_EQ(words_in_range(view, 0x0FF0, 0x1004), (std::vector<std::uint16_t>{0x0001, 0x0203}));
  // An odd start is accepted: offset 0x4D yields 4D 4E, and the single byte 0x4F left over is
  // dropped.
  EXPECT_EQ(words_in_range(view, 0x104D, 0x2000), (std::vector<std::uint16_t>{0x4D4E}));
  // The 80 bytes hold 40 words, but one call returns no more than 32.
  EXPECT_EQ(words_in_range(view, 0x1000, 0x2000).size(), 32u);
  EXPECT_TRUE(words_in_range(view, 0x1004, 0x1004).empty());
  EXPECT_TRUE(words_in_range(view, 0x1008, 0x1004).empty());
}

}  // namespace
}  // namespace zuviz
