#include "objects/object_code.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/object_loaders.hpp"
#include "objects_fixtures.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {
namespace {

using vq::link::ObjectFile;
using vq::link::ObjectSymbol;
using vq::link::SectionIndex;
using vq::m68k::CpuModel;
using vq::m68k::FpuKind;

std::optional<ObjectFile> assemble(std::string_view source, const std::string& make = testing::kAssemble) {
  return testing::load_elf(testing::build_object("a.s", source, make));
}

std::vector<FunctionDiscovery> analyse(const ObjectFile& object) {
  return analyse_object_code(object, CpuModel::M68000, FpuKind::None);
}

const RoutineRecord* routine_at(const FunctionDiscovery& d, std::uint32_t address) {
  const auto it = std::ranges::find(d.routines, address, &RoutineRecord::address);
  return it == d.routines.end() ? nullptr : &*it;
}

// Calls, data references and unplaceable relocations of one relocatable
// object, as the assembler relocates them.
constexpr std::string_view kCalls = R"(
        .text
        .globl  main
main:   jsr     ext_fn
        .word   0x4eb9
        .long   helper
        lea     name8+4,%a0
        movem.l ext,%d0/%d1
        move.b  ext(%a0,%d0.w),%d1
        move.l  #ext+6,%d2
        rts
helper: lea     name8(%pc),%a1
        rts
        .data
        .long   0,0
name8:  .long   0
        .asciz  "AB"
)";

TEST(AnalyseObjectCode, RelocatableCallsAndReferences) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = assemble(kCalls);
  ASSERT_TRUE(object);
  const auto found = analyse(*object);
  ASSERT_EQ(found.size(), 1u);
  const FunctionDiscovery& d = found[0];
  EXPECT_EQ(d.section, 0u);
  EXPECT_EQ(d.symbol_names, (std::map<std::uint32_t, std::string>{{0, "main"}, {0x26, "helper"}}));

  const RoutineRecord* main = routine_at(d, 0);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->name, "main");
  EXPECT_EQ(main->section, ".text");
  // The external call keeps its symbol and has no address; the call
  // through the section symbol goes to the addend, with no name.
  EXPECT_EQ(main->calls, (std::vector<FunctionCall>{{0, std::nullopt, "ext_fn", false}, {6, 0x26, std::nullopt, false}}));
  const RoutineRecord* helper = routine_at(d, 0x26);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->name, "sub_000026");
  EXPECT_EQ(helper->section, ".text");

  const OperandReference name8_plus4{"name8", ".data", 4};
  const OperandReference name8{"name8", ".data", 0};
  const OperandReference ext_plus6{"ext", std::nullopt, 6};
  const std::map<std::uint32_t, OperandReferences> refs = {
      {0x0C, {name8_plus4, std::nullopt, false}},   // LEA abs: .data + 12
      {0x12, {std::nullopt, std::nullopt, true}},   // MOVEM has no slot for it
      {0x1A, {std::nullopt, std::nullopt, true}},   // nor has an indexed operand
      {0x1E, {ext_plus6, std::nullopt, false}},     // immediate source
      {0x26, {name8, std::nullopt, false}},         // PC-relative into another section
  };
  EXPECT_EQ(d.operand_references, refs);
  // The string at .data + 12 belongs to the reference that reaches it; name8
  // itself starts with a NUL, an empty C string.
  EXPECT_EQ(d.referenced_strings, (std::map<OperandReference, std::string>{{name8_plus4, "AB"}, {name8, ""}}));
}

TEST(AnalyseObjectCode, ReferencesWithoutNamedSymbols) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  auto object = assemble(kCalls);
  ASSERT_TRUE(object);
  // Strip every name but main's: the data section names the reference, and
  // a symbol with no name and no section is "external".
  for (ObjectSymbol& s : object->symbols) {
    if (s.name != "main") s.name = {};
  }
  const auto found = analyse(*object);
  ASSERT_EQ(found.size(), 1u);
  const auto& refs = found[0].operand_references;
  ASSERT_TRUE(refs.contains(0x0C) && refs.at(0x0C).operand0);
  EXPECT_EQ(*refs.at(0x0C).operand0, (OperandReference{".data", ".data", 12}));
  ASSERT_TRUE(refs.contains(0x1E) && refs.at(0x1E).operand0);
  EXPECT_EQ(*refs.at(0x1E).operand0, (OperandReference{"external", std::nullopt, 6}));
  EXPECT_EQ(found[0].referenced_strings.at(OperandReference{".data", ".data", 12}), "AB");
}

TEST(AnalyseObjectCode, BadSymbolIndexesAreSkipped) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  auto object = assemble(kCalls);
  ASSERT_TRUE(object);
  for (auto& r : object->relocs) r.symbol = 1000;
  const auto found = analyse(*object);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].operand_references.size() == 1 && found[0].operand_references.contains(0x26))
      << "only the PC-relative source, which needs no relocation, is named";
  ASSERT_NE(routine_at(found[0], 0), nullptr);
  EXPECT_TRUE(routine_at(found[0], 0)->calls.empty() || !routine_at(found[0], 0)->calls[0].symbol);
}

