/*
 * Pins down the small decisions made around instructions in a listing: whether bytes that decode
 * are really text, whether an operand or mnemonic needs special treatment, whether an address
 * counts as code or data, and how an instruction is written as data words. The tests fill an
 * AnalysisContext, a label table or an operand list by hand with just the members a check needs,
 * and probe both sides of its limits. The last three tests cover matching code bytes against
 * library signatures, where a routine and its library family are looked up separately, and the
 * making of C symbol names.
 */
#include "core/address_set.hpp"
#include "render/insn_checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crt/lib_signatures.hpp"
#include "core/analysis_context.hpp"
#include "classify/boundary_scans.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

// Not zero, so that an address and an offset into the section are different numbers and mixing
// them up changes the results.
constexpr std::uint32_t kSectionBase = 0x00010000;

// Text such as "xf" followed by CR LF decodes as a short branch, $66 $0D. The check calls it text
// when the opcode byte is $60-$6F, the displacement is 1 to 31, the byte before is printable and
// the byte after is CR or LF. A missing neighbour on either side makes the answer false.
TEST(InsnChecks, TextBranchNeedsPrintableBeforeAndLineEndAfter) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t offset;  // of the branch in the section
    bool expected;
  };
  const Case cases[] = {
      {"x, BNE.S 13, LF", {0x78, 0x66, 0x0D, 0x0A}, 1, true},
      {"carriage return after", {0x78, 0x66, 0x0D, 0x0D}, 1, true},
      {"displacement 0", {0x78, 0x66, 0x00, 0x0A}, 1, false},
      {"displacement $20", {0x78, 0x66, 0x20, 0x0A}, 1, false},
      {"displacement 31", {0x78, 0x66, 0x1F, 0x0A}, 1, true},
      {"first byte outside $60-$6F", {0x78, 0x76, 0x0D, 0x0A}, 1, false},
      {"at the first byte of the section", {0x66, 0x0D, 0x0A}, 0, false},
      {"control byte before", {0x07, 0x66, 0x0D, 0x0A}, 1, false},
      {"no line end after", {0x78, 0x66, 0x0D, 0x41}, 1, false},
      {"nothing after the branch", {0x78, 0x66, 0x0D}, 1, false},
  };
  for (const Case& c : cases) {
    AnalysisContext a;
    a.section_base = kSectionBase;
    a.section_bytes = c.bytes;
    // The branch's own two bytes are passed in, while its neighbours, at offset - 1 and offset +
    // 2, come from the section bytes in the context.
    EXPECT_EQ(looks_like_text_branch(a, kSectionBase + c.offset, c.bytes[c.offset], c.bytes[c.offset + 1]),
              c.expected)
        << c.name;
  }
  // An address below the section is outside it.
  AnalysisContext a;
  const std::vector<std::uint8_t> bytes = {0x78, 0x66, 0x0D, 0x0A};
  a.section_base = kSectionBase;
  a.section_bytes = bytes;
  // The offset of this address would wrap to $FFFFFFFF in unsigned arithmetic, so the range has to
  // be checked before a neighbour is looked up.
  EXPECT_FALSE(looks_like_text_branch(a, kSectionBase - 1, 0x66, 0x0D));
}

TEST(InsnChecks, ExtendedControlRegisters) {
  // Codes 0-8 and $800-$808 are the ordinary ones; $009 and $809 below are the first beyond each
  // group.
  for (std::uint16_t code = 0; code <= 8; ++code) {
    // The cast is needed because 0x800 | code is an int, and both elements of the braced list must
    // have one type.
    for (const std::uint16_t c : {code, static_cast<std::uint16_t>(0x800 | code)}) {
      const std::vector<m::Operand> ops = {m::CtrlReg{c}, m::DataReg{0}};
      EXPECT_FALSE(has_extended_control_register(ops)) << c;
    }
  }
  for (const std::uint16_t c : {std::uint16_t{0x009}, std::uint16_t{0x809}, std::uint16_t{0xC05},
                               std::uint16_t{0x00F}, std::uint16_t{0x0FFF}}) {
    // The control register is the second operand here and the first in the loop above, so both
    // directions of a move are covered.
    const std::vector<m::Operand> ops = {m::DataReg{0}, m::CtrlReg{c}};
    EXPECT_TRUE(has_extended_control_register(ops)) << c;
  }
}

