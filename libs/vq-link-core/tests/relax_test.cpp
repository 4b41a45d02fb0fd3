// Relaxation on hand-made objects: which references are candidates, how
// each form grows, what moves behind it, and the sweeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/relax.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Form = RelaxCandidate::Form;

ObjectReloc rel(std::uint8_t kind, std::uint16_t section, std::uint32_t offset, std::uint32_t symbol,
                std::int32_t addend = 0) {
  return ObjectReloc{.offset = offset, .symbol = symbol, .addend = addend, .section = section,
                     .rtype = RelocKind::from_elf_type(kind)};
}

// Section 0: `code` (text); section 1: `far` bytes of text elsewhere.
struct Fixture {
  Bytes code, far_bytes;
  std::vector<ObjectFile> objects;
  GlobalSymbolTable table;
};

void build(Fixture& f, std::uint32_t far_size, std::vector<ObjectSymbol> symbols, std::vector<ObjectReloc> relocs) {
  f.far_bytes.assign(far_size, 0x4E);
  ObjectFile o;
  o.name = "r.o";
  o.sections = {{.name = ".text", .data = f.code, .size = static_cast<std::uint32_t>(f.code.size()), .align = 2,
                 .kind = SectionKind::Text},
                {.name = ".text.far", .data = f.far_bytes, .size = far_size, .align = 2, .kind = SectionKind::Text}};
  o.symbols = std::move(symbols);
  o.relocs = std::move(relocs);
  f.objects = {o};
  std::vector<LinkDiagnostic> diags;
  add_object_symbols(f.table, f.objects[0], 0, diags);
}

TEST(Relaxation, Candidates) {
  Fixture f;
  // 0: BRA.S (PC8 at 1); 2: BSR.W (PC16 at 4); 6: LEA (d16,PC),A0 (41FA, PC16 at 8);
  // 10: LEA to its own section; 14: MOVE.W (d16,A0) is no PC form; 18: PC8 after a non-branch.
  f.code = {0x60, 0x00, 0x61, 0x00, 0x00, 0x00, 0x41, 0xFA, 0x00, 0x00, 0x41, 0xFA, 0x00, 0x00,
            0x30, 0x28, 0x00, 0x00, 0x4E, 0x00};
  build(f, 8,
        {{.name = "", .section = SectionIndex::idx(1)}, {.name = "here", .value = 0, .section = SectionIndex::idx(0)}},
        {rel(6, 0, 1, 0, -1), rel(5, 0, 4, 0), rel(5, 0, 8, 0), rel(5, 0, 12, 1), rel(5, 0, 16, 0), rel(6, 0, 19, 0),
         rel(1, 0, 4, 0)});
  EXPECT_EQ(collect_relax_candidates(f.objects),
            (std::vector<RelaxCandidate>{{0, 0, 0, Form::ShortBranch, false},
                                         {1, 0, 0, Form::WordBranch, false},
                                         {2, 0, 0, Form::PcOperand, false}}));
}

TEST(Relaxation, ShortBranchAddends) {
  // A BRA.S with its displacement byte at 20 to the section's own unnamed
  // symbol + addend: behind the insertion point (21) the target moves too.
  for (const auto& [addend, expected] : {std::pair{9, 10}, std::pair{29, 32}}) {
    Fixture f;
    f.code.assign(40, 0x4E);
    f.code[19] = 0x60;
    f.code[20] = 0x00;
    build(f, 0, {{.name = "", .section = SectionIndex::idx(0)}, {.name = "after", .value = 30, .section = SectionIndex::idx(0), .bind = SymbolBinding::Global}},
          {rel(6, 0, 20, 0, addend), rel(1, 0, 24, 1), rel(1, 0, 10, 0, 24)});
    RelaxState state;
    auto candidates = collect_relax_candidates(f.objects);
    ASSERT_EQ(candidates.size(), 1u);
    ASSERT_TRUE(lengthen_candidate(candidates[0], f.objects, f.table, state));
    const ObjectFile& o = f.objects[0];
    EXPECT_EQ(o.relocs[0].rtype.code, RelocKind::kPc16);
    EXPECT_EQ(o.relocs[0].offset, 21u);
    EXPECT_EQ(o.relocs[0].addend, expected);
    EXPECT_EQ(o.relocs[1].offset, 26u);  // behind the insertion: moved
    EXPECT_EQ(o.relocs[2].offset, 10u);  // before it: stays, but its target moved
    EXPECT_EQ(o.relocs[2].addend, 26);
    EXPECT_EQ(o.symbols[1].value, 32u);
    EXPECT_EQ(f.table.globals.at("after").value, 32u);
    const Bytes& grown = state.contents.at({0, 0});
    ASSERT_EQ(grown.size(), 42u);
    EXPECT_EQ(Bytes(grown.begin() + 19, grown.begin() + 24), (Bytes{0x60, 0x00, 0x00, 0x00, 0x4E}));
    EXPECT_EQ(state.sizes.at({0, 0}), 42u);
    EXPECT_EQ(state.stats.branches_widened, 1u);
    EXPECT_TRUE(candidates[0].done);
  }
}

