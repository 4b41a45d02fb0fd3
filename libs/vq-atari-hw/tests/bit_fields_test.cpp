/*
 * Checks the bit-field layouts and their value tables against the expected rows, then checks the
 * layouts that individual registers get. The table-wide tests render fields through written() and
 * compare strings, and also verify machine overlap, bit coverage and table use. The later tests
 * ask hw_register_bits for a register's fields and pick one with covering(), by bit, direction and
 * machine. A change to a layout or value table therefore has to be matched in the expected rows
 * and in the totals fixed here.
 */
#include "vq/hw/bit_fields.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expected_fields.hpp"
#include "machine_names.hpp"

namespace vq::hw {
namespace {

// The machine set that is paired with kFalcon wherever the MFP registers have two forms.
constexpr MachineSet kStToTt = kSt | kSte | kMegaSte | kTt;

using testing::machine_names;

// A field as the expected rows write it: keyclick 0:1 (DisabledEnabled).
std::string written(const HwBitField& f) {
  // The order of these additions is part of the compared text: direction, machines, then meaning.
  // A read-write field on all machines that is a plain number adds nothing and prints without
  // parentheses, as in "density 0:2"; a TT-only reserved field prints "reserved 3:13 (TT,
  // reserved)".
  std::vector<std::string> extra;
  if (f.access == FieldAccess::Read) extra.emplace_back("r");
  if (f.access == FieldAccess::Write) extra.emplace_back("w");
  if (f.machines != 0) extra.push_back(machine_names(f.machines));
  // A Named field must have a value table, since it is dereferenced here without a check.
  if (f.meaning == BitMeaning::Named) extra.emplace_back(f.values->name);
  if (f.meaning == BitMeaning::Reserved) extra.emplace_back("reserved");
  if (f.meaning == BitMeaning::Undocumented) extra.emplace_back("undocumented");
  std::string out = std::string(f.name) + " " + std::to_string(f.shift) + ":" +
                    std::to_string(f.width);
  for (std::size_t i = 0; i < extra.size(); ++i) out += (i == 0 ? " (" : ", ") + extra[i];
  return extra.empty() ? out : out + ")";
}

std::string written(std::span<const HwBitField> fields) {
  std::string out;
  // The separator depends on the text so far, so an empty span gives an empty string.
  for (const HwBitField& f : fields) out += (out.empty() ? "" : "; ") + written(f);
  return out;
}

TEST(HwBitLayouts, EveryRegisterMatchesItsRowInOrder) {
  const auto layouts = hw_bit_layouts();
  // This stops the test on a mismatch, because the loop below uses one index for both arrays.
  ASSERT_EQ(layouts.size(), std::size(testing::kLayouts));
  EXPECT_EQ(layouts.size(), 76u);
  std::size_t fields = 0;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    EXPECT_EQ(layouts[i].register_name, testing::kLayouts[i].name);
    EXPECT_EQ(written(layouts[i].fields), testing::kLayouts[i].fields) << layouts[i].register_name;
    fields += layouts[i].fields.size();
  }
  // Totals the fields over all layouts, so fields added to or dropped from both the layouts and
  // the expected rows still show up.
  EXPECT_EQ(fields, 459u);
}

TEST(HwBitLayouts, FieldsHaveTablesDescriptionsAndOneLayoutPerMachine) {
  std::map<std::string_view, MachineSet> claimed;
  for (const HwBitLayout& layout : hw_bit_layouts()) {
    // The map creates an empty set on first sight of a register, so registers with several layouts
    // accumulate their machines here.
    MachineSet& seen = claimed[layout.register_name];
    // Zero means the layout serves all machines, so it must be the register's only one. Marking
    // every machine as seen makes a later layout of the same register fail, and an earlier one
    // fails the check for an empty set.
    if (layout.machines == 0) {
      EXPECT_EQ(seen, 0) << layout.register_name << " listed twice";
      seen = kAllMachines;
    } else {
      EXPECT_EQ(seen & layout.machines, 0) << layout.register_name << " overlapping layouts";
      seen |= layout.machines;
    }
    for (const HwBitField& f : layout.fields) {
      // Checks both directions: a named field without a table fails, and so does a table on a
      // field with another meaning.
      EXPECT_EQ(f.meaning == BitMeaning::Named, f.values != nullptr) << f.name;
      EXPECT_FALSE(f.description.empty()) << layout.register_name << " " << f.name;
      if (f.meaning == BitMeaning::Reserved) {
        EXPECT_EQ(f.description, "reserved") << layout.register_name;
      }
      EXPECT_GT(f.width, 0) << f.name;
    }
  }
  // The MFP registers that differ on the Falcon have both forms.
  for (const std::string_view name :
       {"mfp_gpip", "mfp_aer", "mfp_iera", "mfp_ierb", "mfp_ipra", "mfp_iprb", "mfp_isra",
        "mfp_isrb", "mfp_imra", "mfp_imrb"}) {
    // Equality also catches a machine that neither form claims, which the overlap check above
    // cannot see.
    EXPECT_EQ(claimed[name], kStToTt | kFalcon) << name;
  }
}

// Every direction on every machine sees each bit of the register exactly
// once (a read-only register has no written view): catches a mistyped shift
// or width.
TEST(HwBitLayouts, EachViewCoversTheRegisterOnce) {
  const MachineSet singles[] = {kSt, kSte, kMegaSte, kTt, kFalcon};
  for (const HwBitLayout& layout : hw_bit_layouts()) {
    MachineSet fielded = 0;
    // Collects the machines that fields name explicitly; it stays zero when the fields are all
    // shared.
    for (const HwBitField& f : layout.fields) fielded |= f.machines;
    for (const MachineSet machine : singles) {
      // A layout with machine-specific fields is checked only on the machines they name, since its
      // shared fields alone need not fill the register elsewhere.
      if (fielded != 0 && (fielded & machine) == 0) continue;
      for (const bool reading : {true, false}) {
        std::uint32_t covered = 0;
        for (const HwBitField& f : layout.fields) {
          if (f.machines != 0 && (f.machines & machine) == 0) continue;
          if (reading ? !f.readable() : !f.writable()) continue;
          // Tested before the bits are merged, so an overlap is reported with the second field's
          // name.
          EXPECT_EQ(covered & f.mask(), 0u) << layout.register_name << " " << f.name;
          covered |= f.mask();
        }
        // Zero is the view that does not exist, such as writing a read-only register. Otherwise
        // the fields must fill a whole byte or word: a one-bit gap at the bottom of a byte leaves
        // 0xFE and fails.
        EXPECT_TRUE(covered == 0 || covered == 0xFF || covered == 0xFFFF)
            << layout.register_name << " on " << machine_names(machine)
            << (reading ? " read" : " written") << ": " << std::hex << covered;
      }
    }
  }
}

TEST(HwFieldValueTables, MatchTheirRowsAndAreAllUsed) {
  const auto tables = hw_field_value_tables();
  ASSERT_EQ(tables.size(), std::size(testing::kValueTables));
  std::size_t values = 0;
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const tos::ValueTable& t = *tables[i];
    EXPECT_EQ(t.name, testing::kValueTables[i].name);
    // The insertion reports false for a name already present, so two tables cannot share a name.
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    EXPECT_EQ(t.style, tos::ValueStyle::Enumeration) << t.name;
    std::string entries;
    std::set<std::int32_t> seen;
    for (const tos::NamedValue& v : t.values) {
      if (!entries.empty()) entries += ", ";
      entries += std::to_string(v.value) + " \"" + std::string(v.name) + "\"";
      // Duplicate values are rejected within one table; different tables may reuse the same
      // numbers.
      EXPECT_TRUE(seen.insert(v.value).second) << t.name << " " << v.value;
    }
    EXPECT_EQ(entries, testing::kValueTables[i].fields);
    values += t.values.size();
  }
  EXPECT_EQ(tables.size(), 73u);
  EXPECT_EQ(values, 212u);
  // The call catalogue's tables are shared, not copied.
  EXPECT_TRUE(std::ranges::find(tables, &tos::kRez) != tables.end());
  EXPECT_TRUE(std::ranges::find(tables, &tos::kFalconMonitor) != tables.end());
  std::set<const tos::ValueTable*> used;
  for (const HwBitLayout& layout : hw_bit_layouts()) {
    for (const HwBitField& f : layout.fields) {
      if (f.values != nullptr) used.insert(f.values);
    }
  }
  // Compares addresses, not contents. It fails for a listed table that no field uses, and equally
  // for a field whose table is not listed.
  EXPECT_EQ(used, std::set<const tos::ValueTable*>(tables.begin(), tables.end()));
}

