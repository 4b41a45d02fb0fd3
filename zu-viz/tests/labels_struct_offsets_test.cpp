// Field comments of the basepage, the DTA, GEM objects and MFDBs on short
// programs; each case's words come from the assembly beside it. The code
// starts at $1000; the name tables call $2000 "dta_buffer" and $2100
// "BasPag".
#include "labels/struct_offsets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input/decode_front.hpp"

namespace zuviz {
namespace {

using Words = std::vector<std::uint16_t>;
using Comments = CommentTable;

// Assembles tiny 68000 programs from raw words and checks which record fields
// annotate_struct_offsets names, and at which addresses. Listing turns the words into bytes and
// instruction starts, and its annotate passes both on with the name tables and returns the
// resulting comments. The tests compare whole tables, so a stray comment fails just as a missing
// one does. One test covers how a register's record becomes known and is lost again, the other how
// new names join comments already present.
constexpr std::uint32_t kOffsetsBase = 0x1000;

struct Listing {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> starts;
  // Only the middle table has entries, so a record known by its address name is always found
  // through symbols here.
  AddressNameMap first, symbols{{0x2000, "dta_buffer"}, {0x2100, "BasPag"}}, second;

  explicit Listing(const Words& words) {
    for (const std::uint16_t w : words) {
      // The 68000 stores the high byte first: 0x2A6F becomes 0x2A, 0x6F.
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    for (std::uint32_t a = kOffsetsBase; a < kOffsetsBase + bytes.size();) {
      starts.push_back(a);
      // Each step covers at least one word, so a word that decodes to a shorter length still gets
      // its own start and the loop always reaches the end.
      a += std::max<std::uint32_t>(
          decode_insn_at(std::span(bytes).subspan(a - kOffsetsBase), a, vq::m68k::CpuModel::M68000,
                         vq::m68k::FpuKind::None)
              .length,
          2);
    }
  }

  // The table comes in by value and is filled in place, so a test can pass existing comments as a
  // literal and one Listing can serve several calls.
  Comments annotate(Comments comments = {}, bool skip = false) const {
    const CodeSection section{kOffsetsBase, bytes, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None};
    annotate_struct_offsets(starts, section, {first, symbols, second}, skip, comments);
    return comments;
  }
};

// LEA dta_buffer,A0, `nops` NOPs, MOVE.B 21(A0),D0.
Words lea_nops_access(std::size_t nops) {
  // LEA takes 6 bytes and each NOP 2, so with 14 NOPs the access is instruction 16 at $1000 + 6 +
  // 28 = $1022; a fifteenth NOP makes it instruction 17.
  Words words = {0x41F9, 0x0000, 0x2000};
  words.insert(words.end(), nops, 0x4E71);
  words.insert(words.end(), {0x1028, 0x0015});
  return words;
}

// `count` words of `fill`, LEA dta_buffer,A0, MOVE.B 21(A0),D0.
Words nops_lea_access(std::size_t count, std::uint16_t fill) {
  // The access lies at $1000 + 2 * count + 6. A count of 160 fills ten windows of sixteen, so LEA
  // opens the eleventh and the access is at $1146.
  Words words(count, fill);
  words.insert(words.end(), {0x41F9, 0x0000, 0x2000, 0x1028, 0x0015});
  return words;
}

TEST(StructOffsets, FieldsOfKnownAndInferredRecords) {
  struct Case {
    const char* what;
    Words words;
    Comments expected;
  };
  // Expected addresses are those of the instruction, not of its displacement word. Width counts as
  // well as offset: in the DTA case the last move reads a word at 21, where d_attrib is a byte,
  // and gets no name. Likewise, one long access at 10 stops the OBJECT guess for all three moves.
  // With 175 filler words, LEA is the sixteenth instruction of its window and the access starts
  // the next, so the register's kind is gone by then.
  const Case cases[] = {
      {"the basepage at program entry", {0x2A6F, 0x0004, 0x202D, 0x000C},
       {{0x1004, "BASEPAGE.p_tlen"}}},
      {"the same in a later window", {0x4E75, 0x2A6F, 0x0004, 0x202D, 0x000C}, {}},
      {"a DTA by its name",
       {0x41F9, 0x0000, 0x2000, 0x1028, 0x0015, 0x2228, 0x001A, 0x3428, 0x0015},
       {{0x1006, "DTA.d_attrib"}, {0x100A, "DTA.d_length"}}},
      {"a field named before the load that reveals the register",
       {0x1028, 0x0015, 0x41F9, 0x0000, 0x2000}, {{0x1000, "DTA.d_attrib"}}},
      {"a copied register", {0x41F9, 0x0000, 0x2000, 0x2448, 0x202A, 0x001A},
       {{0x1008, "DTA.d_length"}}},
      {"an OBJECT by its offsets", {0x3028, 0x0006, 0x3228, 0x0008, 0x3428, 0x000A},
       {{0x1000, "OBJECT.ob_type"}, {0x1004, "OBJECT.ob_flags"}, {0x1008, "OBJECT.ob_state"}}},
      {"an OBJECT needs fields of its widths",
       {0x3028, 0x0006, 0x3228, 0x0008, 0x2428, 0x000A}, {}},
      {"an MFDB by its offsets", {0x3029, 0x0004, 0x3229, 0x0006, 0x3429, 0x000C},
       {{0x1000, "MFDB.fd_w"}, {0x1004, "MFDB.fd_h"}, {0x1008, "MFDB.fd_nplanes"}}},
      {"4 and 6 alone", {0x3029, 0x0004, 0x3229, 0x0006}, {}},
      {"a DTA by its offsets", {0x302B, 0x0016, 0x322B, 0x0018},
       {{0x1000, "DTA.d_time"}, {0x1004, "DTA.d_date"}}},
      {"a basepage by its offsets", {0x206C, 0x002C, 0x202C, 0x0008},
       {{0x1000, "BASEPAGE.p_env"}, {0x1004, "BASEPAGE.p_tbase"}}},
      {"LEA takes any width", {0x41F9, 0x0000, 0x2100, 0x43E8, 0x0080, 0x4868, 0x000C},
       {{0x1006, "BASEPAGE.p_cmdlin"}, {0x100A, "BASEPAGE.p_tlen"}}},
      {"both operands", {0x41F9, 0x0000, 0x2100, 0x43F9, 0x0000, 0x2000, 0x2368, 0x0008, 0x001A},
       {{0x100C, "BASEPAGE.p_tbase -> DTA.d_length"}}},
      {"A6 is never tracked", {0x4DF9, 0x0000, 0x2000, 0x102E, 0x0015, 0x222E, 0x001A}, {}},
      {"a negative displacement", {0x41F9, 0x0000, 0x2000, 0x3028, 0xFFFE}, {}},
      {"the kind ends with an RTS", {0x41F9, 0x0000, 0x2000, 0x4E75, 0x1028, 0x0015}, {}},
      // MOVEC does not exist on the 68000: its word is data.
      {"the kind ends at a word that does not decode",
       {0x41F9, 0x0000, 0x2000, 0x4E7B, 0x1028, 0x0015}, {}},
      {"a window holds sixteen instructions", lea_nops_access(14), {{0x1022, "DTA.d_attrib"}}},
      {"the seventeenth starts the next", lea_nops_access(15), {}},
      // Windows of one repeated instruction are passed over once one of
      // them named nothing; the window that breaks the run is read.
      {"a window after a run of NOPs", nops_lea_access(160, 0x4E71), {{0x1146, "DTA.d_attrib"}}},
      {"a window that a run of TRAPs begins", nops_lea_access(170, 0x4E4E), {{0x115A, "DTA.d_attrib"}}},
      {"the load and the access in two windows after a run", nops_lea_access(175, 0x4E71), {}},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining cases run after a mismatch, and the streamed text tells which one
    // failed.
    EXPECT_EQ(Listing(c.words).annotate(), c.expected) << c.what;
  }
}

TEST(StructOffsets, ExistingCommentsAndTheSkipFlag) {
  // Loads A5 from 4(A7) at the program's entry, then reads offset 12 at $1004 and offset 8 at
  // $1008.
  const Listing basepage({0x2A6F, 0x0004, 0x202D, 0x000C, 0x222D, 0x0008});
  // A comment that already tells of the basepage field keeps it out.
  EXPECT_EQ(basepage.annotate({{0x1004, "Basepage.p_tlen: text size"}, {0x1008, "p_tbase"}}),
            (Comments{{0x1004, "Basepage.p_tlen: text size"}, {0x1008, "p_tbase"}}));
  // An unrelated comment is kept in front and the field is appended after a middle dot; an address
  // without a comment gets the field alone.
  EXPECT_EQ(basepage.annotate({{0x1004, "text size"}}),
            (Comments{{0x1004, "text size \u00B7 BASEPAGE.p_tlen"}, {0x1008, "BASEPAGE.p_tbase"}}));
  EXPECT_TRUE(basepage.annotate({}, true).empty());

  // Other records are never held back.
  const Listing dta({0x41F9, 0x0000, 0x2000, 0x2228, 0x001A});
  EXPECT_EQ(dta.annotate({{0x1006, "basepage.p_dta"}}),
            (Comments{{0x1006, "basepage.p_dta \u00B7 DTA.d_length"}}));
  // Either the record's name or the field's own name is enough: BASEPAGE.x counts although p_env
  // is absent. The field name must match in case, so P_ENV does not count.
  EXPECT_TRUE(mentions_basepage_field("p_env", "reads BASEPAGE.x"));
  EXPECT_FALSE(mentions_basepage_field("p_env", "P_ENV"));
}

}  // namespace
}  // namespace zuviz
