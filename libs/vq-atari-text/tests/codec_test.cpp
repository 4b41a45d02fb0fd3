#include "vq/atari_text/codec.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vq/atari_text/st_charset.hpp"
#include "vq/base/text.hpp"
#include "vq/testing/support.hpp"

namespace vq::atari_text {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

const std::string kEsc = "\xEE\x80\x80";  // U+E000
// The escape pair of one byte 0x80..0xFF in a decoded text.
std::string esc(std::uint8_t b) {
  std::string s = kEsc;
  append_utf8(s, 0xE000 + b);
  return s;
}

DecodedText decode(std::span<const std::uint8_t> b) {
  auto decoded = decode_atari_text(b);
  EXPECT_TRUE(decoded.has_value());
  return decoded ? *decoded : DecodedText(std::string_view());
}

Bytes encode(std::string_view text) {
  const auto e = encode_atari_text(text);
  return Bytes(e.bytes().begin(), e.bytes().end());
}

TEST(AtariTextDecode, TextThatNeedsNoEscapeIsTheInputItself) {
  for (const std::string_view s : {std::string_view(""), std::string_view("move.l d0,-(sp)\n"),
                                   std::string_view("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
                                   std::string_view("\xEE\x80\x81\xEE\x83\xA9")}) {
    const Bytes in = bytes_of(s);
    const DecodedText d = decode(in);
    EXPECT_TRUE(d.is_input()) << debug_quote(s);
    EXPECT_EQ(d.spans(), nullptr);
    EXPECT_EQ(d.text(), s);
    if (!in.empty()) {
      EXPECT_EQ(static_cast<const void*>(d.text().data()), static_cast<const void*>(in.data()));
    }
  }
}

TEST(AtariTextDecode, EscapesIllFormedBytesAndPrivateUseCharacter) {
  struct Case {
    std::string input;
    std::string text;
    std::vector<DecodedSpan> spans;
  };
  const Case cases[] = {
      {"A\xE9" "B", fmt::format("A{}B", esc(0xE9)), {{1, 6, 1, 1}}},
      {kEsc, kEsc + kEsc, {{0, 6, 0, 3}}},
      {"x" + kEsc + "y", "x" + kEsc + kEsc + "y", {{1, 6, 1, 3}}},
      // A character cut short by the end of the input: byte by byte.
      {"\xE2\x82", esc(0xE2) + esc(0x82), {{0, 6, 0, 1}, {6, 6, 1, 1}}},
      // ... and one cut short by an ASCII byte, which stays itself.
      {"\xE2\x82" "A", esc(0xE2) + esc(0x82) + "A", {{0, 6, 0, 1}, {6, 6, 1, 1}}},
      // Surrogates, overlong forms and values past U+10FFFF are ill-formed.
      {"\xED\xA0\x80", esc(0xED) + esc(0xA0) + esc(0x80), {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}}},
      {"\xC0\x80", esc(0xC0) + esc(0x80), {{0, 6, 0, 1}, {6, 6, 1, 1}}},
      {"\xE0\x80\x80", esc(0xE0) + esc(0x80) + esc(0x80), {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}}},
      {"\xF4\x90\x80\x80", esc(0xF4) + esc(0x90) + esc(0x80) + esc(0x80),
       {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}, {18, 6, 3, 1}}},
      {"\xF5", esc(0xF5), {{0, 6, 0, 1}}},
      // Well-formed characters around escapes are copied, and spans count
      // text bytes, not characters.
      {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + esc(0xFF) + "\xC3\xA9", {{2, 6, 2, 1}}},
      {"\xFF" + kEsc + "\x80", esc(0xFF) + kEsc + kEsc + esc(0x80), {{0, 6, 0, 1}, {6, 6, 1, 3}, {12, 6, 4, 1}}},
  };
  for (const Case& c : cases) {
    const Bytes in = bytes_of(c.input);
    const DecodedText d = decode(in);
    ASSERT_FALSE(d.is_input()) << debug_quote(c.input);
    EXPECT_EQ(d.text(), c.text) << debug_quote(c.input);
    ASSERT_NE(d.spans(), nullptr);
    EXPECT_EQ(*d.spans(), c.spans) << debug_quote(c.input);
    EXPECT_EQ(encode(d.text()), in) << debug_quote(c.input);
  }
}

TEST(AtariTextDecode, AllByteValuesTravelThrough) {
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
  const DecodedText d = decode(all);
  EXPECT_TRUE(is_valid_utf8(d.text()));
  ASSERT_NE(d.spans(), nullptr);
  // In ascending order no byte continues the one before it.
  EXPECT_EQ(d.spans()->size(), 128u);
  EXPECT_EQ(encode(d.text()), all);
  for (int b = 0; b < 256; ++b) {
    const Bytes one{static_cast<std::uint8_t>(b)};
    EXPECT_EQ(encode(decode(one).text()), one) << b;
  }
}

