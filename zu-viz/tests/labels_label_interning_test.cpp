#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "core/text_fields.hpp"
#include "labels/label_interning.hpp"
#include "labels/label_selection.hpp"
#include "labels/name_owners.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

struct Labels {
  std::unordered_map<std::uint32_t, std::string> names;
  NameOwners used;
  AddressSet symbol_addresses;
  std::vector<ProgramSymbol> symbols;
  LabelState state() { return LabelState{names, used, symbol_addresses, symbols, LabelForm{}}; }
};

TEST(LabelInterning, SymbolsBeatRecordedNames) {
  Labels l;
  l.symbols = {{"dat", 0x1000, 0, false, SymbolSegment::Data},
               {"D0", 0x1000, 0, false, SymbolSegment::Text},
               {"main", 0x1000, 0, false, SymbolSegment::Text}};
  l.symbol_addresses = {0x1000, 0x2000};
  l.symbols.push_back({"only_data", 0x2000, 0, false, SymbolSegment::Data});
  l.names = {{0x1000, "recorded"}};
  auto state = l.state();
  EXPECT_EQ(intern_label_for_address(0x1000, state), "main");
  EXPECT_TRUE(l.used.empty());
  // A Data symbol never names the address: the generated label does.
  EXPECT_EQ(intern_label_for_address(0x2000, state), "_L2000");
  l.names[0x3000] = "kept";
  EXPECT_EQ(intern_label_for_address(0x3000, state), "kept");
}

TEST(LabelInterning, FirstUsableTextSymbolAmongMany) {
  // Many symbols out of address order, several at one address: the first
  // usable Text symbol in the list names the address, at either end of the
  // range as in the middle.
  Labels l;
  for (std::uint32_t i = 0; i < 500; ++i) {
    const std::uint32_t a = 0x10000 + ((i * 37) % 500) * 4;
    l.symbols.push_back({fmt::format("t{}", a), a, 0, false, SymbolSegment::Text});
    l.symbol_addresses.insert(a);
  }
  l.symbols.insert(l.symbols.begin(), {{"d10000", 0x10000, 0, false, SymbolSegment::Data},
                                       {"D0", 0x10000, 0, false, SymbolSegment::Text},
                                       {"late", 0x107CC, 0, false, SymbolSegment::Bss}});
  l.symbols.push_back({"second", 0x10000, 0, false, SymbolSegment::Text});
  l.symbols.push_back({"other", 0x10100, 0, false, SymbolSegment::Text});
  l.symbol_addresses.insert(0x20000);  // no symbol of the list has it
  auto state = l.state();
  EXPECT_EQ(intern_label_for_address(0x10000, state), "t65536");
  EXPECT_EQ(intern_label_for_address(0x107CC, state), "t67532");
  EXPECT_EQ(intern_label_for_address(0x10100, state), "t65792");
  EXPECT_EQ(intern_label_for_address(0x20000, state), "_L20000");
  EXPECT_EQ(intern_label_for_address(0xFFFC, state), "_LFFFC");
  // An address the caller's set leaves out is not looked up among symbols.
  EXPECT_EQ(intern_label_for_address(0x10004 + 0x1000, state), "_L11004");
  l.symbol_addresses.erase(0x10008);
  EXPECT_EQ(intern_label_for_address(0x10008, state), "_L10008");
  EXPECT_TRUE(l.used.contains("_l20000"));
  EXPECT_FALSE(l.used.contains("t65536"));
}

