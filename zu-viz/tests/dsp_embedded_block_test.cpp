// The block that lists a stored cooked or P56 DSP image inside the 68k
// listing, built on images made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "core/listing_readback.hpp"
#include "drivers/input_drivers.hpp"
#include "dsp/embedded_dsp_render.hpp"
#include "dsp_image_fixtures.hpp"

namespace zuviz::embedded_block_test {
namespace {

using dsp_fixtures::Bytes;
using dsp_fixtures::cat;
using dsp_fixtures::put24;
using dsp_fixtures::put32;
using dsp_fixtures::Words;

// The 68k address given to each test block. In hex it is also the suffix of labels such as
// .START_10010. It counts bytes, while the DSP addresses in the listing count words, so three
// packed bytes move the first by 3 and the second by 1.
constexpr std::uint32_t kAt = 0x10010;

// Appends the low 16 bits with the high byte first, the 68k order. Higher bits are dropped.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}


// P code at 28, then `x` X words.
Bytes cooked(const Words& p, std::uint32_t x) {
  Bytes b;
  // Each DSP word takes four bytes here, against three in a P56 record. Two P words and five X
  // words give a code size of 8, an X offset of 28 + 8 = 36, an X size of 20 and an image of 56
  // bytes.
  const auto p_size = static_cast<std::uint32_t>(4 * p.size());
  put32(b, 28);
  // A space without data has offset 0 as well as size 0. Y is left empty in all of these images.
  put32(b, x != 0 ? 28 + p_size : 0);
  put32(b, 0);
  put32(b, p_size);
  put32(b, 4 * x);
  put32(b, 0);
  // The entry word and the two single bytes bring the header to 6 * 4 + 2 + 1 + 1 = 28 bytes,
  // which is the code offset written first.
  put16(b, 0);
  b.push_back(2);
  b.push_back(5);
  for (const std::uint32_t w : p) put32(b, w);
  for (std::uint32_t i = 0; i < x; ++i) put32(b, 0x100 + i);
  return b;
}

// rts, and move #$123456,x0 (two words).
constexpr std::uint32_t kRts = 0x00000C;
// Needs an operand word after it. A record that ends with this word alone leaves its last
// instruction open, which is how the tests below make one record spill into the next.
constexpr std::uint32_t kMoveLong = 0x44F400;

// With a macro name DSP words are written through that macro; with nullopt they are written as
// dc.b bytes. Tests that pass nullopt are checking the byte form.
DspBlockSettings settings(std::optional<std::string> macro = "dc24") {
  DisOptions o = default_dis_options();
  o.dsp_word_macro = std::move(macro);
  return dsp_block_settings(o, "    ");
}

// p_words is taken from the caller and not counted from the image, so a test that compares the
// title line has to pass the matching number. The size may also differ from the bytes really
// given, which the clipping check relies on.
EmbeddedDspBlock block_of(std::string format, std::size_t size, std::uint64_t p_words = 4) {
  EmbeddedDspBlock b;
  b.finding.address = kAt;
  b.finding.byte_size = static_cast<std::uint32_t>(size);
  b.finding.format = std::move(format);
  b.finding.p_words = p_words;
  return b;
}

// Offers all the bytes as available, even those beyond the finding's byte_size, so a test can
// place a padding byte after the image and see whether it is consumed.
EmbeddedDspRendering render(const Bytes& bytes, const EmbeddedDspBlock& b, const DspBlockSettings& s,
                            std::optional<DspProgramReference> reference = std::nullopt, bool track = false) {
  return render_embedded_dsp_block(bytes, bytes.size(), b, reference, kAt, s, track);
}

// Moves on by one character after each hit, so overlapping matches count separately.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(EmbeddedDspBlock, WordLineComments) {
  struct Case {
    std::uint32_t space;
    std::uint32_t dsp_address;
    std::uint32_t word;
    bool annotate_hw;
    std::string_view comment;
  };
  // The rows sit on the edges of the rules. A word is read as signed 24-bit, so $FFFFFF is -1 and
  // $FE7961 is $FE7961 - $1000000 = -99999. The decimal form is still there at 99999 and gone at
  // 100000. Three printable bytes become text. Hardware names depend on space and address: X:$FFFE
  // is BCR but Y:$FFFE is not, and RESET is shown at P:$0000 but not at P:$0040. A space number
  // without a letter prints as a question mark.
  const Case cases[] = {
      {1, 0x0010, 0xFFFFFF, true, "; X:$0010 = $FFFFFF (-1)"},
      {1, 0x0011, 0x414243, true, "; X:$0011 = $414243 'ABC'"},
      {2, 0x0000, 0x01869F, true, "; Y:$0000 = $01869F (99999)"},
      {2, 0x0000, 0x0186A0, true, "; Y:$0000 = $0186A0"},
      {2, 0x0000, 0xFE7961, true, "; Y:$0000 = $FE7961 (-99999)"},
      {0, 0x0000, 0x0C0040, true, "; P:$0000 = $0C0040 [RESET]"},
      {0, 0x0000, 0x0C0040, false, "; P:$0000 = $0C0040"},
      {0, 0x0040, 0x0C0040, true, "; P:$0040 = $0C0040"},
      {1, 0xFFFE, 0x000000, true, "; X:$FFFE = $000000 (0) [BCR]"},
      {2, 0xFFFE, 0x000000, true, "; Y:$FFFE = $000000 (0)"},
      {0, 0x0100, 0x00FFEE, true, "; P:$0100 = $00FFEE (65518) [-> SSISR/TSR]"},
      {0, 0x0100, 0x00FFEE, false, "; P:$0100 = $00FFEE (65518)"},
      {0, 0x0100, 0x00FFBF, true, "; P:$0100 = $00FFBF (65471)"},
      {7, 0x0001, 0x000001, true, "; ?:$0001 = $000001 (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    Bytes b;
    put24(b, c.word);
    DspBlockSettings s = settings();
    // Turning this off removes only the bracketed hardware note; the decimal value of $00FFEE
    // stays.
    s.annotate_hw = c.annotate_hw;
    ListingWriter w;
    render_dsp_word_lines(b, kAt, c.space, c.dsp_address, s, w);
    // The macro and its hex operand contain no semicolon, so the first one starts the comment.
    // Comparing from there to the end of the text also proves that one word gives exactly one
    // line.
    const std::size_t at = w.text.find("; ");
    ASSERT_NE(at, std::string::npos) << w.text;
    EXPECT_EQ(w.text.substr(at), std::string(c.comment) + "\n");
    EXPECT_TRUE(w.text.starts_with(fmt::format("    dc24    ${:06X}", c.word))) << w.text;
  }
}

TEST(EmbeddedDspBlock, WordLineFormsAndLeftoverBytes) {
  // Eight bytes make two 24-bit words and leave two over. The leftover bytes cannot form a word,
  // so they are dc.b without a DSP comment in both forms.
  const Bytes b = {0x41, 0x42, 0x43, 0x00, 0x00, 0x0C, 0x7F, 0x80};
  for (const bool macro : {true, false}) {
    SCOPED_TRACE(macro);
    ListingWriter w;
    w.track_addresses = true;
    render_dsp_word_lines(b, kAt, 1, 0x20, settings(macro ? std::optional<std::string>("__dc24") : std::nullopt), w);
    const auto lines = collect_lines(w.text);
    ASSERT_EQ(lines.size(), 3u) << w.text;
    EXPECT_TRUE(lines[0].starts_with(macro ? "    __dc24    $414243" : "    dc.b    $41,$42,$43")) << lines[0];
    EXPECT_NE(lines[1].find("; X:$0021 = $00000C (12)"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "    dc.b    $7F,$80");
    // The 68k address grows by 3 for each word, while the DSP address in the comments goes from
    // $0020 to $0021.
    EXPECT_EQ(w.line_addresses, (std::vector<std::optional<std::uint32_t>>{kAt, kAt + 3, kAt + 6}));
  }
}

TEST(EmbeddedDspBlock, P56RecordsAsCodeOrWords) {
  // A P record is DSP source only when its last instruction ends on its
  // last word and the record before did not spill into it.
  struct Case {
    const char* what;
    std::vector<Bytes> records;
    std::size_t pushcpu;
    std::vector<std::string_view> word_lines;
  };
  // In the second row the first record ends in kMoveLong, whose operand would be the next record's
  // first word. Decoding that next record alone would start in the middle of an instruction, so it
  // becomes words although it ends cleanly. The third record is source again, which leaves one
  // pushcpu and four word lines. In the third row the X record in between means that the last P
  // record does not follow the open instruction, so it stays source.
  const Case cases[] = {
      {"clean records", {dsp_fixtures::p56_record(0, 0x40, {kRts, kRts}), dsp_fixtures::p56_record(0, 0x42, {kRts, kRts})}, 2, {}},
      {"a spill makes the next clean record words too",
       {dsp_fixtures::p56_record(0, 0x40, {kRts, kMoveLong}), dsp_fixtures::p56_record(0, 0x42, {kRts, kRts}), dsp_fixtures::p56_record(0, 0x50, {kRts})},
       1,
       {"P:$0040 = $00000C", "P:$0041 = $44F400", "P:$0042 = $00000C", "P:$0043 = $00000C"}},
      {"an X record between clears the spill",
       {dsp_fixtures::p56_record(0, 0x40, {kRts, kMoveLong}), dsp_fixtures::p56_record(1, 0x10, {0x414243}), dsp_fixtures::p56_record(0, 0x42, {kRts})},
       1,
       {"P:$0040", "P:$0041", "X:$0010 = $414243 'ABC'"}},
      {"X and Y are always words",
       {dsp_fixtures::p56_record(1, 0x10, {kRts, kRts}), dsp_fixtures::p56_record(2, 0x20, {kRts})},
       0,
       {"X:$0010 = $00000C", "X:$0011", "Y:$0020"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    for (const Bytes& r : c.records) bytes.insert(bytes.end(), r.begin(), r.end());
    const auto out = render(bytes, block_of("p56", bytes.size()), settings());
    ASSERT_EQ(out.consumed, bytes.size());
    const std::string& t = out.listing.text;
    EXPECT_EQ(count_of(t, "pushcpu    56001, packed, noeven"), c.pushcpu) << t;
    EXPECT_EQ(count_of(t, "popcpu"), c.pushcpu) << t;
    // Each word line contains this text once, so the count rules out word lines beyond the
    // expected ones, which the searches below could not do.
    EXPECT_EQ(count_of(t, " = $"), c.word_lines.size()) << t;
    for (const std::string_view w : c.word_lines) EXPECT_NE(t.find(w), std::string::npos) << w << "\n" << t;
    EXPECT_EQ(count_of(t, "; --- Block "), c.records.size());
    // The DSP source stops before any X or Y data of its own listing.
    EXPECT_EQ(t.find("org x:"), std::string::npos) << t;
  }
}

// The records of one image load together: a jump from one record into
// another names the label the other defines, and that label is defined
// even when only the other record jumps to it.
TEST(EmbeddedDspBlock, JumpsBetweenP56RecordsTakeLabels) {
  // The first record jumps to $40 with a two-word instruction, and $40 is defined only in the
  // second record. The second record's short jump goes to $41, its own rts, and keeps the < that
  // marks the short form.
  const Bytes bytes = cat({dsp_fixtures::p56_record(0, 0x00, {0x0AF080, 0x000040}),  // jmp $40
                           dsp_fixtures::p56_record(0, 0x40, {0x0C0041, kRts})});     // jmp <$41, rts
  const auto out = render(bytes, block_of("p56", bytes.size()), settings());
  const std::string& t = out.listing.text;
  EXPECT_NE(t.find("JMP     L_p0040 "), std::string::npos) << t;
  EXPECT_NE(t.find("\nL_p0040:\n"), std::string::npos) << t;
  EXPECT_NE(t.find("JMP     <L_p0041\n"), std::string::npos) << t;
  // Exactly one definition is allowed: the target is used by one record and defined by another,
  // and a label written for both would be a duplicate in the assembled source.
  EXPECT_EQ(count_of(t, "L_p0040:"), 1u) << t;
  // A raw address here would mean that the first record was listed without knowing the labels of
  // the second.
  EXPECT_EQ(t.find(">$0040"), std::string::npos) << t;
}

TEST(EmbeddedDspBlock, WholeP56BlockInMacroForm) {
  // Nine header bytes (space, origin and count, three bytes each) and two 3-byte words make 15
  // bytes.
  const Bytes bytes = dsp_fixtures::p56_record(0, 0x40, {kRts, kRts});
  const auto out = render(bytes, block_of("p56", bytes.size(), 2), settings(),
                          DspProgramReference{0x10008, "Dsp_ExecProg"}, true);
  const std::string rule = "    ; " + std::string(73, '=') + "\n";
  // In macro form the count is an expression over the labels around the code, so it follows the
  // code if that is edited: 6 bytes / 3 = 2 words.
  const std::string want = rule +
                           "    ; Embedded Motorola DSP56001 microkernel (p56 format, 2 P-words)\n"
                           "    ; Referenced by Dsp_ExecProg at $010008\n" +
                           rule +
                           "\n"
                           "    ; --- Block 1: Space 0 (P program), Org $0040, Count 2 words (6 bytes) ---\n"
                           ".WORDS_10010 equ (.END_10010-.START_10010)/3\n"
                           "\n"
                           "    dc24    0                             ; Space: P (program)\n"
                           "    dc24    $0040                         ; Org: $0040\n"
                           "    dc24    .WORDS_10010                  ; Count: 2 words (6 bytes)\n"
                           "\n"
                           ".START_10010:\n"
                           "    pushcpu    56001, packed, noeven\n"
                           "    org p:$40\n"
                           "\n"
                           "    RTS\n"
                           "\n"
                           "    RTS\n"
                           "    popcpu\n"
                           "\n"
                           ".END_10010:\n"
                           "\n" +
                           rule + "    ; End of embedded Motorola DSP56001 microkernel\n" + rule + "\n";
  EXPECT_EQ(out.listing.text, want);
  EXPECT_EQ(out.consumed, bytes.size());
  // The header words and the code carry their 68k addresses.
  const auto& lines = out.listing.line_addresses;
  // line_addresses must have one entry per text line, because at_line uses the line number found
  // in the text as its index.
  ASSERT_EQ(lines.size(), collect_lines(want).size());
  const auto at_line = [&](std::string_view what) {
    const auto all = collect_lines(out.listing.text);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(what) != std::string_view::npos) return lines[i];
    }
    // A value no line can have here, so a line that is missing from the text cannot be mistaken
    // for one without an address.
    return std::optional<std::uint32_t>(0xDEAD);
  };
  EXPECT_EQ(at_line("Space: P"), kAt);
  EXPECT_EQ(at_line("Org: $0040"), kAt + 3);
  EXPECT_EQ(at_line("Count: 2"), kAt + 6);
  // The code follows the three header words, 3 * 3 = 9 bytes in.
  EXPECT_EQ(at_line("pushcpu"), kAt + 9);
  EXPECT_EQ(at_line(".START_"), std::nullopt);

  // In byte form the labels go and the count is its three bytes.
  const auto bytes_form = render(bytes, block_of("p56", bytes.size(), 2), settings(std::nullopt));
  const std::string& t = bytes_form.listing.text;
  EXPECT_EQ(t.find(".WORDS_"), std::string::npos) << t;
  EXPECT_EQ(t.find(".START_"), std::string::npos) << t;
  EXPECT_NE(t.find("    dc.b    $00,$00,$02                   ; Count: 2 words (6 bytes)\n"), std::string::npos) << t;
}

TEST(EmbeddedDspBlock, P56TailBytesAndEven) {
  // 9 header bytes and 4 * 3 code bytes. The odd length matters, since only then does the next 68k
  // word boundary need a padding byte.
  const Bytes image = dsp_fixtures::p56_record(0, 0x40, {kRts, kRts, kRts, kRts});  // 21 bytes
  ASSERT_EQ(image.size(), 21u);
  struct Case {
    const char* what;
    Bytes after;
    std::size_t consumed;
    bool even;
  };
  // The zero byte lies outside the block's size of 21, yet it is taken in as the padding that even
  // produces, giving 22. Any other value is real data and must be left for the listing that
  // follows.
  const Case cases[] = {
      {"a zero byte after an odd payload", {0x00}, 22, true},
      {"a non-zero byte", {0x4E}, 21, false},
      {"nothing after it", {}, 21, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = cat({image, c.after});
    const auto out = render(bytes, block_of("p56", image.size()), settings());
    EXPECT_EQ(out.consumed, c.consumed);
    EXPECT_EQ(out.listing.text.find("\n    even\n") != std::string::npos, c.even) << out.listing.text;
  }

  // Bytes after the last record that parses are listed as dc.b lines, 16
  // to a line; a count running past the payload ends the records.
  const Bytes broken = cat({dsp_fixtures::p56_record(1, 0x10, {1}), Bytes{0, 0, 1, 0, 0, 0, 0, 0, 9}, Bytes(8, 0xAB)});
  const auto out = render(broken, block_of("p56", broken.size()), settings(std::nullopt), std::nullopt, true);
  EXPECT_EQ(out.consumed, broken.size());
  const std::string& t = out.listing.text;
  EXPECT_EQ(count_of(t, "; --- Block "), 1u) << t;
  EXPECT_NE(t.find("\n\n    dc.b    $00,$00,$01,$00,$00,$00,$00,$00,$09,$AB,$AB,$AB,$AB,$AB,$AB,$AB\n"
                   "    dc.b    $AB\n\n"),
            std::string::npos)
      << t;
}

TEST(EmbeddedDspBlock, CookedBlock) {
  // 28 header bytes, 8 of code and 20 of X data: 56 in all.
  const Bytes image = cooked({kRts, kRts}, 5);
  DspBlockSettings s = settings(std::nullopt);
  s.listing.annotate = false;
  // The extra zero byte tests the contrast with P56: it is not consumed and no even appears, as
  // the cooked image already ends on an even address.
  const auto out = render(cat({image, Bytes{0}}), block_of("cooked", image.size(), 2), s, std::nullopt, true);
  ASSERT_EQ(out.consumed, image.size());
  const std::string& t = out.listing.text;
  EXPECT_NE(t.find("    ; Embedded Motorola DSP56001 microkernel (cooked format, 2 P-words)\n"), std::string::npos)
      << t;
  // Each header field is written at its own size, so the lines assemble back to the same 28 bytes.
  // The code is unpacked because each DSP word occupies four bytes. X data is listed as longs,
  // four to a line, and the empty Y space gets no section.
  const std::string want =
      "    ; sDspBinary structure header (28 bytes)\n"
      "    dc.l    $0000001C                     ; mpCode: P-code offset (+28 bytes)\n"
      "    dc.l    $00000024                     ; mpXInit: X-init offset (+36 bytes)\n"
      "    dc.l    $00000000                     ; mpYInit: Y-init offset (+0 bytes)\n"
      "    dc.l    $00000008                     ; mCodeBytes: P-code size (8 bytes)\n"
      "    dc.l    $00000014                     ; mXInitBytes: X-init size (20 bytes)\n"
      "    dc.l    $00000000                     ; mYInitBytes: Y-init size (0 bytes)\n"
      "    dc.w    $0000                         ; mEntryWord: entry P-word offset (+$0000)\n"
      "    dc.b    $02                           ; mAbility: dispatcher slot ability (2)\n"
      "    dc.b    $05                           ; mFlags: binary flags ($05)\n"
      "    pushcpu    56001, unpacked\n"
      "    org p:$0\n"
      "\n"
      "    RTS\n"
      "\n"
      "    RTS\n"
      "    popcpu\n"
      "\n"
      "    ; sDspBinary X-space data (20 bytes)\n"
      "    dc.l    $00000100,$00000101,$00000102,$00000103\n"
      "    dc.l    $00000104\n"
      "\n";
  EXPECT_NE(t.find(want), std::string::npos) << t;
  EXPECT_EQ(t.find("even"), std::string::npos) << t;
  const auto lines = collect_lines(t);
  // The text check above requires these three lines, so none of the conditions below is passed
  // over when that check holds. The offsets are those of the image: flags in the last header byte,
  // code at 28, X data at 28 + 8 = 36.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("mFlags") != std::string_view::npos) {
      EXPECT_EQ(out.listing.line_addresses[i], kAt + 27);
    }
    if (lines[i].find("pushcpu") != std::string_view::npos) {
      EXPECT_EQ(out.listing.line_addresses[i], kAt + 28);
    }
    if (lines[i].find("X-space data") != std::string_view::npos) {
      EXPECT_EQ(out.listing.line_addresses[i], kAt + 36);
    }
  }
}

TEST(EmbeddedDspBlock, BlocksThatCannotBeFormed) {
  const Bytes p56 = dsp_fixtures::p56_record(0, 0x40, {kRts, kRts, kRts, kRts});
  const Bytes good = cooked({kRts, kRts}, 0);
  // The header promises more P code than the image holds.
  Bytes short_code = good;
  // Byte 15 is the low byte of the code size at offset 12. It goes from 8 to 64, while only 8
  // bytes follow the header.
  short_code[15] = 0x40;
  struct Case {
    const char* what;
    Bytes bytes;
    EmbeddedDspBlock block;
    std::size_t available;
  };
  EmbeddedDspBlock upload = block_of("p56", p56.size());
  // A finding that carries a candidate note is refused even though its bytes form a valid record,
  // as the other tests show for the same image.
  upload.finding.candidate_note = "host transfer";
  const Case cases[] = {
      {"another kind", p56, block_of("lod", p56.size()), p56.size()},
      {"fewer than 9 P56 bytes", p56, block_of("p56", p56.size()), 8},
      {"fewer than 28 cooked bytes", good, block_of("cooked", good.size()), 27},
      {"a cooked image that does not read", short_code, block_of("cooked", short_code.size()), short_code.size()},
      {"a host upload", p56, upload, p56.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = render_embedded_dsp_block(c.bytes, c.available, c.block, std::nullopt, kAt, settings(), true);
    // Refusal is all or nothing: zero bytes consumed, no text and no addresses. A title without
    // its data would otherwise remain in the listing.
    EXPECT_EQ(out.consumed, 0u);
    EXPECT_EQ(out.listing.text, "");
    EXPECT_TRUE(out.listing.line_addresses.empty());
  }
  // A length beyond the bytes given covers only what is there.
  const auto clipped = render_embedded_dsp_block(p56, p56.size(), block_of("p56", 400), std::nullopt, kAt,
                                                 settings(), false);
  EXPECT_EQ(clipped.consumed, p56.size());
}

TEST(EmbeddedDspBlock, FoldingADspListing) {
  using vq::dsp_dis::DspLineKind;
  using vq::dsp56k::DspSyntax;
  constexpr auto B = DspLineKind::Blank;
  constexpr auto O = DspLineKind::CodeOrigin;
  constexpr auto X = DspLineKind::DataOrigin;
  constexpr auto L = DspLineKind::Label;
  constexpr auto N = DspLineKind::NotedLabel;
  constexpr auto I = DspLineKind::Body;
  struct Line {
    DspLineKind kind;
    std::string_view text;
  };
  struct Case {
    const char* what;
    std::vector<Line> lines;
    bool blank_lines;
    std::string_view folded;
    DspSyntax syntax = DspSyntax::Default;
  };
  // Line kinds, not the text, steer the folding. The data origin ends the output, so neither it
  // nor the dc line after it appears.
  const std::vector<Line> program = {{O, "\torg p:$40"}, {B, ""},   {L, "L_p0040:"}, {I, "\tjmp\tL_p0040"},
                                     {B, ""},            {X, "\torg x:$0"}, {I, "\tdc $000001"}};
  // The leading tab becomes the indent, while the tab inside an instruction stays. A run of blank
  // lines shrinks to one, and only when another line follows it, so blanks before the data origin
  // vanish. An a56 label has no colon of its own and gains one; a label with a note is copied
  // unchanged, since a colon added at its end would fall inside the comment.
  const Case cases[] = {
      {"org, label, instruction; stops at the X data", program, true, "    org p:$40\n\nL_p0040:\n    jmp\tL_p0040\n"},
      {"the same without blank lines", program, false, "    org p:$40\nL_p0040:\n    jmp\tL_p0040\n"},
      {"no blank line before the data", {{I, "\tnop"}, {B, ""}, {B, ""}, {X, "\torg y:$10"}, {I, "\tdc $1"}}, true,
       "    nop\n"},
      {"one empty line between two others", {{I, "\tnop"}, {B, ""}, {B, ""}, {I, "\trts"}}, true,
       "    nop\n\n    rts\n"},
      {"a label with its comment stays as written", {{N, "loop:      ; end of DO loop from P:$0040"}}, true,
       "loop:      ; end of DO loop from P:$0040\n"},
      {"an a56 label takes the colon", {{L, "loop"}, {I, "\tdo x0,end"}}, true, "loop:\n    do x0,end\n",
       DspSyntax::A56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vq::dsp_dis::DspListingBuilder builder(false, c.syntax);
    for (const Line& l : c.lines) builder.end_line(l.text, l.kind);
    // finish() is called on an rvalue, so each case needs a builder of its own.
    const vq::dsp_dis::DspListing listing = std::move(builder).finish();
    ListingWriter w;
    fold_dsp_listing(listing, "    ", c.blank_lines, w);
    EXPECT_EQ(w.text, c.folded);
  }
}

// A program whose code hands a P56 image in its data to Dsp_ExecProg; with
// `label_after`, it also takes the address of the byte after the image.
Bytes program_with_p56(const Bytes& image, bool label_after = false) {
  Bytes text;
  // The displacement counts from its own word at offset 2: 2 + $12 = $14, the end of the 20 text
  // bytes and so the start of the data.
  put16(text, 0x487A);  // pea image(pc)
  put16(text, 0x0012);
  put16(text, 0x3F3C);  // move.w #109,-(a7)
  put16(text, 109);
  put16(text, 0x4E4E);  // trap #14
  put16(text, 0x5C8F);  // addq.l #6,a7
  if (label_after) {
    // The displacement word is at offset 14, so 14 + 27 = 41 = $29, the byte after the 21-byte
    // image that starts at $14.
    put16(text, 0x43FA);  // lea image+21(pc),a1
    put16(text, 0x001B);
  } else {
    // Two nops take the same four bytes as the lea, so the image stays at $14 and the pea
    // displacement fits both variants.
    put16(text, 0x4E71);
    put16(text, 0x4E71);
  }
  put16(text, 0x4E75);  // rts
  put16(text, 0x4E71);  // nop
  Bytes data = image;
  // Pads the 21-byte image to 22 with the zero byte that the listing can turn into even.
  if (data.size() % 2 != 0) data.push_back(0);
  Bytes out;
  // The program header: magic, text and data sizes, four zero longs and a zero word, 28 bytes in
  // all. The four zero bytes after the data are an empty relocation table.
  put16(out, 0x601A);
  put32(out, static_cast<std::uint32_t>(text.size()));
  put32(out, static_cast<std::uint32_t>(data.size()));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put16(out, 0);
  return cat({out, text, data, Bytes{0, 0, 0, 0}});
}

TEST(EmbeddedDspBlock, ListedInTheProgramListing) {
  const Bytes image = dsp_fixtures::p56_record(0, 0x40, {kRts, kRts, kRts, kRts});
  const Bytes file = program_with_p56(image);
  DisOptions o = default_dis_options();
  const auto listed = disassemble_bytes_with(file, o);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const std::string& t = *listed;
  // The size is that of the image alone; the padding byte is not counted, although even covers it.
  EXPECT_NE(t.find("; dsp: 1 program  size: 21 bytes\n\n"), std::string::npos) << t;
  EXPECT_NE(t.find("; 24-bit DSP word macro for P56 microkernel initialization\n"), std::string::npos) << t;
  EXPECT_NE(t.find("    ; Embedded Motorola DSP56001 microkernel (p56 format, 4 P-words)\n"
                   "    ; Referenced by Dsp_ExecProg at $010008\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(count_of(t, "pushcpu    56001, packed, noeven"), 1u) << t;
  EXPECT_NE(t.find("    even\n"), std::string::npos) << t;
  // The image's bytes are not listed a second time as plain data.
  EXPECT_EQ(t.find("$00,$00,$00,$00,$00,$40"), std::string::npos) << t;

  // A label on the padding byte keeps it: no "even", and the label stays.
  const auto labelled = disassemble_bytes_with(program_with_p56(image, true), o);
  ASSERT_TRUE(labelled.has_value()) << labelled.error().message();
  EXPECT_NE(labelled->find("; Embedded Motorola DSP56001 microkernel"), std::string::npos) << *labelled;
  // Replacing the byte with even would leave the lea without a line for its target to stand on.
  EXPECT_EQ(labelled->find("    even\n"), std::string::npos) << *labelled;
  EXPECT_NE(labelled->find("LEA       _D0029(PC),A1"), std::string::npos) << *labelled;
  EXPECT_NE(labelled->find("\n_D0029:\n"), std::string::npos) << *labelled;

  // A cooked image needs no call that loads it, and it is listed in the
  // text as well.
  Bytes in_text;
  put16(in_text, 0x4E75);  // rts
  put16(in_text, 0x4E71);  // nop
  // Four P words, the first two being one move with its operand: 28 + 16 = 44 bytes, the size
  // expected in the summary line.
  const Bytes cooked_image = cooked({kMoveLong, 0x123456, kRts, kRts}, 0);
  in_text.insert(in_text.end(), cooked_image.begin(), cooked_image.end());
  Bytes text_program;
  put16(text_program, 0x601A);
  put32(text_program, static_cast<std::uint32_t>(in_text.size()));
  for (int k = 0; k < 5; ++k) put32(text_program, 0);
  put16(text_program, 0);
  text_program = cat({text_program, in_text, Bytes{0, 0, 0, 0}});
  const auto in_code = disassemble_bytes_with(text_program, o);
  ASSERT_TRUE(in_code.has_value()) << in_code.error().message();
  const std::size_t block = in_code->find("    ; Embedded Motorola DSP56001 microkernel (cooked format, 4 P-words)\n");
  EXPECT_NE(block, std::string::npos) << *in_code;
  EXPECT_LT(block, in_code->find("    .data")) << *in_code;
  EXPECT_NE(in_code->find("    pushcpu    56001, unpacked\n    org p:$0\n"), std::string::npos) << *in_code;
  EXPECT_NE(in_code->find("; dsp: 1 program  size: 44 bytes\n"), std::string::npos) << *in_code;

  // Without DSP disassembly the same bytes are ordinary data.
  o.disasm_dsp = false;
  const auto plain = disassemble_bytes_with(file, o);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->find("Embedded Motorola"), std::string::npos) << *plain;
  EXPECT_EQ(plain->find("; dsp:"), std::string::npos) << *plain;
}

}  // namespace
}  // namespace zuviz::embedded_block_test