TEST(AtariTextDecode, RefusesAnInputWhoseSpansWouldOverflow) {
  // A lazily mapped region: only the page that is written costs memory.
  const std::size_t size = kMaxEscapedInputBytes + 1;
  void* region = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(region);
  bytes[0] = 0xFF;
  const auto decoded = decode_atari_text(std::span<const std::uint8_t>(bytes, size));
  ::munmap(region, size);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().length, size);
  EXPECT_EQ(decoded.error().message(),
            "text of 715827883 bytes is too long to escape (at most 715827882 bytes)");
}

TEST(AtariTextEncode, PairsAndLoneEscapeCharacters) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {kEsc + kEsc, kEsc},
      {kEsc + esc(0xE9).substr(3), "\xE9"},
      {kEsc + esc(0xA9).substr(3), "\xA9"},  // U+E000 U+E0A9
      {fmt::format("a{}{}b", esc(0x80), esc(0xFF)), "a\x80\xFF" "b"},
      // A U+E000 that starts no pair stays itself.
      {kEsc, kEsc},
      {"x" + kEsc, "x" + kEsc},
      {kEsc + "A", kEsc + "A"},
      {kEsc + "\xEE\x81\xBF", kEsc + "\xEE\x81\xBF"},  // U+E07F is no byte
      {kEsc + "\xEE\x84\x80", kEsc + "\xEE\x84\x80"},  // U+E100 neither
      {kEsc + kEsc + kEsc, kEsc + kEsc},
      // Bytes that are not UTF-8 pass through.
      {kEsc + "\xEE\x83", kEsc + "\xEE\x83"},
      {"\xFF" + kEsc + kEsc + "\xC3", "\xFF" + kEsc + "\xC3"},
  };
  for (const Case& c : cases) {
    const EncodedBytes e = encode_atari_text(c.text);
    EXPECT_FALSE(e.is_text());
    EXPECT_EQ(text_of(e.bytes()), c.bytes) << debug_quote(c.text);
  }
}

TEST(AtariTextEncode, TextWithoutEscapeCharacterIsItsOwnBytes) {
  const std::string text = "dc.b \"caf\xC3\xA9\",0 \xEE\x83\xA9";
  const EncodedBytes e = encode_atari_text(text);
  EXPECT_TRUE(e.is_text());
  EXPECT_EQ(static_cast<const void*>(e.bytes().data()), static_cast<const void*>(text.data()));
  EXPECT_EQ(text_of(e.bytes()), text);
}

TEST(AtariTextEncode, FindsThePrivateUseCharacter) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"", false}, {"\xEE\x80", false}, {"\xEE\x80\x81", false}, {kEsc, true}, {"ab" + kEsc + "c", true},
      {"\xEE\xEE\x80\x80", true},
  };
  for (const Case& c : cases) EXPECT_EQ(find_private_use_bytes(c.text), c.found) << debug_quote(c.text);
}

// Random byte strings built from pieces that hit every path: ASCII,
// well-formed characters of each length, U+E000 and its look-alikes,
// ill-formed and truncated sequences.
Bytes random_bytes(std::mt19937& rng) {
  static const std::vector<std::string> kPieces = {
      "a", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", kEsc, "\xEE\x82\x80", "\xEE\x83\xBF",
      "\xEE\x80", "\xE2\x82", "\xED\xA0\x80", "\xC0\x80", "\xF4\x90\x80\x80", "\xF0\x9F", "\x80", "\xFF",
  };
  std::uniform_int_distribution<int> count(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size());
  std::uniform_int_distribution<int> any_byte(0, 255);
  Bytes out;
  for (int n = count(rng); n > 0; --n) {
    const std::size_t k = piece(rng);
    if (k == kPieces.size()) {
      out.push_back(static_cast<std::uint8_t>(any_byte(rng)));
    } else {
      out.insert(out.end(), kPieces[k].begin(), kPieces[k].end());
    }
  }
  return out;
}

TEST(AtariTextRoundTrip, RandomByteStrings) {
  std::mt19937 rng(0x5eed);
  for (int i = 0; i < 4000; ++i) {
    const Bytes in = random_bytes(rng);
    const DecodedText d = decode(in);
    const std::string_view text = d.text();
    ASSERT_TRUE(is_valid_utf8(text)) << debug_quote(text_of(in));
    ASSERT_EQ(encode(text), in) << debug_quote(text_of(in));
    if (d.spans() == nullptr) continue;
    // Every span is one escape pair standing for exactly its input bytes,
    // and the spans follow each other through both texts.
    std::size_t last_text = 0, last_byte = 0;
    for (const DecodedSpan& s : *d.spans()) {
      ASSERT_EQ(s.text_len, 6u);
      ASSERT_GE(s.text_offset, last_text);
      ASSERT_GE(s.byte_offset, last_byte);
      ASSERT_LE(std::size_t{s.text_offset} + s.text_len, text.size());
      ASSERT_LE(std::size_t{s.byte_offset} + s.byte_len, in.size());
      EXPECT_EQ(encode(text.substr(s.text_offset, s.text_len)),
                Bytes(in.begin() + s.byte_offset, in.begin() + s.byte_offset + s.byte_len));
      last_text = s.text_offset + s.text_len;
      last_byte = s.byte_offset + s.byte_len;
    }
  }
}

