#include "objects/object_normalise.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objects_fixtures.hpp"
#include "run_harness.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {
namespace {

namespace lk = vq::link;
namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

using testing::defined_symbol;

lk::ObjectSymbol external(std::string_view name) {
  lk::ObjectSymbol s;
  s.name = name;
  s.section = lk::SectionIndex::undef();
  s.bind = lk::SymbolBinding::Global;
  return s;
}

lk::ObjectSection section(lk::SectionKind kind, std::span<const std::uint8_t> data,
                          std::optional<std::uint32_t> size = std::nullopt, std::uint32_t addr = 0) {
  return testing::object_section({}, kind, data, size, addr);
}

lk::ObjectReloc reloc(std::uint32_t offset, std::uint8_t type, std::uint32_t sym, std::int32_t addend = 0,
                      std::uint16_t sec = 0) {
  return lk::ObjectReloc{.offset = offset, .symbol = sym, .addend = addend, .section = sec,
                         .rtype = lk::RelocKind::from_elf_type(type)};
}

DisOptions options_68030() {
  DisOptions o = default_dis_options();
  o.cpu = m::CpuModel::M68030;
  o.fpu = m::FpuKind::None;
  return o;
}

// The symbols and branch labels the operand table renders against: "start"
// at $100 (also a branch target: the symbol wins), label 3 at $20.
struct OperandFixture {
  lk::ObjectFile object;
  std::unordered_map<std::uint32_t, std::string_view> names{{0x100, "start"}};
  std::map<std::uint32_t, std::uint64_t> labels{{0x100, 0}, {0x20, 3}};
  std::vector<const lk::ObjectReloc*> queue;