TEST(InsnChecks, OperandShapePredicates) {
  const std::vector<m::Operand> pair_same = {m::RegPair{3, 3}};
  const std::vector<m::Operand> pair_two = {m::RegPair{3, 4}};
  EXPECT_TRUE(has_repeated_register_pair(pair_same));
  EXPECT_FALSE(has_repeated_register_pair(pair_two));
  const std::vector<m::Operand> raw = {m::DataReg{1}, m::RawWord{0x1234}};
  EXPECT_TRUE(has_raw_word_operand(raw));
  EXPECT_FALSE(has_raw_word_operand(pair_two));

  // The search passes over $100, which does not fit a byte, and takes $FF, the largest value that
  // does.
  const std::vector<m::Operand> imms = {m::Immediate{0x100}, m::Immediate{0xFF}};
  const auto first = first_byte_immediate(imms);
  // A fatal check, because the next line reads through the optional.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get<m::Immediate>()->value, 0xFFu);
  const std::vector<m::Operand> wide = {m::Immediate{0x100}, m::DataReg{0}};
  EXPECT_FALSE(first_byte_immediate(wide));

  m::DecodedInstruction insn;
  // The target sits in the second slot with the first left at its default, so the lookup has to go
  // beyond the first operand, as it must for a decrement-and-branch with its counter register in
  // front.
  insn.operands[1] = m::BranchTarget{0x1234};
  EXPECT_EQ(branch_target_of(insn), 0x1234u);
  EXPECT_FALSE(branch_target_of(m::DecodedInstruction{}));
}

TEST(InsnChecks, BranchTargetsAndSymbols) {
  // D0 is also a register name and cannot serve as a label, so its address counts as having no
  // symbol even though it lies in the bss.
  const std::vector<ProgramSymbol> table = {
      {"BUFFER", kSectionBase + 0x100, 0, false, SymbolSegment::Data},
      {"D0", kSectionBase + 0x200, 0, false, SymbolSegment::Bss},  // reserved: never a name
      {"LOOP", kSectionBase + 0x300, 0, false, SymbolSegment::Text},
  };
  const SymbolLabels labels = build_symbol_labels(table, kSectionBase, static_cast<std::int32_t>(kSectionBase));
  LabelTargets targets;
  // Wraps an address as the single operand of a branch, the shape both predicates take.
  const auto branch = [](std::uint32_t t) { return std::vector<m::Operand>{m::BranchTarget{t}}; };

  EXPECT_TRUE(branch_into_data_symbol(branch(kSectionBase + 0x100), targets, labels));
  EXPECT_FALSE(branch_into_data_symbol(branch(kSectionBase + 0x200), targets, labels));
  EXPECT_FALSE(branch_into_data_symbol(branch(kSectionBase + 0x300), targets, labels));
  // Once the target has a label of its own, the branch no longer counts as running into a data
  // symbol, although the symbol is still in the table.
  targets.insert(kSectionBase + 0x100);
  EXPECT_FALSE(branch_into_data_symbol(branch(kSectionBase + 0x100), targets, labels));
  const SymbolLabels none = build_symbol_labels({}, kSectionBase, static_cast<std::int32_t>(kSectionBase));
  EXPECT_FALSE(branch_into_data_symbol(branch(kSectionBase + 0x100), {}, none));

  // Named (a symbol) and labelled targets do not count; others do.
  LabelTargets labelled = {kSectionBase + 0x40};
  EXPECT_FALSE(first_unnamed_branch_target(branch(kSectionBase + 0x300), labels, labelled, nullptr));
  EXPECT_FALSE(first_unnamed_branch_target(branch(kSectionBase + 0x40), labels, labelled, nullptr));
  // $42 is two bytes past the labelled $40 and has neither symbol nor label, so it is returned. A
  // label covers its exact address, not the bytes after it.
  EXPECT_EQ(first_unnamed_branch_target(branch(kSectionBase + 0x42), labels, labelled, nullptr),
            kSectionBase + 0x42);
  EXPECT_EQ(first_unnamed_branch_target(branch(kSectionBase + 0x42), labels, {}, nullptr), kSectionBase + 0x42);
}

