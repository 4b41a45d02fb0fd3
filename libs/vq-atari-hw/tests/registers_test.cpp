/*
 * Pins the hardware register table and the look-ups over it. The table is first compared row by
 * row with expected text, then checked for the rules the look-ups depend on: ascending addresses
 * and spans no longer than the look-back. The later tests query it by address and machine filter,
 * walk overlapping records with a cursor, and use a small table of their own for the limits.
 * Machine filter parsing and the keyboard scancode names are covered at the end.
 */
#include "vq/hw/registers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_registers.hpp"
#include "machine_names.hpp"

namespace vq::hw {
namespace {

using testing::machine_names;

// A record in the summary notation of the expected rows.
std::string written(const HwRegister& r) {
  std::ostringstream out;
  // The address prints as upper-case hex; std::dec must follow, or the element count after it
  // would come out in hex too.
  out << r.name << " $" << std::uppercase << std::hex << r.address << std::dec;
  if (r.count != 1) out << " ×" << r.count;
  out << " " << (r.size == 1 ? "B" : r.size == 2 ? "W" : r.size == 4 ? "L" : "?");
  // A record for all machines prints no machine list, so a row without parentheses here means
  // every machine.
  if (r.machines != kAllMachines) out << " (" << machine_names(r.machines) << ")";
  // Vectors hold handlers and I/O registers I/O unless the row says V or P;
  // any other pairing of content and kind prints a word no row has.
  switch (r.content) {
    case HwContent::Value: out << " V"; break;
    case HwContent::Pointer: out << " P"; break;
    case HwContent::Handler: out << (r.kind == HwKind::Vector ? "" : " handler"); break;
    case HwContent::Io: out << (r.kind == HwKind::Io ? "" : " io"); break;
  }
  if (r.read_only) out << " RO";
  if (r.writable_on != 0) out << " (writable on " << machine_names(r.writable_on) << ")";
  return out.str();
}

TEST(HwRegisterTable, EveryRecordMatchesItsRowInOrder) {
  const auto table = hw_register_table();
  // An ASSERT because the loop uses one index for both arrays; a longer table would read past the
  // expected rows.
  ASSERT_EQ(table.size(), std::size(testing::kRegisterRows));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(written(table[i]), testing::kRegisterRows[i]) << "record " << i;
  }
}

TEST(HwRegisterTable, KindsCountsAndOrder) {
  const auto table = hw_register_table();
  std::size_t vectors = 0, variables = 0, io = 0, read_only = 0;
  std::vector<std::string_view> writable;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const HwRegister& r = table[i];
    if (i > 0) {
      // Equal neighbours are allowed, since two records may share an address for different
      // machines, as at 0xFFFF9200.
      EXPECT_LE(table[i - 1].address, r.address) << r.name;
    }
    vectors += r.kind == HwKind::Vector;
    variables += r.kind == HwKind::SystemVariable;
    io += r.kind == HwKind::Io;
    read_only += r.read_only;
    // writable_on lists exceptions to read_only, so it makes sense only on a record that is marked
    // read-only.
    if (r.writable_on != 0) {
      EXPECT_TRUE(r.read_only) << r.name;
      writable.push_back(r.name);
    }
    // Elements follow each other without gaps, so a span is simply count times size.
    EXPECT_EQ(r.stride, r.size) << r.name;
    // The look-up walks down from an address no further than kHwLookBack, so a longer span would
    // have a tail that cannot be found. The product is taken in 64 bits so that it cannot wrap and
    // pass by accident.
    EXPECT_LE(std::uint64_t{r.stride} * r.count, kHwLookBack) << r.name;
    EXPECT_FALSE(r.description.empty()) << r.name;
    EXPECT_FALSE(r.bits.empty()) << r.name;
    // The address ranges of the three kinds.
    if (r.kind == HwKind::Vector) {
      EXPECT_LE(r.address, 0x1BCu) << r.name;
    }
    if (r.kind == HwKind::SystemVariable) {
      EXPECT_TRUE(r.address >= 0x380u && r.address <= 0x5B4u) << r.name;
    }
    if (r.kind == HwKind::Io) {
      EXPECT_GE(r.address, 0xFFFF8001u) << r.name;
    }
  }
  EXPECT_EQ(vectors, 86u);
  EXPECT_EQ(variables, 82u);
  EXPECT_EQ(io, 159u);
  // The 14 include the four registers named below, which some machines can write.
  EXPECT_EQ(read_only, 14u);
  EXPECT_EQ(writable, (std::vector<std::string_view>{"bus_ctrl", "vidcount_hi", "vidcount_mid",
                                                      "vidcount_lo"}));
  EXPECT_EQ(find_hw_register(0xFFFF8007, MachineFilter::Any)->writable_on, kFalcon);
  EXPECT_EQ(find_hw_register(0xFFFF8209, MachineFilter::Any)->writable_on,
            kSte | kTt | kFalcon);
  // The largest span is the VIDEL palette, exactly the look-back.
  const auto widest = std::max_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
    return a.span_end() - a.address < b.span_end() - b.address;
  });
  EXPECT_EQ(widest->name, "videl_palette");
  // 256 elements of 4 bytes are 1024 bytes, so this palette leaves no room: a larger array needs a
  // larger look-back.
  EXPECT_EQ(widest->span_end() - widest->address, kHwLookBack);
}