TEST(AnalyseObjectCode, SymbolNamesAndUnreadCode) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = assemble(R"(
        .text
        .globl  first, second
first:
second: rts
        .data
        .long   0
)");
  ASSERT_TRUE(object);
  const auto found = analyse(*object);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].symbol_names, (std::map<std::uint32_t, std::string>{{0, "second"}}));
  ASSERT_EQ(found[0].routines.size(), 1u);
  EXPECT_EQ(found[0].routines[0].name, "first");
  EXPECT_EQ(found[0].routines[0].aliases, std::vector<std::string>{"second"});

  // A code section whose contents could not be read gets no record.
  ObjectFile unread = *object;
  unread.sections[0].data = {};
  EXPECT_TRUE(analyse(unread).empty());
}

constexpr std::string_view kLinked = R"(
        .text
        .globl  _start
_start: bsr.w   sub
        move.l  #tab,%d0
        rts
        nop
        rts
        .section .text.sub,"ax"
sub:    rts
        .data
tab:    .long   _start
)";

// A program linked with its relocations kept: the branch's field holds its
// real displacement, the entry seeds the walk even where no symbol is.
TEST(AnalyseObjectCode, LinkedProgramBranchesAndEntry) {
  for (const char* tool : {"m68k-linux-gnu-as", "m68k-linux-gnu-ld"}) VQ_REQUIRE_TOOL(tool);
  const std::string link = testing::kAssemble + " -o a.o && m68k-linux-gnu-ld -q -Ttext=0x1000 -e 0x100C a.o -o out.o";
  const auto object = assemble(kLinked, link);
  ASSERT_TRUE(object);
  ASSERT_EQ(object->e_type, 2);
  const auto found = analyse(*object);
  ASSERT_EQ(found.size(), 1u);
  const FunctionDiscovery& d = found[0];
  const RoutineRecord* start = routine_at(d, 0x1000);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->name, "_start");
  ASSERT_FALSE(start->calls.empty());
  EXPECT_EQ(start->calls[0], (FunctionCall{0x1000, 0x1010, "sub", false}));
  const RoutineRecord* entry = routine_at(d, 0x100C);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "sub_00100C");
  EXPECT_EQ(entry->evidence, std::vector<FunctionEvidence>{FunctionEvidence::ProgramEntry});
  // The immediate is a placeholder no more, but its relocation still names it.
  ASSERT_TRUE(d.operand_references.contains(0x1004));
  EXPECT_EQ(d.operand_references.at(0x1004).operand0->name, "tab");

  // The same code unlinked: no entry seed, however the header's entry reads.
  auto unlinked = assemble(kLinked);
  ASSERT_TRUE(unlinked);
  unlinked->entry = 0x0C;
  const auto plain = analyse(*unlinked);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(routine_at(plain[0], 0x0C), nullptr);
}

TEST(ObjectLookups, StringsInstructionsAndNames) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = assemble(kCalls);
  ASSERT_TRUE(object);
  // Sections all start at 0 in a relocatable object: the first section
  // whose contents reach the address answers.
  EXPECT_EQ(object_string_at(*object, 0x0C), std::nullopt) << "code bytes hold no C string there";
  ObjectFile data_only = *object;
  data_only.sections.erase(data_only.sections.begin());
  EXPECT_EQ(object_string_at(data_only, 12), "AB");
  EXPECT_EQ(object_string_at(data_only, 14), "");
  EXPECT_EQ(object_string_at(data_only, 15), std::nullopt) << "past the contents";

  const ObjectCodeContext context = object_code_context(*object, 0, CpuModel::M68000, FpuKind::None);
  const auto lea = object_decode_at(context, 0x0C);
  ASSERT_TRUE(lea);
  EXPECT_EQ(lea->mnemonic_class, vq::m68k::MnemonicClass::Lea);
  EXPECT_TRUE(lea->operands[0].empty()) << "the relocated absolute address is a placeholder";
  EXPECT_TRUE(lea->operands[1].is<vq::m68k::AddrReg>());
  const auto rts = object_decode_at(context, 0x24);
  ASSERT_TRUE(rts);
  EXPECT_EQ(rts->mnemonic_class, vq::m68k::MnemonicClass::Rts);
  EXPECT_FALSE(object_decode_at(context, 0x2C)) << "past the section's bytes";

  const auto sorted = vq::link::section_symbols(*object, 0);
  EXPECT_EQ(object_symbol_name_at(sorted, 0x26), "helper");
  EXPECT_EQ(object_symbol_name_at(sorted, 0x24), std::nullopt);
  EXPECT_EQ(object_no_lookup(0), std::nullopt);
}

}  // namespace
}  // namespace zuviz