TEST(Relaxation, ReachDecides) {
  // BSR.W and LEA (d16,PC) to a section 40000 bytes on become JSR and LEA
  // absolute long; a BRA.S 200 bytes on becomes BRA.W.
  struct Case {
    const char* what;
    Bytes code;
    ObjectReloc reloc;
    std::uint32_t far_size, target;
    Bytes grown;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {"BSR.W", {0x61, 0x00, 0x00, 0x00}, rel(5, 0, 2, 1), 40000, 39990, {0x4E, 0xB9, 0, 0, 0, 0}, RelocKind::k32},
      {"LEA", {0x41, 0xFA, 0x00, 0x00}, rel(5, 0, 2, 1), 40000, 39990, {0x41, 0xF9, 0, 0, 0, 0}, RelocKind::k32},
      {"BRA.S", {0x60, 0x00}, rel(6, 0, 1, 1, -1), 300, 200, {0x60, 0x00, 0x00, 0x00}, RelocKind::kPc16},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t target : {c.target, 10u}) {
      Fixture f;
      f.code = c.code;
      build(f, c.far_size,
            {{.name = "", .section = SectionIndex::idx(0)},
             {.name = "t", .value = target, .section = SectionIndex::idx(1), .bind = SymbolBinding::Global}},
            {c.reloc});
      const LinkRelaxResult result = relax_link_references(f.objects, f.table, nullptr, LayoutOptions{});
      ASSERT_TRUE(result) << c.what;
      const bool far = target == c.target;
      EXPECT_EQ(result->contents.contains({0, 0}), far) << c.what;
      if (far) {
        EXPECT_EQ(result->contents.at({0, 0}), c.grown) << c.what;
        EXPECT_EQ(f.objects[0].relocs[0].rtype.code, c.kind) << c.what;
      } else {
        EXPECT_EQ(f.objects[0].relocs[0], c.reloc) << c.what;
      }
    }
  }
}

TEST(Relaxation, MeasuresAgainstEveryEarlierLengthening) {
  // BRA.S at 0 reaches "near" exactly (127) until the BRA.S at 2, listed
  // first, grows for "far": then it is 129 bytes short of it.
  Fixture f;
  f.code = {0x60, 0x00, 0x60, 0x00};
  build(f, 300,
        {{.name = "near", .value = 125, .section = SectionIndex::idx(1), .bind = SymbolBinding::Global},
         {.name = "far", .value = 250, .section = SectionIndex::idx(1), .bind = SymbolBinding::Global}},
        {rel(6, 0, 3, 1, -1), rel(6, 0, 1, 0, -1)});
  const LinkRelaxResult result = relax_link_references(f.objects, f.table, nullptr, LayoutOptions{});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stats.branches_widened, 2u);
  EXPECT_EQ(result->contents.at({0, 0}), (Bytes{0x60, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00}));
}

TEST(Relaxation, SweepsAndCounters) {
  Fixture f;
  f.code = {0x60, 0x00, 0x61, 0x00, 0x00, 0x00, 0x41, 0xFA, 0x00, 0x00};
  build(f, 8,
        {{.name = "", .section = SectionIndex::idx(1)}},
        {rel(6, 0, 1, 0, -1), rel(5, 0, 4, 0), rel(5, 0, 8, 0)});
  std::vector<ObjectFile> untouched = f.objects;
  // Everything reaches: nothing changes, the candidates are counted.
  LinkRelaxResult result = relax_link_references(f.objects, f.table, nullptr, LayoutOptions{});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stats, (LinkRelaxStats{1, 0, 2, 0}));
  EXPECT_TRUE(result->contents.empty());
  LayoutOptions all;
  all.relax_all = true;
  result = relax_link_references(f.objects, f.table, nullptr, all);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stats, (LinkRelaxStats{1, 1, 2, 2}));
  EXPECT_EQ(result->contents.at({0, 0}),
            (Bytes{0x60, 0x00, 0x00, 0x00, 0x4E, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x41, 0xF9, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(result->sizes.at({0, 0}), 16u);
  // No PC-relative relocations at all: no effect, all counters 0.
  Fixture none;
  none.code = {0x4E, 0x75};
  build(none, 2, {}, {});
  result = relax_link_references(none.objects, none.table, nullptr, all);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stats, LinkRelaxStats{});
  EXPECT_EQ(debug_string(DidNotConverge{12}), "DidNotConverge { bound: 12 }");
}

}  // namespace
}  // namespace vq::link