TEST(HwRegisterTable, QuotedDescriptions) {
  struct Case {
    std::uint32_t address;
    MachineFilter filter;
    std::string_view name;
    std::string_view description;
  };
  using F = MachineFilter;
  // Names alone do not identify a record: timer_d stands at both 0x110 and 0x150. At 0xFFFF9200 it
  // is the filter that chooses between two records.
  const Case cases[] = {
      {0x0, F::Any, "reset_ssp", "Reset initial supervisor stack pointer"},
      {0x84, F::Any, "gemdos", "Trap #1 GEMDOS vector"},
      {0x68, F::Any, "hbl", "Level 2 autovector (HBL)"},
      {0x110, F::Any, "timer_d", "ST MFP 4 timer D vector"},
      {0x150, F::Any, "timer_d", "TT MFP 4 timer D vector"},
      {0x384, F::Any, "proc_dregs", "Saved crash-page D0-D7 register"},
      {0x484, F::Any, "conterm", "Console attributes and keyboard shift flags"},
      {0x4BA, F::Any, "_hz_200", "200 Hz system-clock counter"},
      {0x57E, F::Any, "xconout", "Output routine pointer"},
      {0x5A0, F::Any, "_p_cookies", "Cookie-jar pointer"},
      {0xFFFF8205, F::Any, "vidcount_hi", "video address counter, high byte"},
      {0xFFFF8240, F::Any, "palette", "palette colour register"},
      {0xFFFF9200, F::Tt, "mste_tt_dip", "Mega STe/TT hardware configuration switches"},
      {0xFFFF9200, F::Falcon, "falcon_dip", "Falcon DMA sound and floppy configuration switches"},
      {0xFFFF9800, F::Any, "videl_palette", "VIDEL palette register"},
      {0xFFFFFA01, F::St, "mfp_gpip", "MFP general-purpose I/O port"},
      {0xFFFFFA01, F::Falcon, "mfp_gpip", "MFP general-purpose I/O port"},
      {0xFFFFFA2F, F::Any, "mfp_udr", "MFP USART data register"},
  };
  for (const Case& c : cases) {
    const HwRegister* r = find_hw_register(c.address, c.filter);
    // Stops the test before the null pointer would be dereferenced below.
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->description, c.description) << c.name;
  }
}

