// A minimal compiled GFA-BASIC program listed through the whole tool: the
// run-only banner, the start-up loop that clears the string descriptors, and
// the A4, A5 and A6 uses whose slots the listing names. No compiled program
// with clear terms is at hand, so the text is assembled here by GNU as from
// the byte patterns the run-time's code is known by, behind a GEMDOS header
// this test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mri_oracle.hpp"
#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

void gfa_put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// The program's TEXT. `pea (score).l` is the one relocated long.
constexpr std::string_view kGfaProgram =
    " bra.s start\n"
    " dc.b 27,'HGFA BASIC RUN ONLY',13,10\n"
    "start:\n"
    " lea -120(a5),a0\n"
    " moveq #19,d0\n"
    "clear:\n"
    " move.l a4,(a0)+\n"
    " clr.w (a0)+\n"
    " dbf d0,clear\n"
    " jsr -25776(a4)\n"     // PUT
    " move.w 80(a4),d0\n"   // the mouse's X
    " jsr -20546(a4)\n"     // MALLOC
    " move.l d0,-16(a5)\n"  // ... whose buffer goes to -16
    " pea (score).l\n"
    " moveq #5,d0\n"
    " jsr -23566(a4)\n"     // PRINT "Score"
    " move.l -40(a5),d0\n"  // the variable printed after it
    " move.w -36(a5),d1\n"  // ... its length word
    " lea -8(a5),a0\n"
    " move.l (a0)+,d0\n"
    " move.w (a0)+,d1\n"
    " move.w -2(a5),d2\n"   // a float's exponent word
    " moveq #10,d0\n"
    " moveq #20,d1\n"
    " move.w #100,d2\n"
    " move.w #200,d3\n"
    " jsr -25728(a4)\n"     // LINE 10,20,100,200
    " lea -24(a5),a0\n"
    " move.l #$40000000,(a0)+\n"
    " clr.w (a0)+\n"
    " move.w #$0401,(a0)+\n"
    " jsr -24290(a4)\n"     // FOR from 2.0
    " jsr -20346(a4)\n"     // RND
    " lea -48(a5),a0\n"     // ... stored into a float variable
    " move.l d0,(a0)+\n"
    " move.w d1,(a0)+\n"
    " move.w d2,(a0)+\n"
    " clr.w -(sp)\n"
    " trap #1\n"
    "score:\n"
    " dc.b 'Score',0\n";

// The program file: header, TEXT, no DATA, and the relocation of the PEA.
std::string gfa_program_file() {
  const auto assembled = mri_testing::assemble_mri(kGfaProgram, "gfa-program");
  EXPECT_EQ(assembled.status, 0) << assembled.errors;
  std::vector<std::uint8_t> text = assembled.bytes;
  // The object's relocation is not applied by the copy: PEA abs.L ($4879)
  // holds 0, where the file holds the literal's offset in the text.
  const std::string_view literal("Score\0", 6);
  const auto at = std::search(text.begin(), text.end(), literal.begin(), literal.end());
  EXPECT_NE(at, text.end());
  const auto score = static_cast<std::uint32_t>(at - text.begin());
  const std::uint8_t pea[] = {0x48, 0x79, 0, 0, 0, 0};
  const auto push = std::search(text.begin(), text.end(), std::begin(pea), std::end(pea));
  EXPECT_NE(push, text.end());
  if (push == text.end()) return {};
  push[4] = static_cast<std::uint8_t>(score >> 8);
  push[5] = static_cast<std::uint8_t>(score);
  const auto relocated = static_cast<std::uint32_t>(push - text.begin()) + 2;

  std::string file("\x60\x1A", 2);
  for (const std::uint32_t v : {static_cast<std::uint32_t>(text.size()), 0u, 0u, 0u, 0u, 0u}) {
    gfa_put32(file, v);
  }
  file += std::string(2, '\0');
  file.append(text.begin(), text.end());
  gfa_put32(file, relocated);
  file.push_back('\0');
  return file;
}

// The listing's line that holds `needle`, the first after `after`, or ""
// when none does.
std::string gfa_line_with(const std::string& listing, std::string_view needle, std::string_view after = {}) {
  const std::size_t from_here = after.empty() ? 0 : listing.find(after);
  if (from_here == std::string::npos) return "";
  const std::size_t at = listing.find(needle, from_here);
  if (at == std::string::npos) return "";
  const std::size_t from = listing.rfind('\n', at) + 1;
  return listing.substr(from, listing.find('\n', at) - from);
}