// Returns the first field that covers the bit in the given direction on the given machine, or
// null. Fields without machine bits match any machine, and a set of several machines matches a
// field that shares at least one of them. Any access other than Read is treated as a write.
const HwBitField* covering(std::span<const HwBitField> fields, unsigned bit, FieldAccess access,
                           MachineSet machine) {
  for (const HwBitField& f : fields) {
    if (f.machines != 0 && (f.machines & machine) == 0) continue;
    if (access == FieldAccess::Read ? !f.readable() : !f.writable()) continue;
    if ((f.mask() >> bit) & 1u) return &f;
  }
  return nullptr;
}

TEST(HwRegisterBits, PerMachineLayoutsOfTheMfp) {
  struct Case {
    std::string_view reg;
    MachineSet machines;
    unsigned bit;
    std::string_view field;
  };
  const Case cases[] = {
      {"mfp_iprb", kStToTt, 6, "keyboard_midi"}, {"mfp_iprb", kFalcon, 6, "keyboard_midi"},
      {"mfp_iprb", kStToTt, 3, "blitter"},       {"mfp_iprb", kFalcon, 3, "dsp"},
      {"mfp_gpip", kStToTt, 7, "monochrome_detect"}, {"mfp_gpip", kFalcon, 7, "sound"},
      {"mfp_iera", kStToTt, 7, "gpip7"},         {"mfp_iera", kFalcon, 7, "sound"},
  };
  for (const Case& c : cases) {
    // The machine set selects the layout, so the same register and bit can give different names:
    // bit 3 of mfp_iprb is "blitter" in one form and "dsp" on the Falcon.
    const auto fields = hw_register_bits(c.reg, c.machines, 1, false, 0);
    const HwBitField* f = covering(fields, c.bit, FieldAccess::Read, c.machines);
    ASSERT_NE(f, nullptr) << c.reg << " bit " << c.bit;
    EXPECT_EQ(f->name, c.field) << c.reg << " " << machine_names(c.machines);
  }
}