TEST(LabelInterning, SymbolAddressesKeptAsBitsOverTheText) {
  // The naming state keeps the Text symbols' addresses as bits over the TEXT
  // and the rest aside: both ends of the TEXT, the address just past it,
  // one below it and symbols given out of address order all name their
  // address; an address with no usable Text symbol gets the generated label.
  Labels l;
  l.symbols = {{"past_end", 0x1100, 0, false, SymbolSegment::Text},
               {"last", 0x10FE, 0, false, SymbolSegment::Text},
               {"below", 0x0FFE, 0, false, SymbolSegment::Text},
               {"first", 0x1000, 0, false, SymbolSegment::Text},
               {"first_again", 0x1000, 0, false, SymbolSegment::Text},
               {"data_only", 0x1080, 0, false, SymbolSegment::Data},
               {"D1", 0x1040, 0, false, SymbolSegment::Text},
               {"far", 0xFFFFFFFEu, 0, false, SymbolSegment::Text}};
  l.symbol_addresses = AddressSet(0x1000, 0x100);
  collect_text_symbol_values(l.symbols, l.symbol_addresses);
  auto state = l.state();
  const struct {
    std::uint32_t address;
    const char* name;
  } cases[] = {
      {0x1000, "first"},   {0x10FE, "last"},     {0x1100, "past_end"}, {0x0FFE, "below"},
      {0xFFFFFFFEu, "far"}, {0x1080, "_L1080"},  {0x1040, "_L1040"},   {0x1002, "_L1002"},
      {0x0000, "_L0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(intern_label_for_address(c.address, state), c.name) << c.address;
}

TEST(LabelInterning, UniqueIgnoringCase) {
  Labels l;
  l.used = {{"_l1000", 0x9000}, {"_l1000_2", 0x9002}};
  auto state = l.state();
  EXPECT_EQ(intern_label_for_address(0x1000, state), "_L1000_3");
  EXPECT_EQ(l.names.at(0x1000), "_L1000_3");
  EXPECT_EQ(l.used.at("_l1000_3"), 0x1000u);
  EXPECT_EQ(intern_label_for_address(0x1000, state), "_L1000_3");
  // A name taken without an owner blocks too; one owned by the address is its own.
  l.used = {{"_l2000", std::nullopt}, {"_l3000", 0x3000}};
  EXPECT_EQ(intern_label_for_address(0x2000, state), "_L2000_2");
  EXPECT_EQ(intern_label_for_address(0x3000, state), "_L3000");
  // The label form: prefix, lower case and bias.
  l.names.clear();
  state.form = LabelForm{0x1000, true, "LBL", 0x10};
  EXPECT_EQ(intern_label_for_address(0x1100, state), "lbl0110");
}

// Each case interns its addresses twice over, once keeping the named
// addresses as bits and once without them; between the two runs an outside
// pass renames some addresses the way routine names replace generated ones.
// The bits may only spare searches: names, claimed names and every answer
// must match the run without them.
TEST(LabelInterning, NamedBitsChangeNoName) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> addresses;
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> used;
    std::vector<std::pair<std::uint32_t, std::string>> renamed;
  };
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"one", {0x1002}, {}, {}},
      {"one address twice", {0x1002, 0x1002, 0x1002}, {}, {}},
      {"names taken in another case", {0x1004, 0x1006}, {{"_l1004", 0x9000}, {"_l1006", std::nullopt}}, {}},
      {"renamed after its first name", {0x1008}, {}, {{0x1008, "routine"}}},
      {"the window's ends", {0x1000, 0x10FF, 0x1100, 0x0FFF}, {}, {{0x1000, "first"}, {0x1100, "past"}}},
      {"the address range's ends", {0, 0xFFFFFFFEu, 0xFFFFFFFFu}, {}, {{0xFFFFFFFFu, "top"}}},
  };
  for (const Case& c : cases) {
    Labels plain, kept;
    for (Labels* l : {&plain, &kept}) l->used.insert(c.used.begin(), c.used.end());
    AddressSet named(0x1000, 0x100);
    auto plain_state = plain.state();
    auto kept_state = kept.state();
    kept_state.named = &named;
    for (const std::uint32_t a : c.addresses) {
      EXPECT_EQ(intern_label_for_address(a, kept_state), intern_label_for_address(a, plain_state))
          << c.what << " " << a;
    }
    for (Labels* l : {&plain, &kept}) {
      for (const auto& [a, name] : c.renamed) l->names.insert_or_assign(a, name);
    }
    for (const std::uint32_t a : c.addresses) {
      name_label_for_address(a, kept_state);
      name_label_for_address(a, plain_state);
      EXPECT_EQ(intern_label_for_address(a, kept_state), intern_label_for_address(a, plain_state))
          << c.what << " " << a;
    }
    EXPECT_EQ(kept.names, plain.names) << c.what;
    EXPECT_EQ(kept.used, plain.used) << c.what;
    // A bit for each address named inside the window and nowhere else.
    for (const std::uint32_t a : named) EXPECT_TRUE(kept.names.contains(a)) << c.what << " " << a;
    for (const auto& [a, name] : kept.names) {
      EXPECT_EQ(named.contains(a), a >= 0x1000 && a < 0x1100) << c.what << " " << a;
    }
  }
}