// A symbol table tells at once whether a branch can run into data at all:
// only a Data or Bss symbol with a usable name makes one.
TEST(InsnChecks, BranchesIntoDataNeedADataSymbol) {
  struct Case {
    const char* what;
    std::vector<ProgramSymbol> table;
    bool has_data;
  };
  const Case cases[] = {
      {"no symbols", {}, false},
      {"text and absolute symbols", {{"LOOP", kSectionBase + 0x100, 0, false, SymbolSegment::Text},
                                     {"COUNT", kSectionBase + 0x100, 0, false, SymbolSegment::Abs}}, false},
      {"a reserved name in the bss", {{"D0", kSectionBase + 0x100, 0, false, SymbolSegment::Bss}}, false},
      {"a data symbol", {{"BUFFER", kSectionBase + 0x100, 0, false, SymbolSegment::Data}}, true},
      {"a bss symbol after text", {{"LOOP", kSectionBase + 0x40, 0, false, SymbolSegment::Text},
                                   {"STACK", kSectionBase + 0x100, 0, false, SymbolSegment::Bss}}, true},
  };
  const auto branch = [](std::uint32_t t) { return std::vector<m::Operand>{m::BranchTarget{t}}; };
  for (const Case& c : cases) {
    const SymbolLabels labels = build_symbol_labels(c.table, kSectionBase, static_cast<std::int32_t>(kSectionBase));
    // The flag on the label table must agree with the full check for the same table: if it were
    // false with a usable data symbol present, a caller relying on it would miss the branch.
    EXPECT_EQ(labels.has_data_symbols, c.has_data) << c.what;
    EXPECT_EQ(branch_into_data_symbol(branch(kSectionBase + 0x100), {}, labels), c.has_data) << c.what;
    // Two bytes past the symbol is no hit in any of the tables; the target has to be the symbol's
    // exact address.
    EXPECT_FALSE(branch_into_data_symbol(branch(kSectionBase + 0x102), {}, labels)) << c.what;
  }
}

TEST(InsnChecks, KnownCodeAddresses) {
  AnalysisContext a;
  a.code_addresses = {0x500};
  // Code ranges include their start and exclude their end: $100 and $10F are known, $110 is not.
  // Inner ranges exclude the start as well, so $300 is unknown and $301 known. A single entry in
  // code_addresses, such as $500, stands for that address alone.
  a.code_ranges = {{0x100, 0x110}, {0x200, 0x220}};
  a.inner_code_ranges = {{0x300, 0x310}};
  struct Case {
    std::uint32_t address;
    bool expected;
  };
  const Case cases[] = {{0x500, true},  {0x100, true},  {0x10F, true},  {0x110, false},
                        {0x0FF, false}, {0x21F, true},  {0x300, false}, {0x301, true},
                        {0x30F, true},  {0x310, false}, {0x400, false}};
  for (const Case& c : cases) EXPECT_EQ(is_known_code_address(a, c.address), c.expected) << c.address;

  m::DecodedInstruction insn;
  insn.address = 0x600;
  // A coprocessor site is accepted under two conditions: its exact address is confirmed, and it is
  // not already known as code. $600 passes once confirmed, $601 fails the first condition, and
  // $500 fails the second even after it is confirmed.
  EXPECT_TRUE(coprocessor_site_unconfirmed(insn, a));  // nothing confirmed
  a.confirmed_addresses = {0x600};
  EXPECT_FALSE(coprocessor_site_unconfirmed(insn, a));
  insn.address = 0x601;
  EXPECT_TRUE(coprocessor_site_unconfirmed(insn, a));
  insn.address = 0x500;
  a.confirmed_addresses.insert(0x500);
  EXPECT_TRUE(coprocessor_site_unconfirmed(insn, a));  // known code
}