TEST(GfaProgramListing, SlotNamesEquatesAndDescriptorComments) {
  RunHarness h;
  const auto path = h.folder.write("score.prg", gfa_program_file());
  ASSERT_EQ(h.run({path}), 0) << h.err();
  const std::string listing = h.out();

  // Each slot's equate, with the displacement it stands for.
  for (const std::string_view equate :
       {"GFA_CALL_PUT EQU -$64B0", "GFA_WS_MOUSE_X EQU $50", "GFA_BUF_0010 EQU -$10", "GFA_SCORE EQU -$28"}) {
    EXPECT_NE(listing.find(std::string("\n") + std::string(equate) + "\n"), std::string::npos)
        << equate << "\n" << listing;
  }
  // ... used in the operands; the comments name the length and the
  // exponent words.
  const struct {
    std::string_view operand;
    std::string_view comment;
    std::string_view after = {};
  } lines[] = {
      {"GFA_CALL_PUT(A4)", ""},
      {"GFA_WS_MOUSE_X(A4),D0", "mouse_x (current mouse X coordinate)"},
      {"D0,GFA_BUF_0010(A5)", ""},
      {"GFA_SCORE(A5),D0", ""},
      {"-$24(A5),D1", "GFA_SCORE.len (string descriptor length)"},
      {"-2(A5),D2", "-$0008(A5).exp (float exponent / zero test)"},
      {"-$78(A5),A0", "GFA string descriptor table (20 slots)"},
      {"A4,(A0)+", "init string descriptor (empty @ A4, len 0)"},
      // The arguments at the instructions that load them, and the use of
      // MALLOC's result after it.
      {"#10,D0", "X1 coordinate (10)"},
      {"#20,D1", "Y1 coordinate (20)"},
      {"#100,D2", "X2 coordinate (100)"},
      {"#$C8,D3", "Y2 coordinate (200)"},
      {"-$18(A5),A0", "loop descriptor (init)"},
      {"#$40000000,(A0)+", "loop start: 2.0"},
      {"CLR.W     (A0)+", "loop start: 2.0", "#$40000000,(A0)+"},
      {"#$401,(A0)+", "loop start: 2.0"},
      {"D0,GFA_BUF_0010(A5)", "= pointer result"},
      {"MOVE.W    D2,(A0)+", "-$0030(A5) = float result"},
  };
  for (const auto& l : lines) {
    const std::string line = gfa_line_with(listing, l.operand, l.after);
    EXPECT_FALSE(line.empty()) << l.operand << "\n" << listing;
    EXPECT_NE(line.find(l.comment), std::string::npos) << line;
  }

  // The names stand for the displacements: GNU as makes the program's bytes
  // again from the listing in its dialect.
  RunHarness mri;
  const auto program = gfa_program_file();
  const auto input = mri.folder.write("score.prg", program);
  ASSERT_EQ(mri.run({"--dialect", "mri", input}), 0) << mri.err();
  const auto source = mri.folder.write("score.s", mri.out());
  const auto rebuilt = (mri.folder.path() / "score.out").string();
  const std::string command = "python3 '" + std::string(VQ_SOURCE_DIR) + "/scripts/gnu-as-roundtrip' '" + source +
                              "' '" + rebuilt + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << mri.out();
  const auto bytes = vq::testing::read_file(rebuilt);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), program);

  // Without the GFA-BASIC annotations none of it is made.
  RunHarness off;
  const auto again = off.folder.write("score.prg", gfa_program_file());
  ASSERT_EQ(off.run({"--no-annotate-gfa", again}), 0) << off.err();
  const std::string plain = off.out();
  for (const std::string_view made : {"GFA_", ".len", ".exp", "descriptor", "coordinate", "loop", "result"}) {
    EXPECT_EQ(plain.find(made), std::string::npos) << made << "\n" << plain;
  }
  EXPECT_NE(plain.find("-$64B0(A4)"), std::string::npos) << plain;
}

}  // namespace
}  // namespace zuviz::cli::testing