  std::string text(const m::Operand& op, m::InstructionSize size = m::InstructionSize::word()) {
    const NormalisedTargets targets(object);
    NormalisedOperandContext c{object, targets, size, names, labels, queue};
    return format_normalised_operand(c, op);
  }
};

TEST(NormalisedOperand, EveryVariant) {
  const m::IndexReg d2{0, 2, 0, 1, false};
  const m::IndexReg a3{1, 3, 1, 4, false};
  const struct {
    m::Operand op;
    std::string_view want;
  } cases[] = {
      {m::DataReg{3}, "D3"},
      {m::RegPair{1, 2}, "D1:D2"},
      {m::AddrReg{4}, "A4"},
      {m::AddrInd{2}, "(A2)"},
      {m::AddrPostInc{7}, "(A7)+"},
      {m::AddrPreDec{7}, "-(A7)"},
      {m::AddrDisp{6, -4}, "-4(A6)"},
      {m::AddrDisp{6, 0}, "(A6)"},
      // The index's size and scale are shown: they change the address.
      {m::AddrIdx{0, d2, 8, std::nullopt, false}, "8(A0,D2.W)"},
      {m::AddrIdx{0, d2, 0, std::nullopt, false}, "(A0,D2.W)"},
      {m::AddrIdx{m::kSuppressedBase, a3, -70000, std::nullopt, false}, "-70000(A3.L*4)"},
      {m::AddrIdx{m::kSuppressedBase, a3, 0, std::nullopt, false}, "(A3.L*4)"},
      {m::AddrIdx{1, m::IndexReg::none(), 8, std::nullopt, false}, "8(A1)"},
      {m::AddrIdx{0, d2, 16, 4, true}, "([16,A0],D2.W,4)"},
      {m::AddrIdx{m::kSuppressedBase, m::IndexReg::none(), 0, -2, true}, "([],-2)"},
      {m::AbsShort{0xFFF8}, "$FFF8"},
      {m::AbsLong{0x12345}, "$12345"},
      {m::Sym{"foo", 0}, "foo+0"},
      {m::Sym{"foo", -4}, "foo-4"},
      {m::SymPc{"bar", 8}, "bar+8(PC)"},
      {m::SymBase{"v", 2, 5}, "v+2-__sda_base(A5)"},
      {m::PcDisp{0x100}, "start(PC)"},
      {m::PcDisp{0x20}, "L3(PC)"},
      {m::PcDisp{0x44}, "$44(PC)"},
      {m::PcIdx{0x100, d2}, "start(PC,D2.W)"},
      {m::PcIdx{0x46, a3}, "$46(PC,A3.L*4)"},
      {m::PcIdxEnc{-6, d2}, "-6(PC,D2.W)"},
      {m::BranchTarget{0x100}, "start"},
      {m::BranchTarget{0x20}, "L3"},
      {m::BranchTarget{0xABC}, "$ABC"},
      {m::Immediate{0xFF}, "#$FF"},
      {m::Sr{}, "SR"},
      {m::Ccr{}, "CCR"},
      {m::Usp{}, "USP"},
      {m::RegList{0x00FF}, "<mask:00FF>"},
      {m::FpReg{2}, "FP2"},
      {m::CtrlReg{0x801}, "<ctrl:0801>"},
      {m::MmuReg{0x10}, "<mmu:10>"},
      {m::MmuFc{5}, "<fc:05>"},
      {m::CacheSpec{3}, "<cache:3>"},
      {m::RawWord{0x4AFC}, "<raw:4AFC>"},
      {m::Acc{2}, "ACC2"},
      {m::Macsr{}, "MACSR"},
      {m::Mask{}, "MASK"},
      {m::AccExt01{}, "ACCEXT01"},
      {m::AccExt23{}, "ACCEXT23"},
      {m::MacRegHalf{3, true, true}, "A3u"},
      {m::MacRegHalf{1, false, false}, "D1l"},
      {m::Operand{}, ""},
  };
  std::set<std::uint8_t> tags;
  for (const auto& c : cases) {
    OperandFixture f;
    EXPECT_EQ(f.text(c.op), c.want) << m::debug_string(c.op);
    if (!c.op.empty()) tags.insert(c.op.tag());
  }
  EXPECT_EQ(tags.size(), m::Operand::kVariantCount);
}

// Which operands take a relocation from the instruction's queue, and which
// one they take.
TEST(NormalisedOperand, RelocationQueue) {
  struct Case {
    const char* name;
    std::uint16_t e_type;
    std::vector<lk::ObjectReloc> queue;
    std::vector<m::Operand> operands;  // rendered in turn against one queue
    m::InstructionSize size;
    std::string want;                    // the texts joined by ","
    std::size_t left;                    // relocations still queued
  };
  constexpr std::uint8_t k32 = 1, k16 = 2, kPc16 = 5, kPc8 = 6;
  const m::InstructionSize l = m::InstructionSize::longword();
  const m::InstructionSize w = m::InstructionSize::word();
  const std::vector<Case> cases = {
      {"absolute long", 1, {reloc(2, k32, 0, 4)}, {m::AbsLong{0}}, w, "ext+4", 0},
      {"absolute short", 1, {reloc(2, k16, 1, -2)}, {m::AbsShort{0}}, w, "buf-2", 0},
      {"two absolutes share the queue in offset order",
       1,
       {reloc(2, k32, 0), reloc(6, k32, 1)},
       {m::AbsLong{0}, m::AbsLong{0}},
       l,
       "ext,buf",
       0},
      // "#" stays: an address loaded, not memory read at it.
      {"long immediate", 1, {reloc(2, k32, 1, 8)}, {m::Immediate{0}, m::DataReg{0}}, l, "#buf+8,D0", 0},
      {"word immediate keeps its value", 1, {reloc(2, k16, 1)}, {m::Immediate{0x10}, m::DataReg{0}}, w,
       "#$10,D0", 1},
      {"unsized immediate", 1, {reloc(2, k32, 1)}, {m::Immediate{7}}, m::InstructionSize::none(), "#$7", 1},
      {"PC-relative takes the first PC-relative relocation",
       1,
       {reloc(2, k32, 1), reloc(4, kPc16, 0, -2)},
       {m::PcDisp{0x20}},
       w,
       "ext-2(PC)",
       1},
      {"PC-relative without one", 1, {reloc(2, k32, 1)}, {m::PcDisp{0x20}}, w, "L3(PC)", 1},
      {"PC-relative of a linked file", 2, {reloc(4, kPc16, 0)}, {m::PcDisp{0x100}}, w, "start(PC)", 1},
      {"branch", 1, {reloc(2, k32, 0)}, {m::BranchTarget{0x20}}, w, "L3", 1},
      {"branch to another module", 1, {reloc(2, kPc16, 0)}, {m::BranchTarget{0x2}}, w, "ext", 0},
      // A PC8 field's addend is one short of the target.
      {"short branch to another module", 1, {reloc(1, kPc8, 0, -1)}, {m::BranchTarget{0x2}}, w, "ext", 0},
      {"branch of a linked file", 2, {reloc(2, kPc16, 0)}, {m::BranchTarget{0x20}}, w, "L3", 1},
      {"register", 1, {reloc(2, k32, 0)}, {m::DataReg{1}}, l, "D1", 1},
  };
  for (const Case& c : cases) {
    OperandFixture f;
    f.object.e_type = c.e_type;
    f.object.symbols = {external("ext"), defined_symbol("buf", 0, 1)};
    for (const lk::ObjectReloc& r : c.queue) f.queue.push_back(&r);
    std::string got;
    for (const m::Operand& op : c.operands) {
      if (!got.empty()) got += ',';
      got += f.text(op, c.size);
    }
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(f.queue.size(), c.left) << c.name;
  }
}

// A relocation against a section is named from the section's symbols, so
// that inserting a variable before another changes only the lines that
// refer to the new one.
TEST(NormalisedTargets, SectionRelocationsNameTheNearestSymbolBelow) {
  const Bytes data(16);
  lk::ObjectFile object;
  object.sections = {testing::object_section(".text", lk::SectionKind::Text, {}, 16),
                     testing::object_section(".data", lk::SectionKind::Data, data),
                     testing::object_section(".rodata", lk::SectionKind::Data, {}, 8)};
  lk::ObjectSymbol data_section;
  data_section.section = lk::SectionIndex::idx(1);
  lk::ObjectSymbol rodata_section;
  rodata_section.section = lk::SectionIndex::idx(2);
  lk::ObjectSymbol unnamed_undefined;
  unnamed_undefined.section = lk::SectionIndex::undef();
  object.symbols = {data_section,          defined_symbol("tab", 8, 1),   defined_symbol("msg", 0, 1),
                    defined_symbol("alias", 0, 1), rodata_section, external("ext"), unnamed_undefined};
  struct Case {
    lk::ObjectReloc reloc;
    std::string_view want;
  };
  const Case cases[] = {
      {reloc(0, 1, 0, 0), "msg"},  // the first in table order of two at one place
      {reloc(0, 1, 0, 4), "msg+4"},
      {reloc(0, 1, 0, 8), "tab"},
      {reloc(0, 1, 0, 12), "tab+4"},
      {reloc(0, 1, 0, -2), ".data-2"},  // below every symbol: the section
      {reloc(0, 1, 4, 3), ".rodata+3"},  // a section without symbols
      {reloc(0, 6, 0, 7), "tab"},        // PC8: one short of its target
      {reloc(0, 1, 5, -4), "ext-4"},
      {reloc(0, 1, 6, 2), "<section Undef>+2"},
      {reloc(0, 1, 1000, 0), "<bad sym 1000>"},
  };
  const NormalisedTargets targets(object);
  for (const Case& c : cases) EXPECT_EQ(targets.text(c.reloc), c.want) << c.want;
}

TEST(NormalisedObject, DataAndBssSections) {
  Bytes forty(40);
  for (std::size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<std::uint8_t>(i);
  const Bytes eight = {0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01};
  struct Case {
    const char* name;
    std::vector<lk::ObjectSection> sections;
    std::vector<lk::ObjectSymbol> symbols;
    std::vector<lk::ObjectReloc> relocs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty bss without symbols", {section(lk::SectionKind::Bss, {}, 0)}, {}, {}, ""},
      {"bss with two symbols", {section(lk::SectionKind::Bss, {}, 12)}, {defined_symbol("a", 0), defined_symbol("b", 4)}, {},
       ".bss\na: 12\nb: 12\n"},
      {"empty bss with a symbol", {section(lk::SectionKind::Bss, {}, 0)}, {defined_symbol("z", 0)}, {}, ".bss\nz: 0\n"},
      {"data lines of 16 bytes",
       {section(lk::SectionKind::Data, forty)},
       {},
       {},
       ".data\n000102030405060708090A0B0C0D0E0F\n101112131415161718191A1B1C1D1E1F\n2021222324252627\n"},
      // A symbol cuts its line; one at the section's end labels nothing.
      {"data symbols",
       {section(lk::SectionKind::Data, eight)},
       {defined_symbol("end", 8), defined_symbol("mid", 5), defined_symbol("top", 0)},
       {reloc(0, 1, 2, 4)},
       ".data\ntop:\n00000000AB  ; R_68K_32 top+4\nmid:\nCDEF01\n"},
      {"data without contents", {section(lk::SectionKind::Data, {}, 16)}, {defined_symbol("d", 0)}, {}, ".data\n"},
      {"other sections are left out",
       {section(lk::SectionKind::Other, eight), section(lk::SectionKind::Bss, {}, 2)},
       {defined_symbol("o", 0, 0), defined_symbol("b", 0, 1)},
       {},
       ".bss\nb: 2\n"},
  };
  for (const Case& c : cases) {
    lk::ObjectFile object;
    object.sections = c.sections;
    object.symbols = c.symbols;
    object.relocs = c.relocs;
    EXPECT_EQ(render_normalised_object(object, options_68030()), c.want) << c.name;
  }
}

TEST(NormalisedObject, CodeSections) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<lk::ObjectSymbol> symbols;
    std::vector<lk::ObjectReloc> relocs;
    std::string want;
    std::uint16_t e_type = 1;
    std::uint32_t addr = 0;
  };
  const std::vector<Case> cases = {
      // NOP; BSR.S to the section's start, where no symbol lies.
      {"branch label", {0x4E, 0x71, 0x61, 0xFC}, {}, {}, ".text\nL0:\nNOP\nBSR L0\n"},
      // A symbol's address gets no numbered label line; the branch names it.
      {"branch to a symbol", {0x4E, 0x71, 0x61, 0xFC}, {defined_symbol("top", 0)}, {}, ".text\ntop:\nNOP\nBSR top\n"},
      // MOVE.L #0,D0 with a relocation under the immediate; MOVE.W #$1234,D1
      // with one under its word immediate, which is dropped.
      {"immediates",
       {0x20, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x32, 0x3C, 0x12, 0x34, 0x4E, 0x75},
       {external("ext")},
       {reloc(2, 1, 0, 4), reloc(8, 2, 0)},
       ".text\nMOVE.L #ext+4,D0\nMOVE.W #$1234,D1  ; R_68K_16 ext\nRTS\n"},
      // LEA (2,PC),A0 with a PC16 relocation under the displacement: taken
      // in a relocatable object, never in a linked file.
      {"PC-relative in an object", {0x41, 0xFA, 0x00, 0x00, 0x4E, 0x75}, {external("ext")}, {reloc(2, 5, 0, -2)},
       ".text\nLEA ext-2(PC),A0\nRTS\n"},
      {"PC-relative in a linked file",
       {0x41, 0xFA, 0x00, 0x02, 0x4E, 0x75},
       {external("ext"), defined_symbol("back", 4)},
       {reloc(2, 5, 0, -2)},
       ".text\nLEA back(PC),A0  ; R_68K_PC16 ext-2\nback:\nRTS\n",
       2},
      // PTESTW #1,(A0),#7: the third operand tells it from PTESTW #1,(A0),#6.
      {"third operand", {0xF0, 0x10, 0x9C, 0x11}, {}, {}, ".text\nPTESTW <fc:11>,(A0),#$7\n"},
      // A symbol inside an instruction cuts it: the bytes before it are
      // words, and decoding starts again at the symbol, so no label is lost.
      {"symbol inside an instruction",
       {0x20, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75},
       {defined_symbol("inside", 2), defined_symbol("ret", 6)},
       {},
       ".text\ndc.w $203C\ninside:\nORI.B #$0,D0\nret:\nRTS\n"},
      {"symbol at an odd position",
       {0x4E, 0x71, 0x12, 0x34, 0x4E, 0x75},
       {defined_symbol("odd", 3), defined_symbol("back", 4)},
       {reloc(2, 3, 0)},
       ".text\nNOP\ndc.b $12  ; R_68K_8 odd\nodd:\ndc.b $34\nback:\nRTS\n"},
      // A relocation under no operand (here the displacement of an address
      // register) is noted behind its line.
      {"relocation under a displacement",
       {0x30, 0x2D, 0x00, 0x00, 0x4E, 0x75},
       {external("small")},
       {reloc(2, 2, 0, 6)},
       ".text\nMOVE.W (A5),D0  ; R_68K_16 small+6\nRTS\n"},
      // JSR ext at $1000 in an object whose text starts there (a GST object
      // with an ORG): the relocation's offset counts from the section start.
      {"relocatable text at an address",
       {0x4E, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75},
       {external("ext")},
       {reloc(2, 1, 0)},
       ".text\nJSR ext\nRTS\n",
       1,
       0x1000},
      // A linked file keeps the field's address as the offset.
      {"linked text at an address",
       {0x4E, 0xB9, 0x00, 0x00, 0x10, 0x06, 0x4E, 0x75},
       {external("ext")},
       {reloc(0x1002, 1, 0)},
       ".text\nJSR ext\nRTS\n",
       2,
       0x1000},
  };
  for (const Case& c : cases) {
    lk::ObjectFile object;
    object.e_type = c.e_type;
    object.sections = {section(lk::SectionKind::Text, c.bytes, std::nullopt, c.addr)};
    object.symbols = c.symbols;
    for (lk::ObjectSymbol& s : object.symbols) {
      if (s.section == lk::SectionIndex::idx(0)) s.value += c.addr;
    }
    object.relocs = c.relocs;
    EXPECT_EQ(render_normalised_object(object, options_68030()), c.want) << c.name;
  }
}