TEST(InsnChecks, RelocatedPointersNearAnAddress) {
  // Longwords at base+0 (-> $2000), base+0x100 (-> $3000), base+0x1FE (cut
  // short by the section end).
  std::vector<std::uint8_t> bytes(0x200, 0);
  // Stores a longword high byte first, as the 68000 reads it: $2000 becomes 00 00 20 00.
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(0, 0x2000);
  put(0x100, 0x3000);
  // The last entry has two bytes left before the section ends at $200, too few for a longword.
  const std::vector<std::uint32_t> relocs = {kSectionBase, kSectionBase + 0x100, kSectionBase + 0x1FE};
  const AddressSet confirmed = {0x3000};
  // The window reaches $80 bytes to either side, limits included. The pointer to $3000 lies at
  // +$100, so it is found from +$180 and from +$80 but not from +$181. From +$80 the relocation at
  // +0 is in reach too, but its target $2000 is not in the set.
  EXPECT_TRUE(has_pointer_into_set_near(kSectionBase, bytes, relocs, confirmed, kSectionBase + 0x180));
  EXPECT_TRUE(has_pointer_into_set_near(kSectionBase, bytes, relocs, confirmed, kSectionBase + 0x80));
  EXPECT_FALSE(has_pointer_into_set_near(kSectionBase, bytes, relocs, confirmed, kSectionBase + 0x181));
  EXPECT_FALSE(has_pointer_into_set_near(kSectionBase, bytes, relocs, confirmed, kSectionBase - 0x100));
  EXPECT_FALSE(has_pointer_into_set_near(kSectionBase, bytes, relocs, {}, kSectionBase + 0x100));
  // A relocation whose longword runs past the section is not read.
  const AddressSet zero = {0};
  // The bytes there are zero and the set holds 0, so reading the cut-off longword as zero would
  // count as a hit and show up here.
  const std::vector<std::uint32_t> tail = {kSectionBase + 0x1FE};
  EXPECT_FALSE(has_pointer_into_set_near(kSectionBase, bytes, tail, zero, kSectionBase + 0x1FE));
  // The window saturates at both ends of the address space.
  EXPECT_FALSE(has_pointer_into_set_near(0, bytes, relocs, confirmed, 0xFFFFFFF0));
  // Without saturation the lower limit, 5 - $80, would wrap to $FFFFFF85 and lie above the address
  // itself.
  EXPECT_FALSE(has_pointer_into_set_near(0, bytes, {}, confirmed, 5));
}

TEST(InsnChecks, TextAtAnAddress) {
  // The region ends with the given bytes, so a run of characters without a terminator reaches
  // exactly to its end, as TEXT does below with four characters.
  const auto text_at = [](std::vector<std::uint8_t> bytes, std::uint32_t offset) {
    return looks_like_text_at(bytes, kSectionBase, kSectionBase + offset,
                              kSectionBase + static_cast<std::uint32_t>(bytes.size()),
                              m::CpuModel::M68000, m::FpuKind::None);
  };
  EXPECT_TRUE(text_at({'H', 'e', 'l', 'l', 'o', 0}, 0));
  EXPECT_TRUE(text_at({0, 'T', 'E', 'X', 'T'}, 1));  // runs to the region end
  EXPECT_TRUE(text_at({'L', 'i', 'n', 'e', '\r', '\n'}, 0));
  // Three characters are not enough: the answer is the instruction-run test's.
  for (const std::vector<std::uint8_t>& short_text :
       {std::vector<std::uint8_t>{'H', 'i', '!', 0}, std::vector<std::uint8_t>{0x70, 0x01, 0x4E, 0x75}}) {
    // Compares with the other function's own answer instead of a fixed value, so the test holds
    // whatever that function decides. The second sample is real code, MOVEQ #1,D0 and RTS, and its
    // first byte happens to be the letter p.
    EXPECT_EQ(text_at(short_text, 0),
              is_short_insn_run(short_text, kSectionBase, m::CpuModel::M68000, m::FpuKind::None));
  }
  // Outside the region, or bytes shorter than the region.
  const std::vector<std::uint8_t> hello = {'H', 'e', 'l', 'l', 'o', 0};
  // The four calls cover, in turn, an address below the base, one at the region's end, a region
  // one byte longer than the bytes, and a region that ends below its base. In the last, end - base
  // would wrap to a huge unsigned size.
  EXPECT_FALSE(looks_like_text_at(hello, kSectionBase, kSectionBase - 1, kSectionBase + 6, m::CpuModel::M68000,
                                  m::FpuKind::None));
  EXPECT_FALSE(looks_like_text_at(hello, kSectionBase, kSectionBase + 6, kSectionBase + 6, m::CpuModel::M68000,
                                  m::FpuKind::None));
  EXPECT_FALSE(looks_like_text_at(hello, kSectionBase, kSectionBase, kSectionBase + 7, m::CpuModel::M68000,
                                  m::FpuKind::None));
  EXPECT_FALSE(looks_like_text_at(hello, kSectionBase + 6, kSectionBase + 6, kSectionBase, m::CpuModel::M68000,
                                  m::FpuKind::None));
}