// Looks at registers where the answer for one bit depends on the direction or the machine, so
// covering() has to be asked with both.
TEST(HwRegisterBits, ReadAndWrittenMeaningsAndMachineForms) {
  const auto ikbd = hw_register_bits("ikbd_data", kAllMachines, 1, false, 0);
  ASSERT_EQ(ikbd.size(), 2u);
  // The same byte has a command meaning when written and a received-data meaning when read, which
  // is why two fields overlap in bits but not in direction.
  EXPECT_EQ(covering(ikbd, 0, FieldAccess::Write, kSt)->name, "command");
  EXPECT_EQ(covering(ikbd, 0, FieldAccess::Write, kSt)->values->name, "IkbdCommand");
  const HwBitField* rx = covering(ikbd, 7, FieldAccess::Read, kSt);
  EXPECT_EQ(rx->name, "rx_data");
  EXPECT_EQ(rx->meaning, BitMeaning::Number);
  EXPECT_EQ(ikbd[0].values->values.size(), 39u);
  EXPECT_EQ(tos::value_name(*ikbd[0].values, 0x80), "reset");
  // A value without an entry gives no name rather than a placeholder.
  EXPECT_FALSE(tos::value_name(*ikbd[0].values, 0x29));

  const auto density = hw_register_bits("dma_density", kTt | kFalcon, 2, false, 0);
  std::vector<std::string> tt;
  for (const HwBitField& f : density) {
    // Keeps what a TT sees: the shared fields plus its own. The three expected widths 2, 1 and 13
    // add up to the 16 bits of the register.
    if (f.machines == 0 || (f.machines & kTt)) tt.push_back(written(f));
  }
  EXPECT_EQ(tt, (std::vector<std::string>{"density 0:2", "reserved 2:1 (reserved)",
                                          "reserved 3:13 (TT, reserved)"}));
  EXPECT_EQ(covering(density, 3, FieldAccess::Read, kFalcon)->name, "dma_active");
  EXPECT_EQ(covering(density, 3, FieldAccess::Write, kFalcon)->meaning, BitMeaning::Reserved);
  // Bit 5 lies inside the reserved field that starts at bit 3, so the result is the field
  // containing the bit and its shift differs from the bit asked for.
  EXPECT_EQ(covering(density, 5, FieldAccess::Read, kTt)->shift, 3);

  const auto snd_ctrl = hw_register_bits("snd_ctrl", kSte | kTt | kFalcon, 1, false, 0);
  EXPECT_EQ(covering(snd_ctrl, 0, FieldAccess::Write, kTt)->meaning, BitMeaning::Undocumented);
  EXPECT_EQ(covering(snd_ctrl, 7, FieldAccess::Write, kFalcon)->name, "buffer");
  EXPECT_EQ(covering(snd_ctrl, 7, FieldAccess::Write, kSte)->meaning, BitMeaning::Reserved);
}