TEST(AtariPrintableText, ShowsEachByte) {
  struct Case {
    std::uint8_t byte;
    const char* shown;
  };
  const Case cases[] = {
      {0x41, "A"},          {0x20, " "},          {0x7E, "~"},          {0x09, "\\t"},
      {0x0A, "\\n"},        {0x0D, "\\r"},        {0x00, "\\x00"},      {0x1B, "\\x1B"},
      {0x0B, "\\x0B"},      {0x7F, "\\x7F"},      {0x80, "\xC3\x87"},   {0x9E, "\xC3\x9F"},
      {0xA9, "\xE2\x8C\x90"}, {0xC2, "\xD7\x90"}, {0xE1, "\xCE\xB2"},   {0xFF, "\xC2\xAF"},
  };
  for (const Case& c : cases) {
    const Bytes one{c.byte};
    EXPECT_EQ(atari_printable_text(one), c.shown) << int{c.byte};
  }
}

// Each byte's form in order, with no separator: text, an escape, a control
// code's hexadecimal form and a letter of the ST's upper half.
TEST(AtariPrintableText, BytesShowInTheirOrder) {
  EXPECT_EQ(atari_printable_text(Bytes{0x41, 0x09, 0x1B, 0x81}), "A\\t\\x1B\xC3\xBC");
}

TEST(AtariPrintableText, HighHalfIsOneDistinctPrintableCharacterPerByte) {
  std::set<char32_t> seen;
  for (const char32_t cp : atari_st_high_half) {
    EXPECT_GE(cp, 0xA0u);  // neither ASCII nor a C1 control
    EXPECT_FALSE(cp >= 0xD800 && cp <= 0xDFFF);
    seen.insert(cp);
  }
  EXPECT_EQ(seen.size(), 128u);
  Bytes high(128);
  for (int b = 0; b < 128; ++b) high[b] = static_cast<std::uint8_t>(0x80 + b);
  const std::string shown = atari_printable_text(high);
  EXPECT_TRUE(is_valid_utf8(shown));
  EXPECT_EQ(utf8_char_count(shown), 128u);
}

// Real Atari files: the text of a ROM in the ST character set, and whole
// programs, images and a resource file that must come back byte for byte.
TEST(AtariTextCorpus, RealFilesRoundTrip) {
  const char* files[] = {
      "emutos/etos192uk.img",           "hatari-tests/keymap/keytest.prg", "hatari-tests/keymap/keytest.rsc",
      "hatari-tests/gemdos/gmdostst.tos", "hatari-tests/cpu/int_test.tos", "packed/test_C1.raw",
      "packed/test_neo.raw",
  };
  std::size_t loaded = 0;
  for (const char* f : files) {
    VQ_LOAD_CORPUS(bytes, f);
    ++loaded;
    const auto d = decode_atari_text(bytes);
    ASSERT_TRUE(d.has_value()) << f;
    EXPECT_TRUE(is_valid_utf8(d->text())) << f;
    EXPECT_EQ(encode(d->text()), bytes) << f;
  }
  EXPECT_EQ(loaded, std::size(files));
}

TEST(AtariTextCorpus, RomStringsShowInTheStCharacterSet) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  struct Case {
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"Copyright \xBD 2001-", "Copyright \xC2\xA9 2001-"},
      // The shifted digit row of the UK keyboard table.
      {"!\"\x9C$%^&*()_+", "!\"\xC2\xA3$%^&*()_+"},
  };
  for (const Case& c : cases) {
    const Bytes raw = bytes_of(c.raw);
    const auto at = std::search(rom.begin(), rom.end(), raw.begin(), raw.end());
    ASSERT_NE(at, rom.end()) << debug_quote(c.raw);
    const std::span<const std::uint8_t> found(&*at, raw.size());
    EXPECT_EQ(atari_printable_text(found), c.shown);
    // Not UTF-8, so the decoded text escapes the one high byte.
    const DecodedText d = decode(found);
    ASSERT_NE(d.spans(), nullptr);
    EXPECT_EQ(d.spans()->size(), 1u);
    EXPECT_EQ(encode(d.text()), Bytes(found.begin(), found.end()));
  }
}

}  // namespace
}  // namespace vq::atari_text