TEST(InsnChecks, MnemonicTables) {
  // This lookup wants the bare mnemonic in upper case: addq and ADDQ.W are both rejected below, so
  // callers have to strip the size and fix the case first.
  for (const char* name : {"ASL", "ROXR", "ADDQ", "SUBQ", "TRAP", "BKPT", "MOVEQ", "MOV3Q", "LINEA"}) {
    EXPECT_TRUE(immediate_in_opcode_word(name)) << name;
  }
  for (const char* name : {"addq", "ADDQ.W", "ADDI", "MOVE", ""}) {
    EXPECT_FALSE(immediate_in_opcode_word(name)) << name;
  }
  // This lookup ignores case and cuts off a size suffix, so bset.b and BSET are the same. What is
  // left must match a whole entry: BSETX is no BSET, and .BSET leaves nothing before the dot. The
  // two tables overlap, since BKPT and TRAP are in both.
  for (const char* name : {"bset.b", "BSET", "btst.l", "Trap", "LINE_A", "linef", "ALINE", "FLINE", "BKPT"}) {
    EXPECT_TRUE(immediate_is_plain_number(name)) << name;
  }
  for (const char* name : {"BSETX", "ORI.B", "MOVEQ", "", ".BSET"}) {
    EXPECT_FALSE(immediate_is_plain_number(name)) << name;
  }
}

TEST(InsnChecks, InstructionAsWords) {
  m::DecodedInstruction insn = m::decode_instruction(
      std::vector<std::uint8_t>{0x4E, 0xB9, 0x00, 0x01, 0x23, 0x45}, kSectionBase, m::CpuModel::M68000,
      m::FpuKind::None);
  ASSERT_EQ(insn.length, 6);
  std::string spaces;
  ASSERT_TRUE(emit_instruction_as_words(spaces, "    ", "    ", insn));
  EXPECT_EQ(spaces, "dc.w    $4EB9\n    dc.w    $0001\n    dc.w    $2345");
  std::string tabs;
  // The two strings differ here to show their roles: the first separates dc.w from its value, the
  // second begins the lines after the first. The first line gets no prefix, so the caller has to
  // indent it.
  ASSERT_TRUE(emit_instruction_as_words(tabs, "\t", "\t\t", insn));
  EXPECT_EQ(tabs, "dc.w\t$4EB9\n\t\tdc.w\t$0001\n\t\tdc.w\t$2345");

  // A record claiming more bytes than an instruction holds is an internal
  // error, not a read past the record.
  insn.length = 23;
  std::string out;
  const auto r = emit_instruction_as_words(out, "    ", "    ", insn);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("internal: ")) << r.error().message();
}

TEST(InsnChecks, EscapeDoubleQuotes) {
  // Quotes alone get a backslash; a backslash already in the text passes through unchanged.
  EXPECT_EQ(escape_double_quotes(R"(say "hi" \ ok)"), R"(say \"hi\" \ ok)");
  EXPECT_EQ(escape_double_quotes(""), "");
}

