/*
 * Checks how the data a walk needs is derived from plain address records: closed ranges,
 * address-to-name tables, code starts and a packed option word. The range tests call the range
 * helpers directly with literal maps and vectors. Others fill a WalkRecords, whose prepare()
 * passes its fields to prepare_walk_data, and compare fields of the result. The name test takes
 * one step more, feeding that result and a second name map into the lookup that picks one name per
 * address. No state passes between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "labels/label_refs.hpp"
#include "labels/label_selection.hpp"
#include "input/program_symbols.hpp"
#include "pipeline/walk_preparation.hpp"

namespace zuviz {
namespace {

using Runs = std::map<std::uint32_t, std::uint32_t>;
using Ranges = std::vector<ClosedRange>;

// Input maps go from a start to an exclusive end, while the results are closed ranges. An interior
// therefore runs from start + 1 to end - 1, and is dropped when that leaves nothing: 0x1000 to
// 0x1010 gives 0x1001 to 0x100F, but 0x1000 to 0x1001 gives no range.
TEST(WalkPreparation, InteriorRangesOfRegionsAndRuns) {
  struct Case {
    const char* what;
    Runs blobs;
    Runs walked;
    Ranges expected;
  };
  // In the joining row the interiors are 0x1001-0x100F and 0x1010-0x1020, neighbours without an
  // address between them. Starting the run one address later leaves 0x1010 uncovered, so two
  // ranges remain.
  const Case cases[] = {
      {"two bytes have no interior", {{0x1000, 0x1001}}, {}, {}},
      {"an empty region has none", {{0x1000, 0x1000}}, {{0x2000, 0x1FF0}}, {}},
      {"one region", {{0x1000, 0x1010}}, {}, {{0x1001, 0x100F}}},
      {"touching interiors join", {{0x1000, 0x1010}}, {{0x100F, 0x1021}}, {{0x1001, 0x1020}}},
      {"a gap of one address keeps them apart",
       {{0x1000, 0x1010}},
       {{0x1010, 0x1021}},
       {{0x1001, 0x100F}, {0x1011, 0x1020}}},
      {"a run inside a region adds nothing", {{0x1000, 0x1100}}, {{0x1010, 0x1020}}, {{0x1001, 0x10FF}}},
      {"runs sort before regions that lie above them",
       {{0x3000, 0x3004}},
       {{0x1000, 0x1004}},
       {{0x1001, 0x1003}, {0x3001, 0x3003}}},
      {"at the top of the address space", {{0xFFFFFFF0, 0xFFFFFFFF}, {0xFFFFFFFE, 0xFFFFFFFF}}, {},
       {{0xFFFFFFF1, 0xFFFFFFFE}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interior_ranges_of(c.blobs, c.walked), c.expected) << c.what;
  }
}

TEST(WalkPreparation, MergingSaturatesAtTheTop) {
  // Unsorted on purpose, as merging has to order the ranges itself. The range ending at 0xFFFFFFFF
  // is the delicate one: adding one to that end in 32 bits wraps to 0, which would make later
  // ranges look detached.
  Ranges ranges{{0xFFFFFFFF, 0xFFFFFFFF}, {0x10, 0x20}, {0x0, 0xFFFFFFFF}, {0x21, 0x30}};
  merge_closed_ranges(ranges);
  EXPECT_EQ(ranges, (Ranges{{0x0, 0xFFFFFFFF}}));
  // 0x1F and 0x20 are adjacent and join, while 0x31 is missing between 0x30 and 0x32 and keeps the
  // last range separate.
  Ranges apart{{0x20, 0x30}, {0x10, 0x1F}, {0x32, 0x40}};
  merge_closed_ranges(apart);
  EXPECT_EQ(apart, (Ranges{{0x10, 0x30}, {0x32, 0x40}}));
}

// The records the walk preparation reads, empty until a case fills them.
struct WalkRecords {
  Runs blob_regions;
  Runs walked_runs;
  AddressSet blob_starts;
  std::vector<ProgramSymbol> label_symbols;
  std::vector<ProgramSymbol> labelling_symbols;
  AddressSet code_targets;
  AddressSet gfa_dispatch_code_starts;
  AddressSet gfa_after_jmp_starts;
  bool gfa_program = false;

  WalkPreparation prepare() const {
    // Designated initializers must follow the declaration order of WalkDataInputs, so reordering
    // its members means reordering these too.
    return prepare_walk_data(WalkDataInputs{.blob_regions = blob_regions,
                                            .walked_runs = walked_runs,
                                            .blob_starts = blob_starts,
                                            .label_symbols = label_symbols,
                                            .labelling_symbols = labelling_symbols,
                                            .code_targets = code_targets,
                                            .gfa_dispatch_code_starts = gfa_dispatch_code_starts,
                                            .gfa_after_jmp_starts = gfa_after_jmp_starts,
                                            .gfa_program = gfa_program});
  }
};

TEST(WalkPreparation, RunRangesOnlyAtBlobStarts) {
  WalkRecords r;
  r.blob_starts = AddressSet{0x1000, 0x2000, 0x3000};
  // 0x1800 is no blob start: it has an interior but no run range. 0x3000
  // ends where it starts.
  r.walked_runs = Runs{{0x1000, 0x1008}, {0x1800, 0x1810}, {0x2000, 0x2001}, {0x3000, 0x3000}};
  const WalkPreparation prep = r.prepare();
  // A one-byte run still gets a run range, 0x2000 to 0x2000, though it has no interior and is
  // absent from the next expectation.
  EXPECT_EQ(prep.run_ranges_at_data_labels, (Ranges{{0x1000, 0x1007}, {0x2000, 0x2000}}));
  EXPECT_EQ(prep.interior_ranges, (Ranges{{0x1001, 0x1007}, {0x1801, 0x180F}}));
}

ProgramSymbol text_symbol(std::string name, std::uint32_t value) {
  return ProgramSymbol{std::move(name), value, 0x0200, false, SymbolSegment::Text};
}

TEST(WalkPreparation, NameTablesInTheirOrder) {
  WalkRecords r;
  // At $1000 a reserved name first: the first usable one wins.
  r.label_symbols = {text_symbol(".loop", 0x1000), text_symbol("start", 0x1000),
                     text_symbol("again", 0x1000), text_symbol("main", 0x1010)};
  // Two candidates at 0x1020 are passed over before buffer: D0, which is a 68000 register name,
  // and _L001020, which has the form of a generated label.
  r.labelling_symbols = {text_symbol("D0", 0x1020), text_symbol("_L001020", 0x1020), text_symbol("buffer", 0x1020),
                         text_symbol("main_sym", 0x1010), text_symbol("tail", 0x1030)};
  const AddressNameMap named_labels = {{0x1010, "smart_main"}, {0x1020, "smart_buffer"}, {0x1040, "msg"}};
  const WalkPreparation prep = r.prepare();
  EXPECT_EQ(prep.symbol_name_map, (AddressNameMap{{0x1000, "start"}, {0x1010, "main"}}));
  // main_sym stays in this table although the label symbols already name 0x1010. Precedence
  // between tables is settled only at lookup.
  EXPECT_EQ(prep.named_symbol_map,
            (AddressNameMap{{0x1020, "buffer"}, {0x1010, "main_sym"}, {0x1030, "tail"}}));

  const LabelTables t = walk_name_tables(prep, named_labels);
  const auto at = [&](std::uint32_t a) { return label_name_at(t.first, t.symbols, t.second, a); };
  EXPECT_EQ(at(0x1000), "start");
  EXPECT_EQ(at(0x1010), "main");          // the label symbols before the smart names
  EXPECT_EQ(at(0x1020), "smart_buffer");  // the smart names before the labelling symbols
  EXPECT_EQ(at(0x1030), "tail");
  EXPECT_EQ(at(0x1040), "msg");
  EXPECT_EQ(at(0x1050), std::nullopt);
}

TEST(WalkPreparation, OperatingSystemCodeStarts) {
  for (const bool gfa : {false, true}) {
    WalkRecords r;
    r.code_targets = AddressSet{0x1000, 0x1100};
    r.gfa_dispatch_code_starts = AddressSet{0x1200};
    // 0x1000 is also a code target, so the union has to absorb a duplicate. Without the GFA flag
    // neither GFA set may contribute, even though both are filled.
    r.gfa_after_jmp_starts = AddressSet{0x1300, 0x1000};
    r.gfa_program = gfa;
    const AddressSet expected = gfa ? AddressSet{0x1000, 0x1100, 0x1200, 0x1300} : AddressSet{0x1000, 0x1100};
    EXPECT_EQ(r.prepare().os_code_starts, expected) << "GFA program: " << gfa;
  }
}

TEST(WalkPreparation, OptionWordCarriesEverySwitchAndTheMachine) {
  struct Case {
    bool traps, hw, vdi, aes;
    MachineFilter machine;
    // Each switch sets the lowest bit of its own byte: traps bit 0, hw bit 8, vdi bit 16, aes bit
    // 24. The machine's value starts at bit 32, so Falcon alone gives 0x600000000, and Tt with all
    // four switches gives 0x501010101.
    std::uint64_t word;
  };
  const Case cases[] = {
      {false, false, false, false, MachineFilter::Any, 0},
      {true, false, false, false, MachineFilter::Any, 0x1},
      {false, true, false, false, MachineFilter::Any, 0x100},
      {false, false, true, false, MachineFilter::Any, 0x10000},
      {false, false, false, true, MachineFilter::Any, 0x1000000},
      {false, false, false, false, MachineFilter::Falcon, 0x600000000},
      {true, true, true, true, MachineFilter::Tt, 0x501010101},
  };
  for (const Case& c : cases) {
    DisOptions o;
    o.annotate_traps = c.traps;
    o.annotate_hw = c.hw;
    o.annotate_vdi = c.vdi;
    o.annotate_aes = c.aes;
    o.machine = c.machine;
    const std::uint64_t word = os_call_option_word(o);
    EXPECT_EQ(word, c.word);
    // Decoding the word just built checks that packing and unpacking agree on the layout; changing
    // one side alone fails here or at the literal above.
    const vq::annotate::AnnotationSwitches s = switches_of_option_word(word);
    EXPECT_EQ(s.traps != 0, c.traps);
    EXPECT_EQ(s.hw != 0, c.hw);
    EXPECT_EQ(s.vdi != 0, c.vdi);
    EXPECT_EQ(s.aes != 0, c.aes);
    EXPECT_EQ(s.machine, static_cast<std::uint8_t>(c.machine));
  }
}

}  // namespace
}  // namespace zuviz