TEST(HwRegisterBits, NamedFieldValues) {
  const auto cache = hw_register_bits("mste_cache_ctrl", kMegaSte, 1, false, 0);
  const HwBitField* field = covering(cache, 1, FieldAccess::Write, kMegaSte);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->name, "cache");
  // Bit 0 is outside the field, which takes the seven bits above it.
  EXPECT_EQ(field->mask(), 0xFEu);
  struct Case {
    std::uint32_t register_value;
    std::string_view name;  // empty: none
  };
  // With bit 0 ignored, 0xFF and 0xFE both extract 0x7F, and 0x01 and 0x00 both extract 0. The
  // values 0x02 and 0x80 extract 1 and 0x40, which have no name: only all bits set or all bits
  // clear are named.
  const Case cases[] = {{0xFF, "enabled"}, {0xFE, "enabled"}, {0x01, "disabled"},
                        {0x00, "disabled"}, {0x02, ""},       {0x80, ""}};
  for (const Case& c : cases) {
    const auto name = tos::value_name(*field->values, static_cast<std::int32_t>(
                                                          field->extract(c.register_value)));
    if (c.name.empty()) {
      EXPECT_FALSE(name) << c.register_value;
    } else {
      EXPECT_EQ(name, c.name) << c.register_value;
    }
  }
  const auto tacr = hw_register_bits("mfp_tacr", kAllMachines, 1, false, 0);
  // The value 0x18 sets bits 3 and 4. The first field must drop bit 4 to find its name, and the
  // second must shift it down to 1.
  EXPECT_EQ(tos::value_name(*tacr[0].values, static_cast<std::int32_t>(tacr[0].extract(0x18))),
            "event count");
  EXPECT_EQ(tacr[1].extract(0x18), 1u);
}

TEST(HwRegisterBits, RegistersWithoutStructureGetTheWholeValue) {
  struct Case {
    std::string_view reg;
    std::uint8_t size;
    bool read_only;
    MachineSet writable_on;
    std::uint8_t width;
    FieldAccess access;
  };
  // A register without a layout gets one field as wide as its size, for example 2 bytes give width
  // 16. The last row is read-only in general but writable on some machines, and that is enough to
  // make its field read-write.
  const Case cases[] = {
      {"vidbase_hi", 1, false, 0, 8, FieldAccess::ReadWrite},
      {"palette", 2, false, 0, 16, FieldAccess::ReadWrite},
      {"_hz_200", 4, false, 0, 32, FieldAccess::ReadWrite},
      {"snd_pos_hi", 1, true, 0, 8, FieldAccess::Read},
      {"scc_dma_residue_lo", 2, true, 0, 16, FieldAccess::Read},
      {"vidcount_hi", 1, true, kSte | kTt | kFalcon, 8, FieldAccess::ReadWrite},
  };
  for (const Case& c : cases) {
    const auto fields = hw_register_bits(c.reg, kAllMachines, c.size, c.read_only, c.writable_on);
    ASSERT_EQ(fields.size(), 1u) << c.reg;
    EXPECT_EQ(fields[0].name, "value");
    EXPECT_EQ(fields[0].description, "whole register value");
    EXPECT_EQ(fields[0].shift, 0);
    EXPECT_EQ(fields[0].width, c.width) << c.reg;
    EXPECT_EQ(fields[0].access, c.access) << c.reg;
    EXPECT_EQ(fields[0].machines, 0);
    EXPECT_EQ(fields[0].meaning, BitMeaning::Number);
    // With shift 0 the extracted value is just the masked one: width 8 gives 0xEF and width 16
    // gives 0xBEEF.
    EXPECT_EQ(fields[0].extract(0xDEADBEEFu), 0xDEADBEEFu & fields[0].mask());
  }
  // Sizes 3 and 0 get no fallback field, so callers must cope with an empty result.
  EXPECT_TRUE(hw_register_bits("palette", kAllMachines, 3, false, 0).empty());
  EXPECT_TRUE(hw_register_bits("palette", kAllMachines, 0, false, 0).empty());
  // A register with its own layout keeps it even when read-only.
  EXPECT_EQ(hw_register_bits("vme_stat", kMegaSte | kTt, 1, true, 0).size(), 8u);
}

}  // namespace
}  // namespace vq::hw