TEST(LibrarySignatures, LongestMatchWinsAndTiesNameNothing) {
  // A zero mask byte leaves its pattern byte out of the comparison, as in the third byte of
  // strlen. Several entries share their first bytes, so one piece of code can fit more than one
  // and the longest pattern decides.
  const std::vector<LibrarySignature> table = {
      {"strlen", SignatureFamily::CLibrary, {0x20, 0x6F, 0x00, 0x04}, {0xFF, 0xFF, 0x00, 0xFF}, "", {}, 0, ""},
      {"strcpy", SignatureFamily::CLibrary, {0x20, 0x6F}, {0xFF, 0xFF}, "", {}, 0, ""},
      {"gfa_hidem", SignatureFamily::GfaBasic, {0x20, 0x6F, 0x12, 0x04, 0x4E}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "", {}, 0, ""},
      {"twin_a", SignatureFamily::CLibrary, {0x4E, 0x75}, {0xFF, 0xFF}, "", {}, 0, ""},
      {"twin_b", SignatureFamily::CLibrary, {0x4E, 0x75}, {0xFF, 0xFF}, "", {}, 0, ""},
      {"same", SignatureFamily::CLibrary, {0x4E, 0x71}, {0xFF, 0xFF}, "", {}, 0, ""},
      {"same", SignatureFamily::CLibrary, {0x4E, 0x71}, {0xFF, 0xFF}, "", {}, 0, ""},
      {"bad_mask", SignatureFamily::CLibrary, {0x4E, 0x71, 0x00}, {0xFF}, "", {}, 0, ""},
  };
  // The two flags switch the C library and GFA-BASIC entries on or off; a null result is shown as
  // "-".
  const auto match = [&](std::vector<std::uint8_t> code, bool c, bool gfa) -> std::string {
    const LibrarySignature* s = match_library_signature(code, c, gfa, table);
    return s == nullptr ? "-" : s->name;
  };
  EXPECT_EQ(match({0x20, 0x6F, 0x99, 0x04, 0x00}, true, false), "strlen");  // masked byte ignored
  EXPECT_EQ(match({0x20, 0x6F, 0x12, 0x04, 0x4E}, true, true), "gfa_hidem");
  EXPECT_EQ(match({0x20, 0x6F, 0x12, 0x04, 0x4E}, true, false), "strlen");
  EXPECT_EQ(match({0x20, 0x6F, 0x12, 0x04, 0x4E}, false, true), "gfa_hidem");
  // The fourth byte is 5 where strlen wants 4, so the shorter strcpy is the longest pattern that
  // still fits.
  EXPECT_EQ(match({0x20, 0x6F, 0x12, 0x05}, true, false), "strcpy");
  // Fewer than 4 code bytes name no routine, however short the pattern.
  EXPECT_EQ(match({0x20, 0x6F, 0x00}, true, false), "-");
  EXPECT_EQ(match({0x4E, 0x75}, true, true), "-");
  EXPECT_EQ(match({0x4E, 0x71, 0x00}, true, true), "-");
  EXPECT_EQ(match({}, true, true), "-");
  EXPECT_EQ(match({0x4E, 0x75, 0x00, 0x00}, true, true), "-");  // two routines tie
  // A mask shorter than its pattern compares the rest of the pattern whole.
  EXPECT_EQ(match({0x4E, 0x71, 0x00, 0x00}, true, true), "bad_mask");
  // One routine listed twice is no tie.
  EXPECT_EQ(match({0x4E, 0x71, 0x01, 0x00}, true, true), "same");
}

