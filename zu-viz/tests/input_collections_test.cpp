// The small sorted sets other stages gather from their records. The record
// types here stand in for those of the stages that own them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/collections.hpp"

namespace zuviz {
namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::MnemonicClass;

struct Named {
  std::optional<std::string> name;
};
const auto name_of = [](const Named& r) -> const std::optional<std::string>& { return r.name; };

TEST(NameCollectors, PresentStrippedAndUserNames) {
  const std::vector<Named> records = {
      {"_main"}, {std::nullopt}, {"@_@printf"}, {"__"}, {"main"}, {"sub_1A2B"}, {"_L0040"}, {"_lff"},
      {"sub_"},  {"_Lxyz"},      {"_main"},
  };
  EXPECT_EQ(collect_present_names(records, name_of),
            (CollectedNames{"_main", "@_@printf", "__", "main", "sub_1A2B", "_L0040", "_lff", "sub_", "_Lxyz"}));
  // Any mix of leading "_" and "@" goes; a name made only of them is empty.
  EXPECT_EQ(collect_stripped_names(records, name_of),
            (CollectedNames{"main", "printf", "", "sub_1A2B", "L0040", "lff", "sub_", "Lxyz"}));
  // The tool's own routine and address names are left out; a prefix with
  // no digits or with other letters is a name a programmer wrote.
  EXPECT_EQ(collect_user_names(records, name_of), (CollectedNames{"_main", "@_@printf", "__", "main", "sub_", "_Lxyz"}));
  EXPECT_TRUE(collect_present_names(std::vector<Named>{}, name_of).empty());
}

TEST(GeneratedLabelName, ToolMadeForms) {
  const struct {
    std::string_view name;
    bool generated;
  } cases[] = {
      {"sub_0", true},  {"sub_00FC0030", true}, {"sub_abc", true}, {"_L1", true},   {"_l12ab", true},
      {"sub_", false},  {"sub_12G", false},     {"_L", false},     {"_T0040", false}, {"L0040", false},
      {"Sub_12", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_generated_label_name(c.name), c.generated) << c.name;
}

TEST(CollectRenderedExpressions, TextOfEachOnce) {
  const std::vector<int> expressions = {3, -1, 3, 0};
  const auto rendered = collect_rendered_expressions(expressions, [](int e) { return std::to_string(e); });
  EXPECT_EQ(rendered, (std::set<std::string>{"-1", "0", "3"}));
}

TEST(CollectTextSymbolAddresses, TextSegmentOnlyWhateverTheName) {
  const std::vector<ProgramSymbol> symbols = {
      {.name = "start", .value = 0x10000, .segment = SymbolSegment::Text},
      {.name = ".text", .value = 0x10000, .segment = SymbolSegment::Text},
      {.name = "_L0010", .value = 0x10010, .segment = SymbolSegment::Text},
      {.name = "buffer", .value = 0x10200, .segment = SymbolSegment::Bss},
      {.name = "table", .value = 0x10100, .segment = SymbolSegment::Data},
      {.name = "HW", .value = 0xFF8240, .segment = SymbolSegment::Abs},
  };
  EXPECT_EQ(collect_text_symbol_addresses(symbols), (OrderedAddresses{0x10000, 0x10010}));
}

struct SectionSymbol {
  std::uint16_t section = 0;
  std::uint32_t value = 0;
};

TEST(SectionCollectors, OffsetsAndValuesOfOneSection) {
  const std::vector<SectionSymbol> symbols = {{1, 0x1010}, {2, 0x2000}, {1, 0x1000}, {1, 0x0FF0}};
  const auto in_one = [](const SectionSymbol& s) { return s.section == 1; };
  // A value below the base wraps, as guest addresses do.
  EXPECT_EQ(collect_section_offsets(symbols, in_one, 0x1000), (OrderedAddresses{0, 0x10, 0xFFFFFFF0u}));
  EXPECT_EQ(collect_section_values(symbols, in_one, 0x8000, 1), (OrderedAddresses{0x8FF0, 0x9000, 0x9010}));
  EXPECT_EQ(collect_section_values(symbols, in_one, 0x8000, 2), (OrderedAddresses{0x0FF0, 0x1000, 0x1010}));
}

TEST(CollectCodeSeeds, SetListAndSecondList) {
  AddressSet set;
  set.insert(0x30);
  set.insert(0x10);
  const std::vector<std::uint32_t> list = {0x20, 0x10}, second = {0x40, 0x20};
  EXPECT_EQ(collect_code_seeds(SeedPair{set, list}, second), (OrderedAddresses{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(collect_code_seeds(std::nullopt, second), (OrderedAddresses{0x20, 0x40}));
  EXPECT_TRUE(collect_code_seeds(std::nullopt, {}).empty());
}

TEST(CollectUploadRoutines, KnownCandidatesWithinTheBudget) {
  const std::vector<std::uint32_t> candidates = {0x10, 0x20, 0x30, 0x40, 0x50};
  const std::map<std::uint32_t, int> routines = {{0x10, 0}, {0x30, 0}, {0x40, 0}, {0x50, 0}};
  std::vector<std::uint32_t> tested;
  const auto matches = [&](std::uint32_t a) {
    tested.push_back(a);
    return a != 0x30;
  };
  const struct {
    std::uint32_t budget;
    OrderedAddresses found;
    std::vector<std::uint32_t> tested;
  } cases[] = {
      {0, {}, {}},
      {1, {0x10}, {0x10}},
      {3, {0x10, 0x40}, {0x10, 0x30, 0x40}},  // 0x20 is unknown and costs nothing
      {9, {0x10, 0x40, 0x50}, {0x10, 0x30, 0x40, 0x50}},
  };
  for (const auto& c : cases) {
    tested.clear();
    EXPECT_EQ(collect_upload_routines(candidates, routines, c.budget, matches), c.found) << c.budget;
    EXPECT_EQ(tested, c.tested) << c.budget;
  }
}

TEST(CollectUnclaimedInRange, HalfOpenRangeLessExcluded) {
  const OrderedAddresses addresses = {0x08, 0x10, 0x18, 0x20, 0x28};
  EXPECT_EQ(collect_unclaimed_in_range(addresses, 0x10, 0x28, {}), (OrderedAddresses{0x10, 0x18, 0x20}));
  EXPECT_EQ(collect_unclaimed_in_range(addresses, 0x10, 0x28, {0x18, 0x28}), (OrderedAddresses{0x10, 0x20}));
  EXPECT_TRUE(collect_unclaimed_in_range(addresses, 0x30, 0x40, {}).empty());
  EXPECT_TRUE(collect_unclaimed_in_range({}, 0, 0xFFFFFFFF, {}).empty());
}

TEST(CollectEmptyRoutines, FreshStackAndBudgetPerAddress) {
  const OrderedAddresses addresses = {0x10, 0x20, 0x30};
  std::uint32_t steps = 0;  // shared across the calls, as the finder's counter
  const auto is_empty = [&](std::uint32_t a, std::vector<std::uint32_t>& stack, std::uint32_t budget) {
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(budget, 16u);
    stack.push_back(a);  // a walk that leaves its stack behind must not leak into the next
    ++steps;
    return a != 0x20;
  };
  EXPECT_EQ(collect_empty_routines(addresses, is_empty), (OrderedAddresses{0x10, 0x30}));
  EXPECT_EQ(steps, 3u);
}

DecodedInstruction insn(MnemonicClass c, std::uint8_t length) {
  DecodedInstruction i;
  i.mnemonic_class = c;
  i.length = length;
  return i;
}

// An address inside (or at the start of) a branch instruction is covered by
// it; other instructions cover nothing.
TEST(CollectUncoveredAddresses, BranchesCoverTheirBytes) {
  const std::map<std::uint32_t, DecodedInstruction> instructions = {
      {0x100, insn(MnemonicClass::Bsr, 4)},  {0x104, insn(MnemonicClass::Jsr, 6)},
      {0x10A, insn(MnemonicClass::Dbcc, 4)}, {0x10E, insn(MnemonicClass::Bra, 2)},
      {0x110, insn(MnemonicClass::Bcc, 2)},  {0x120, insn(MnemonicClass::Nop, 2)},
  };
  const OrderedAddresses addresses = {0x0FE, 0x100, 0x102, 0x104, 0x106, 0x10C, 0x10E, 0x110, 0x112, 0x120};
  EXPECT_EQ(collect_uncovered_addresses(addresses, instructions),
            (OrderedAddresses{0x0FE, 0x104, 0x106, 0x112, 0x120}));
  EXPECT_EQ(collect_uncovered_addresses(addresses, {}), addresses);
}

struct Listed {
  std::vector<std::uint32_t> addresses;
};

TEST(CollectListedAddresses, FirstRecordThenTheList) {
  const Listed first{{0x30, 0x10}};
  const std::vector<Listed> records = {{{0x20}}, {{}}, {{0x10, 0x40}}};
  const auto of = [](const Listed& r) -> const std::vector<std::uint32_t>& { return r.addresses; };
  EXPECT_EQ(collect_listed_addresses(&first, records, of), (OrderedAddresses{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(collect_listed_addresses<Listed>(nullptr, records, of), (OrderedAddresses{0x10, 0x20, 0x40}));
}

TEST(CollectSlotUnion, EitherSetMayBeMissing) {
  using Slots = std::set<std::int16_t>;
  EXPECT_EQ(collect_slot_union<std::int16_t>(Slots{-4, 8}, Slots{8, 12}), (Slots{-4, 8, 12}));
  EXPECT_EQ(collect_slot_union<std::int16_t>(std::nullopt, Slots{2}), (Slots{2}));
  EXPECT_TRUE(collect_slot_union<std::int16_t>(std::nullopt, std::nullopt).empty());
}

struct Operand {
  bool incoming_slot = false;
  std::uint32_t offset = 0;
};
struct Input {
  bool on_stack = false;
  std::uint32_t offset = 0;
};

TEST(CollectStackInputs, ArgumentSlotsFromFourUp) {
  const std::vector<Operand> operands = {{true, 8}, {false, 12}, {true, 0}, {true, 3}, {true, 4}};
  const std::vector<Input> inputs = {{true, 16}, {false, 20}, {true, 2}, {true, 8}};
  const auto operand_slot = [](const Operand& o) {
    return o.incoming_slot ? std::optional<std::uint32_t>(o.offset) : std::nullopt;
  };
  const auto input_slot = [](const Input& i) { return i.on_stack ? std::optional<std::uint32_t>(i.offset) : std::nullopt; };
  EXPECT_EQ(collect_stack_inputs(operands, inputs, operand_slot, input_slot), (std::set<std::uint32_t>{4, 8, 16}));
}

}  // namespace
}  // namespace zuviz