// Registers with bit structure carry their own fields (the MFP's per machine
// set); the others one "value" field over the element, read-only where no
// machine can write them.
TEST(HwRegisterTable, RecordsCarryTheirBitFields) {
  std::set<std::string_view> names;
  for (const HwRegister& r : hw_register_table()) names.insert(r.name);
  // A layout is tied to its register by name, so a misspelt name would belong to no record. This
  // checks that each layout's name occurs in the table.
  for (const HwBitLayout& layout : hw_bit_layouts()) {
    EXPECT_TRUE(names.contains(layout.register_name)) << layout.register_name;
  }
  const HwRegister* st_gpip = find_hw_register(0xFFFFFA01, MachineFilter::St);
  const HwRegister* falcon_gpip = find_hw_register(0xFFFFFA01, MachineFilter::Falcon);
  ASSERT_NE(st_gpip, nullptr);
  ASSERT_NE(falcon_gpip, nullptr);
  // Compares the addresses of the field arrays, not their contents: the two records must refer to
  // separate layouts.
  EXPECT_NE(st_gpip->bits.data(), falcon_gpip->bits.data());

  const HwRegister* palette = find_hw_register(0xFFFF8240, MachineFilter::Any);
  ASSERT_EQ(palette->bits.size(), 1u);
  EXPECT_EQ(palette->bits[0].name, "value");
  // The single field spans the whole element, here 2 bytes or 16 bits.
  EXPECT_EQ(palette->bits[0].width, 16);
  EXPECT_TRUE(palette->bits[0].writable());
  const HwRegister* pos = find_hw_register(0xFFFF8909, MachineFilter::Any);  // snd_pos_hi
  ASSERT_EQ(pos->bits.size(), 1u);
  EXPECT_FALSE(pos->bits[0].writable());
  const HwRegister* count = find_hw_register(0xFFFF8205, MachineFilter::Any);  // vidcount_hi
  ASSERT_EQ(count->bits.size(), 1u);
  // vidcount_hi is marked read-only, but some machines can write it, so its field counts as
  // writable; snd_pos_hi above has no such exception.
  EXPECT_TRUE(count->bits[0].writable());
  const HwRegister* conterm = find_hw_register(0x484, MachineFilter::Any);
  EXPECT_EQ(conterm->bits.front().name, "keyclick");
}

// The names Atari's own documentation gives these variables; a listing that
// spells them differently sends a reader searching for a symbol nobody uses.
TEST(HwRegisterLookup, SystemVariablesCarryTheDocumentedNames) {
  struct Case {
    std::uint32_t address;
    const char* name;
  };
  // 0x4CE and 0x4EC are 30 bytes apart and both must give _vbl_list, so an address further into
  // the list is named as well.
  const Case cases[] = {
      {0x442, "_timr_ms"},   {0x44A, "defshiftmd"}, {0x44C, "sshiftmd"},
      {0x482, "_cmdload"},   {0x4CE, "_vbl_list"},  {0x4EC, "_vbl_list"},
      {0x4BA, "_hz_200"},    {0x456, "_vblqueue"},  {0x454, "nvbls"},
  };
  for (const Case& c : cases) {
    const HwRegister* r = find_hw_register(c.address, MachineFilter::Any);
    ASSERT_NE(r, nullptr) << std::hex << c.address;
    EXPECT_EQ(r->name, c.name) << std::hex << c.address;
    EXPECT_EQ(r->kind, HwKind::SystemVariable) << c.name;
  }
}