// Each case runs its steps on one table and then asks for the owners.
// The table folds case itself, so the names are given in mixed case.
TEST(NameOwners, ClaimNoteAndAddFollowTheOwnerRules) {
  enum class Op { Claim, Note, Add };
  struct Step {
    Op op;
    const char* name;
    std::optional<std::uint32_t> address;
    bool claimed = true;  // what a Claim answers
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::pair<const char*, std::optional<std::uint32_t>>> owners;
    std::vector<const char*> absent{};
  };
  const Case cases[] = {
      {"a free name is claimed and recorded",
       {{Op::Claim, "_L1000", 0x1000}},
       {{"_l1000", 0x1000}, {"_L1000", 0x1000}}},
      {"its owner claims it again in any case",
       {{Op::Claim, "Main", 0x10}, {Op::Claim, "MAIN", 0x10}},
       {{"main", 0x10}}},
      {"another address is refused and changes nothing",
       {{Op::Claim, "Main", 0x10}, {Op::Claim, "mAiN", 0x20, false}},
       {{"main", 0x10}}},
      {"a name held without an owner is nobody's to claim",
       {{Op::Add, "Taken", std::nullopt}, {Op::Claim, "taken", 0x10, false}},
       {{"taken", std::nullopt}}},
      {"a second address makes a noted name ownerless for good",
       {{Op::Note, "Main", 0x10}, {Op::Note, "MAIN", 0x20}, {Op::Note, "main", 0x10},
        {Op::Claim, "main", 0x10, false}},
       {{"main", std::nullopt}}},
      {"one address under two spellings keeps it",
       {{Op::Note, "Loop", 0x30}, {Op::Note, "LOOP", 0x30}},
       {{"loop", 0x30}}},
      {"an ownerless name stays so when its address notes it",
       {{Op::Add, "x", std::nullopt}, {Op::Note, "X", 0x30}},
       {{"x", std::nullopt}}},
      {"add keeps the first holder",
       {{Op::Claim, "a", 0x1}, {Op::Add, "A", std::nullopt}, {Op::Add, "b", std::nullopt},
        {Op::Add, "B", 0x2}},
       {{"a", 0x1}, {"b", std::nullopt}}},
      {"names that differ in more than case are apart",
       {{Op::Claim, "_L1000", 0x1000}, {Op::Claim, "_L1000_2", 0x1002}, {Op::Claim, "_L100", 0x100}},
       {{"_l1000", 0x1000}, {"_l1000_2", 0x1002}, {"_l100", 0x100}},
       {"_l1000_", "_l10000", "_l1000_3"}},
      {"the empty name is a name like any other",
       {{Op::Note, "", 0x5}, {Op::Claim, "", 0x6, false}},
       {{"", 0x5}},
       {"a"}},
      {"only ASCII letters fold",
       {{Op::Claim, "\xC4x", 0x1}, {Op::Claim, "\xE4X", 0x2}},
       {{"\xC4X", 0x1}, {"\xE4x", 0x2}}},
  };
  for (const Case& c : cases) {
    NameOwners owners;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Op::Claim: EXPECT_EQ(owners.claim(s.name, *s.address), s.claimed) << c.what << " " << s.name; break;
        case Op::Note: owners.note(s.name, *s.address); break;
        case Op::Add: owners.add(s.name, s.address); break;
      }
    }
    EXPECT_EQ(owners.size(), [&] {
      std::vector<std::string> distinct;
      for (const auto& [name, owner] : c.owners) {
        std::string lowered = ascii_lowered(name);
        if (std::ranges::find(distinct, lowered) == distinct.end()) distinct.push_back(lowered);
      }
      return distinct.size();
    }()) << c.what;
    for (const auto& [name, owner] : c.owners) {
      ASSERT_TRUE(owners.contains(name)) << c.what << " " << name;
      EXPECT_EQ(owners.at(name), owner) << c.what << " " << name;
    }
    for (const char* name : c.absent) {
      EXPECT_FALSE(owners.contains(name)) << c.what << " " << name;
      EXPECT_THROW((void)owners.at(name), std::out_of_range) << c.what << " " << name;
    }
  }
}