TEST(LibrarySignatures, TablesAndShortCodeNeverMatchAndFamiliesVote) {
  const auto entry = [](std::string name, SignatureFamily family, std::vector<std::uint8_t> pattern,
                        LibraryFamily library, std::size_t min_length = 0,
                        std::string category = "routine") {
    LibrarySignature s;
    s.name = std::move(name);
    s.family = family;
    // The mask takes its length from the pattern, so this must come before the pattern is moved
    // into the signature on the next line.
    s.mask.assign(pattern.size(), 0xFF);
    s.pattern = std::move(pattern);
    s.library = library;
    s.min_length = min_length;
    s.category = std::move(category);
    return s;
  };
  const std::vector<LibrarySignature> table = {
      entry("ctype", SignatureFamily::CLibrary, {0x00, 0x20, 0x20, 0x20}, LibraryFamily::PureC, 0, "data"),
      entry("isalpha", SignatureFamily::CLibrary, {0x00, 0x20}, LibraryFamily::PureC),
      entry("long_tail", SignatureFamily::CLibrary, {0x48, 0xE7, 0x01}, LibraryFamily::Mintlib, 8),
      entry("movem", SignatureFamily::CLibrary, {0x48, 0xE7}, LibraryFamily::LatticeC),
      entry("vbcc_rts", SignatureFamily::CLibrary, {0x4E, 0x75}, LibraryFamily::VbccVc),
      entry("GFA_RTS", SignatureFamily::GfaBasic, {0x4E, 0x75}, LibraryFamily::PureC),
      entry("sozobon", SignatureFamily::CLibrary, {0x4E, 0x71}, LibraryFamily::SozobonDlibs),
      entry("sozobon_too", SignatureFamily::CLibrary, {0x4E, 0x71}, LibraryFamily::SozobonDlibs),
  };
  // The routine and the family are expected separately because they fail differently: a name needs
  // one winner among the longest matches, a family needs those matches to agree on their library.
  // With code 4E 71 00 00 two names tie, yet both belong to SozobonDlibs, so the family is known
  // and the routine is not.
  struct Case {
    std::vector<std::uint8_t> code;
    const char* routine;
    std::optional<LibraryFamily> family;
  };
  const Case cases[] = {
      // The table entry is longer, but a table is no routine.
      {{0x00, 0x20, 0x20, 0x20}, "isalpha", LibraryFamily::PureC},
      // Too little code for the longer entry: the shorter one answers.
      {{0x48, 0xE7, 0x01, 0x00}, "movem", LibraryFamily::LatticeC},
      {{0x48, 0xE7, 0x01, 0x00, 0, 0, 0, 0}, "long_tail", LibraryFamily::Mintlib},
      // Two routines of two families tie: no routine and no family; GFA
      // entries count for the GFA-BASIC family whatever their C library.
      {{0x4E, 0x75}, "-", std::nullopt},
      {{0x4E, 0x75, 0x00, 0x00}, "-", std::nullopt},
      // Two routines of one family tie: no routine, but the family is clear;
      // fewer than 4 code bytes tell no family either.
      {{0x4E, 0x71}, "-", std::nullopt},
      {{0x4E, 0x71, 0x00, 0x00}, "-", LibraryFamily::SozobonDlibs},
      {{0x12, 0x34}, "-", std::nullopt},
  };
  for (const Case& c : cases) {
    const LibrarySignature* s = match_library_signature(c.code, true, true, table);
    EXPECT_EQ(s == nullptr ? "-" : s->name, c.routine) << c.routine;
    EXPECT_EQ(library_family_at(c.code, table), c.family) << c.routine;
  }
  // Entry 5 is GFA_RTS, so the index depends on the order of the table. Its library member says
  // PureC, but its signature family overrides that.
  EXPECT_EQ(signature_library(table[5]), LibraryFamily::GfaBasic);
  const std::vector<LibrarySignature> gfa_only = {table[5]};
  // The sole entry fits both bytes, but the code is shorter than the minimum of four, so no family
  // is named until two more bytes follow in the next check.
  EXPECT_EQ(library_family_at(std::vector<std::uint8_t>{0x4E, 0x75}, gfa_only), std::nullopt);
  EXPECT_EQ(library_family_at(std::vector<std::uint8_t>{0x4E, 0x75, 0x4E, 0x71}, gfa_only), LibraryFamily::GfaBasic);
}

TEST(LibrarySignatures, CSymbolNames) {
  // Dollar signs are dropped first, and then an underscore is put in front unless the name already
  // starts with one or with @. The order shows in $_x: prefixing first would leave _ _x without
  // the gap, not _x. An empty name becomes a lone underscore.
  const std::pair<const char*, const char*> cases[] = {
      {"main", "_main"}, {"_main", "_main"}, {"@init", "@init"},
      {"a$b$c", "_abc"}, {"$_x", "_x"},      {"", "_"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(make_c_symbol_name(in), out) << in;
}

}  // namespace
}  // namespace zuviz