TEST(HwRegisterLookup, ByAddressAndMachine) {
  struct Case {
    std::uint32_t address;
    std::uint8_t filter;  // a MachineFilter code
    bool folded;
    const char* name;  // null: none
    // Tells apart records that share a name: mfp_gpip has one record for the Falcon and another
    // for the other four machines.
    MachineSet machines = 0;  // checked when not 0
  };
  // Filter 1 wants a record that covers all machines by itself, so it finds mfp_ddr but neither
  // mfp_gpip record. Without a filter the later of two records at one address wins, which gives
  // falcon_dip at 0xFFFF9200. Ends are exclusive: 0x3EB is still in proc_stk, 0x3EC is not.
  const Case cases[] = {
      {0xFFFF8244, 0, false, "palette"},
      {0xFFFF8260, 0, false, "shiftmode"},
      {0xFFFF8262, 0, false, nullptr},
      {0xFF8240, 0, true, "palette"},
      {0xFF8240, 0, false, nullptr},
      {0x7F8240, 0, true, nullptr},  // not a 24-bit I/O address: not widened
      {0xFF7FFF, 0, true, nullptr},
      {0xFFFFFA01, 0, false, "mfp_gpip", kFalcon},
      {0xFFFFFA01, 2, false, "mfp_gpip", kSt | kSte | kMegaSte | kTt},
      {0xFFFFFA01, 1, false, nullptr},
      {0xFFFFFA05, 1, false, "mfp_ddr"},
      {0xFFFF9BFC, 6, false, "videl_palette"},
      {0xFFFF9BFF, 6, false, "videl_palette"},
      {0xFFFF9BFC, 2, false, nullptr},
      {0xFFFF9C00, 0, false, nullptr},
      {0x4BA, 0, false, "_hz_200"},
      {0x4BC, 0, false, "_hz_200"},
      {0x3C8, 5, false, "proc_usp"},
      {0x3D0, 0, false, "proc_stk"},
      {0x3EB, 0, false, "proc_stk"},
      {0x3EC, 0, false, nullptr},
      {0x34, 2, false, nullptr},  // coprocessor_protocol is TT/Falcon
      {0x34, 5, false, "coprocessor_protocol"},
      {0x30, 0, false, nullptr},  // no record for the unassigned slot
      {0xFFFF9200, 0, false, "falcon_dip"},
      {0xFFFF9200, 4, false, "mste_tt_dip"},
      {0xFFFF9200, 3, false, nullptr},
      {0xFFFFFC06, 0, false, "midi_data"},
      {0xFFFFFC07, 0, false, nullptr},
      {0xFFFFFFFF, 0, false, nullptr},
      {0xFFFF8240, 9, false, nullptr},  // no such filter
      {0xFFFF8240, 255, false, nullptr},
  };
  for (const Case& c : cases) {
    const MachineFilter filter{c.filter};
    // Only the folded look-up widens 24-bit I/O addresses; the plain one takes 0xFF8240 literally
    // and finds nothing.
    const HwRegister* got = c.folded ? find_hw_register_folded(c.address, filter)
                                     : find_hw_register(c.address, filter);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << std::hex << c.address << " filter " << int{c.filter};
      // Skips the checks below, which need a record.
      continue;
    }
    ASSERT_NE(got, nullptr) << std::hex << c.address << " filter " << int{c.filter};
    EXPECT_EQ(got->name, c.name) << std::hex << c.address;
    if (c.machines != 0) {
      EXPECT_EQ(got->machines, c.machines) << std::hex << c.address;
    }
  }
}