// Many names through the table's growth: each stays with its owner, found in
// either case, and a table filled in another order (or made room for first)
// is equal to it.
TEST(NameOwners, GrowingKeepsEveryOwner) {
  constexpr std::uint32_t kCount = 5000;
  const auto numbered_label = [](std::uint32_t i) { return fmt::format("_L{:X}", i * 2); };
  NameOwners forward, backward;
  backward.reserve(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) EXPECT_TRUE(forward.claim(numbered_label(i), i)) << i;
  for (std::uint32_t i = kCount; i-- > 0;) EXPECT_TRUE(backward.claim(ascii_lowered(numbered_label(i)), i)) << i;
  EXPECT_EQ(forward.size(), kCount);
  EXPECT_EQ(forward, backward);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(forward.at(ascii_lowered(numbered_label(i))), i) << i;
    EXPECT_FALSE(forward.claim(numbered_label(i), i + 1)) << i;
  }
  backward.note(numbered_label(7), 99);
  EXPECT_FALSE(forward == backward);
  EXPECT_FALSE(forward.contains("_L1"));
}

TEST(LabelInterning, SymbolNamesAreNotKeptAsNamed) {
  // A symbol answers its address without recording it: no bit, so the name
  // a later pass records there is searched and found.
  Labels l;
  l.symbols = {{"main", 0x1000, 0, false, SymbolSegment::Text}};
  l.symbol_addresses = {0x1000};
  AddressSet named(0x1000, 0x100);
  auto state = l.state();
  state.named = &named;
  EXPECT_EQ(intern_label_for_address(0x1000, state), "main");
  EXPECT_TRUE(named.empty());
  EXPECT_TRUE(l.names.empty());
  name_label_for_address(0x1000, state);
  EXPECT_TRUE(l.names.empty());
  l.symbol_addresses.clear();
  name_label_for_address(0x1000, state);
  EXPECT_EQ(l.names.at(0x1000), "_L1000");
  EXPECT_TRUE(named.contains(0x1000));
}

TEST(LabelInterning, LabelAddresses) {
  const std::vector<ProgramSymbol> symbols{{"t", 0x100, 0, false, SymbolSegment::Text},
                                           {"a", 0x200, 0, false, SymbolSegment::Abs},
                                           {"u", 0x10300, 0, false, SymbolSegment::Unknown},
                                           {"u0", 0x5, 0, false, SymbolSegment::Unknown},
                                           {"SP", 0x400, 0, false, SymbolSegment::Abs}};
  AddressSet out;
  const std::vector<std::uint32_t> first{1}, second{2};
  collect_label_addresses(first, symbols, 0x10000, second, out);
  EXPECT_EQ(out, (AddressSet{1, 2, 0x200, 0x10300, 0x300, 0x5,
                                                    0xFFFF0005u}));
}

TEST(LabelInterning, ClosestObjectSymbolBelow) {
  const std::vector<ObjectSymbolRecord> symbols{{"a", 0x10, 1, 0, ""},
                                                {"b", 0x20, 1, 0, ""},
                                                {"c", 0x20, 1, 0, ""},
                                                {std::nullopt, 0x28, 1, 0, ""},
                                                {"d", 0x30, 1, 0, ""},
                                                {"n1", 0x18, 4, 1, ""},
                                                {"n2", 0x1C, 4, 2, ""}};
  const auto best = closest_section_symbol_below(symbols, symbols[0], 0x2F, {0, nullptr});
  EXPECT_EQ(best.first, 0x20u);
  EXPECT_EQ(best.second, &symbols[2]);  // the later of two equal values
  const auto numbered = closest_numbered_section_symbol_below(symbols, 1, 0x100, {0, nullptr});
  EXPECT_EQ(numbered.second, &symbols[5]);
  const auto kept = closest_section_symbol_below(symbols, symbols[0], 0x2F, {0x24, nullptr});
  EXPECT_EQ(kept.second, nullptr);
}