// A decoded length below 3 still moves the walk on by a word: a lone byte
// at the end of a section is one line and the walk ends.
TEST(NormalisedObject, ShortDecodesAdvanceByAWord) {
  const Bytes bytes = {0x4E, 0x71, 0x4E};
  lk::ObjectFile object;
  object.sections = {section(lk::SectionKind::Text, bytes)};
  const std::string text = render_normalised_object(object, options_68030());
  EXPECT_TRUE(text.starts_with(".text\nNOP\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

// Two builds of the same code that differ in where their sections were
// linked, and so in every absolute address the code holds and in every
// relocation offset, normalise to the same text. (Data bytes are shown as
// they stand: only a relocatable object's data holds no addresses.)
TEST(NormalisedObject, BuildsLinkedAtDifferentAddressesCompareEqual) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  constexpr std::string_view source = R"(
        .text
        .globl  _start, helper, table, buffer, message
_start: lea     table,%a0
        move.l  #buffer,%d0
        move.w  (%a0),%d1
        bsr.s   helper
        jsr     helper
        lea     message(%pc),%a1
        rts
helper: tst.w   %d1
        beq.s   1f
        addq.w  #1,%d1
1:      rts
message:
        .asciz  "Hi"
        .even
        .data
table:  .long   3, 4
        .bss
buffer: .space  32
)";
  const auto link_at = [&](const char* text_address) {
    return testing::load_elf(testing::build_object(
        "a.s", source,
        "m68k-linux-gnu-as -m68000 a.s -o a.o && m68k-linux-gnu-ld -q -Ttext=" + std::string(text_address) +
            " a.o -o out.o"));
  };
  const auto low = link_at("0x1000");
  const auto high = link_at("0x24680");
  ASSERT_TRUE(low && high);
  ASSERT_EQ(low->e_type, 2);
  ASSERT_FALSE(low->relocs.empty());
  // The builds differ where the link put them...
  const auto text_of = [](const lk::ObjectFile& o) {
    for (const lk::ObjectSection& s : o.sections) {
      if (s.kind == lk::SectionKind::Text) return Bytes(s.data.begin(), s.data.end());
    }
    return Bytes{};
  };
  EXPECT_NE(text_of(*low), text_of(*high));
  // ...and nowhere in their normalised text.
  const std::string normalised = render_normalised_object(*low, options_68030());
  EXPECT_EQ(normalised, render_normalised_object(*high, options_68030()));
  EXPECT_NE(normalised.find("LEA table,A0\nMOVE.L #buffer,D0\n"), std::string::npos) << normalised;
  // A linked file's PC-relative fields are resolved: the operands name their
  // targets, and the relocations the link kept are noted beside them.
  EXPECT_NE(normalised.find("BSR helper  ; R_68K_PC8 helper\nJSR helper\nLEA message(PC),A1  ; R_68K_PC16 message\n"),
            std::string::npos)
      << normalised;
  // The label numbers count every branch target, the ones with a symbol too.
  EXPECT_NE(normalised.find("BEQ L1\nADDQ.W #$1,D1\nL1:\nRTS\n"), std::string::npos) << normalised;
}

// Two relocatable builds of one C file whose relocation tables, symbol
// tables and section order differ normalise to the same text.
TEST(NormalisedObject, RelinkedObjectComparesEqual) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  constexpr std::string_view source = R"(
extern int counter;
extern void report(const char *, int);
static int table[4] = {1, 2, 3, 4};
int sum(int n) { int s = 0; for (int i = 0; i < n && i < 4; ++i) s += table[i]; counter += s; return s; }
const char *names[] = {"sum", "none"};
void show(int k) { report(names[k & 1], sum(3)); }
)";
  const auto direct = testing::load_elf(testing::build_object("a.c", source, testing::kCompile));
  const auto relinked = testing::load_elf(testing::build_object(
      "a.c", source, "m68k-linux-gnu-gcc -m68000 -O1 -c a.c -o a.o && m68k-linux-gnu-ld -r a.o -o out.o"));
  ASSERT_TRUE(direct && relinked);
  const std::string normalised = render_normalised_object(*direct, options_68030());
  EXPECT_EQ(normalised, render_normalised_object(*relinked, options_68030()));
  EXPECT_NE(normalised.find("counter"), std::string::npos) << normalised;
  EXPECT_NE(normalised.find("JSR report\n"), std::string::npos) << normalised;
  EXPECT_NE(normalised.find("names:\n0000000000000000  ; R_68K_32 "), std::string::npos) << normalised;
}

// `zu-viz --normalise FILE.o` writes the normalised text.
TEST(NormalisedObject, CommandLine) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto file = testing::build_object("a.s", "start: nop\n bsr.s start\n", testing::kAssemble);
  ASSERT_TRUE(file);
  for (const char* option : {"--normalise", "--normalize"}) {
    cli::testing::RunHarness h;
    const std::string path = h.folder.write("prog.o", std::string(file->begin(), file->end()));
    EXPECT_EQ(h.run({"--quiet", option, path}), 0) << h.err();
    EXPECT_EQ(h.err(), "");
    // The assembler always makes a data section, here an empty one.
    EXPECT_EQ(h.out(), ".text\nstart:\nNOP\nBSR start\n.data\n") << option;
  }
}

}  // namespace
}  // namespace zuviz