// The look-up over a table of its own shows the walk's limits: the
// look-back, the saturated span at the top of the address space and the
// machine filter.
TEST(HwRegisterLookup, WalksDownWithinTheLookBack) {
  // Rows must stay in ascending address order, as in the real table. Those without .machines count
  // as belonging to all machines, which is why palette passes filter 1 and st_only does not.
  const HwRegister table[] = {
      {.name = "low", .address = 0x100, .count = 1, .size = 4, .stride = 4},
      {.name = "palette", .address = 0xFFFF8240, .count = 16, .size = 2, .stride = 2},
      {.name = "st_only", .address = 0xFFFF8260, .count = 1, .size = 1, .stride = 1,
       .machines = kSt},
      {.name = "videl_palette", .address = 0xFFFF9800, .count = 256, .size = 4, .stride = 4,
       .machines = kFalcon},
      {.name = "wide", .address = 0xFFFFA000, .count = 1040, .size = 1, .stride = 1},
      {.name = "top", .address = 0xFFFFFFFE, .count = 4, .size = 2, .stride = 2},
  };
  struct Case {
    std::uint32_t address;
    std::uint8_t filter;
    const char* name;  // null: none
  };
  // The span of wide is 1040 bytes, from 0xFFFFA000 up to but not including 0xFFFFA410. 0xFFFFA400
  // lies exactly 1024 bytes above the start and is found; 0xFFFFA401 lies one byte further and is
  // not, though the span covers it.
  const Case cases[] = {
      {0xFFFF8240, 0, "palette"},   {0xFFFF825E, 0, "palette"}, {0xFFFF8260, 0, "st_only"},
      {0xFFFF8260, 2, "st_only"},   {0xFFFF8260, 3, nullptr},   {0xFFFF8260, 1, nullptr},
      {0xFFFF8250, 1, "palette"},   {0xFFFF9BFC, 6, "videl_palette"},
      {0xFFFF9C00, 0, nullptr},     {0xFFFF9BFC, 2, nullptr},   {0xFF, 0, nullptr},
      {0x103, 0, "low"},            {0x104, 0, nullptr},        {0xFFFFFFFE, 0, "top"},
      {0xFFFFFFFF, 0, nullptr},  // the span is saturated, its end excluded
      {0xFFFF8240, 9, nullptr},
      // Inside a span that reaches beyond the look-back, but too far above
      // its start for the walk to reach it.
      {0xFFFFA400, 0, "wide"},      {0xFFFFA401, 0, nullptr},
  };
  for (const auto& c : cases) {
    const HwRegister* got = find_hw_register_in(table, c.address, MachineFilter{c.filter});
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << std::hex << c.address;
    } else {
      ASSERT_NE(got, nullptr) << std::hex << c.address;
      EXPECT_EQ(got->name, c.name) << std::hex << c.address;
    }
  }
  EXPECT_EQ(fold_io_address(0xFF8240), 0xFFFF8240u);
  // Folding starts at 0xFF8000, so an address just below it stays as it is, and so does one that
  // is already 32 bits wide.
  EXPECT_EQ(fold_io_address(0xFF7FFF), 0xFF7FFFu);
  EXPECT_EQ(fold_io_address(0xFFFF8240), 0xFFFF8240u);
  // Index 5 is the row named top. Its 8 bytes from 0xFFFFFFFE would pass the 32-bit limit, so the
  // end is held at 0xFFFFFFFF instead of wrapping to a small number.
  EXPECT_EQ(table[5].span_end(), 0xFFFFFFFFu);
}

TEST(HwRegisterLookup, UpperBoundAndEveryRecordAtAnAddress) {
  const auto table = hw_register_table();
  // The result is the index of the first record above the address, which is also the number of
  // records at or below it.
  EXPECT_EQ(hw_register_upper_bound(0), 1u);  // just after reset_ssp
  EXPECT_EQ(hw_register_upper_bound(0xFFFFFFFF), table.size());
  const std::size_t at_dip = hw_register_upper_bound(0xFFFF9200);
  // Guards the subtractions below: with an unsigned index, at_dip - 2 would wrap to a huge value.
  ASSERT_GE(at_dip, 2u);
  EXPECT_EQ(table[at_dip - 1].name, "falcon_dip");
  EXPECT_EQ(table[at_dip - 2].name, "mste_tt_dip");
  // One address lower, both records at 0xFFFF9200 drop out, so the bound falls by exactly two.
  EXPECT_EQ(hw_register_upper_bound(0xFFFF91FF), at_dip - 2);

  const auto names_at = [](std::uint32_t address) {
    std::vector<std::string_view> out;
    for (const HwRegister* r : collect_hw_registers_at(address)) out.push_back(r->name);
    return out;
  };
  using Names = std::vector<std::string_view>;
  // Records come out from the highest table index down, the reverse of table order, and no machine
  // filter applies.
  EXPECT_EQ(names_at(0xFFFF9200), (Names{"falcon_dip", "mste_tt_dip"}));
  EXPECT_EQ(names_at(0xFFFFFA0D), (Names{"mfp_iprb", "mfp_iprb"}));
  EXPECT_EQ(names_at(0xFFFF8246), (Names{"palette"}));
  EXPECT_EQ(names_at(0xFFFF8262), Names{});
  // An address inside a span counts, not just its start: 0x2 lies in the vector that begins at 0.
  EXPECT_EQ(names_at(0x2), (Names{"reset_ssp"}));

  // The cursor stays exhausted once it has ended.
  HwRegisterCursor cursor = hw_registers_at(0xFFFF9200);
  EXPECT_NE(cursor.next(), nullptr);
  EXPECT_NE(cursor.next(), nullptr);
  EXPECT_EQ(cursor.next(), nullptr);
  EXPECT_EQ(cursor.next(), nullptr);
}