TEST(LabelInterning, SectionLineInsertion) {
  struct Case {
    const char* before;   // written before the section line
    const char* section;  // the section line and what follows it; none when null
    const char* expected;
  } cases[] = {
      {"a\n", "    TEXT\nb\n", "a\nX\n\n    TEXT\nb\n"},
      {"a\nlabel:", "    TEXT\nb\n", "a\nlabel:    TEXT\nX\n\nb\n"},  // inside a line: after it
      {"a\n    TEXT\nb\n", nullptr, "X\n\na\n    TEXT\nb\n"},          // no section line: at the top
  };
  for (const auto& c : cases) {
    ListingWriter w;
    w.track_addresses = true;
    push_listing_str(w, c.before);
    if (c.section != nullptr) push_listing_section_lines(w, c.section);
    insert_lines_before_section(w, "X\n");
    EXPECT_EQ(w.text, c.expected) << c.before;
    // A push that continues a line brings an entry of its own, so the
    // entries match the lines where every push starts one.
    if (std::string_view(c.before).ends_with('\n')) {
      EXPECT_EQ(w.line_addresses.size(), count_listing_lines(w.text)) << c.before;
    }
  }
  ListingWriter w;
  push_listing_str(w, "a\n");
  insert_lines_before_section(w, "");
  EXPECT_EQ(w.text, "a\n");
}

TEST(LabelInterning, GfaVariableNames) {
  GfaVariableTables t;
  t.names[{5, -16}] = "name$";
  t.names[{4, -8}] = "other";
  t.length_slots = {-16, -32764 - 4 + 0};
  t.exponent_slots = {-16};
  EXPECT_EQ(a5_variable_name(t, -16), "name$");
  EXPECT_EQ(a5_variable_name(t, -8), "-$0008(A5)");
  EXPECT_EQ(a5_variable_name(t, 16), "$0010(A5)");
  EXPECT_EQ(a5_variable_name(t, -32768), "-$8000(A5)");
  EXPECT_EQ(gfa_string_length_name(t, -12), "name$.len");
  EXPECT_EQ(gfa_string_length_name(t, -16), std::nullopt);
  EXPECT_EQ(gfa_float_exponent_name(t, -10), "name$.exp");
  EXPECT_EQ(gfa_float_exponent_name(t, -12), std::nullopt);
  // Offsets whose slot would lie below -32768 are refused, not wrapped.
  t.length_slots.insert(32767);  // where -32765 - 4 would wrap to
  EXPECT_EQ(gfa_string_length_name(t, -32765), std::nullopt);
  EXPECT_EQ(gfa_string_length_name(t, -32764), "-$8000(A5).len");
}

TEST(LabelInterning, WordsVersionsAndFamilies) {
  EXPECT_EQ(starts_with_word_ignoring_case("PRINT a", "print"), "PRINT a");
  EXPECT_EQ(starts_with_word_ignoring_case("print", "PRINT"), "print");
  for (const char* text : {"printer", "print$", "print_x", "prin", "print2", "print#1"}) {
    EXPECT_EQ(starts_with_word_ignoring_case(text, "print"), std::nullopt) << text;
  }
  EXPECT_EQ(gfa_version_set_text({0x06}), "3.50F/3.60");
  EXPECT_EQ(gfa_version_set_text({0x1F}), "any");
  EXPECT_EQ(gfa_version_set_text({0}), "unknown");
  EXPECT_EQ(gfa_version_set_text({0x18}), "3.6DE/3.6TTB");
  EXPECT_EQ(library_family_library_name(0), "Pure C stdlib");
  EXPECT_EQ(library_family_library_name(6), "Alcyon C (TOS)");
  EXPECT_EQ(library_family_library_name(9), "GFA-BASIC runtime");
  EXPECT_EQ(library_family_library_name(10), "C standard library");
  EXPECT_EQ(library_family_library_name(11), "");
}

}  // namespace
}  // namespace zuviz