TEST(HwMachines, ParseMachineFilter) {
  // The code 255 means no such machine. Case is ignored and mega-ste is a second spelling of mste,
  // but the text must match whole: a trailing space, a space for the hyphen or an added 030 is
  // refused, and so is "any".
  const std::pair<std::string_view, std::uint8_t> cases[] = {
      {"st", 2},        {"ST", 2},     {"ste", 3},       {"mste", 4},     {"MEGA-STE", 4},
      {"Mega-Ste", 4},  {"tt", 5},     {"TT", 5},        {"falcon", 6},   {"FALCON", 6},
      {"falcon030", 255}, {"", 255},   {"any", 255},     {"mega ste", 255}, {"st ", 255},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(parse_machine_filter(text), code) << text;
}

TEST(HwMachines, FilterPassesItsMachine) {
  struct Case {
    MachineSet machines;
    MachineFilter filter;
    bool passes;
  };
  using F = MachineFilter;
  // Any lets even an empty set through, while AllMachines needs the full set, so four machines out
  // of five fail. A filter value that names no machine, such as 7, passes nothing.
  const Case cases[] = {
      {0, F::Any, true},          {kAllMachines, F::AllMachines, true},
      {kSt | kSte | kMegaSte | kTt, F::AllMachines, false},
      {kTt, F::Tt, true},         {kTt, F::Falcon, false},  {kFalcon, F::Falcon, true},
      {kMegaSte, F::MegaSte, true}, {kMegaSte, F::Tt, false}, {kSte, F::Ste, true},
      {kSt, F::Ste, false},       {kAllMachines, F{7}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machines_pass(c.machines, c.filter), c.passes)
        << int{c.machines} << " filter " << int(c.filter);
  }
}

TEST(IkbdKeys, NamesByScancodeWithReleases) {
  const auto keys = ikbd_key_names();
  ASSERT_EQ(keys.size(), 95u);
  // Strictly rising scancodes mean that the list is sorted and holds no code twice.
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].scancode, keys[i].scancode);
  // A release is the press code with bit 7 set, so 0x9C = 0x1C + 0x80 is Return again. Codes
  // without a key, such as 0x37, give no name, and neither does 0x80, the release of the unused
  // code 0.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x01, "Escape"}, {0x81, "Escape"}, {0x1C, "Return"}, {0x9C, "Return"},
      {0x63, "Numpad ("}, {0x71, "Numpad ."}, {0x72, "Numpad Enter"}, {0xF2, "Numpad Enter"},
      {0x39, "Space"}, {0x60, "Bar"}, {0x37, nullptr}, {0x00, nullptr}, {0x80, nullptr},
      {0x73, nullptr}, {0xFF, nullptr},
  };
  for (const auto& [code, name] : cases) {
    const auto got = ikbd_key_name(code);
    if (name == nullptr) {
      EXPECT_FALSE(got.has_value()) << int{code};
    } else {
      EXPECT_EQ(got, name) << int{code};
    }
  }
}

}  // namespace
}  // namespace vq::hw
