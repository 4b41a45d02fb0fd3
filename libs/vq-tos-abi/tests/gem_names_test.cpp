/*
 * Checks the AES and VDI call-name tables in two ways: as whole lists against expected text, and
 * through lookups by opcode. The list comparison pins order, spelling and numbers together, while
 * the lookups cover hits, gaps between opcodes and numbers beyond a table's end.
 */
#include "vq/tos/gem_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "expected_signatures.hpp"

namespace vq::tos {
namespace {

// "name opcode, name opcode, ..."
std::string listed(std::span<const GemCallName> table) {
  std::string out;
  for (const GemCallName& entry : table) {
    if (!out.empty()) out += ", ";
    out += std::string(entry.name) + " " + std::to_string(entry.opcode);
  }
  return out;
}

TEST(GemNames, TablesMatchTheirRowsInOrderWithUniqueOpcodes) {
  EXPECT_EQ(aes_call_names().size(), 81u);
  EXPECT_EQ(vdi_call_names().size(), 64u);
  EXPECT_EQ(listed(aes_call_names()), testing::kAesNames);
  EXPECT_EQ(listed(vdi_call_names()), testing::kVdiNames);
  for (const auto table : {aes_call_names(), vdi_call_names()}) {
    // A fresh set for each table: an opcode must be unique within AES or within VDI, but both may
    // use the same number.
    std::set<std::uint16_t> opcodes;
    for (const GemCallName& entry : table) {
      EXPECT_TRUE(opcodes.insert(entry.opcode).second) << entry.name;
    }
  }
}

TEST(GemNames, LookUpByOpcode) {
  struct Case {
    bool aes;
    std::uint16_t opcode;
    std::string_view name;  // empty: none
  };
  const Case cases[] = {
      {true, 42, "objc_draw"},  {true, 40, "objc_add"},      {true, 10, "appl_init"},
      {true, 53, "form_error"}, {true, 130, "appl_getinfo"}, {true, 0, ""},
      {true, 9, ""},            {true, 16, ""},              {true, 17, ""},
      {true, 29, ""},           {true, 131, ""},             {true, 0xFFFF, ""},             {false, 0, ""},
      {false, 5, ""},           {false, 132, ""},            {false, 131, "vqt_fontinfo"},
      {false, 1, "v_opnwk"},    {false, 11, ""},             {false, 100, "v_opnvwk"},
  };
  for (const Case& c : cases) {
    const auto entry = c.aes ? aes_call_name(c.opcode) : vdi_call_name(c.opcode);
    if (c.name.empty()) {
      EXPECT_FALSE(entry) << c.aes << " " << c.opcode;
    } else {
      EXPECT_EQ(entry, (GemCallName{c.name, c.opcode}));
    }
  }
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never leave
  // the loop. ASSERT stops at the first hit instead of reporting up to 65404 of them.
  for (std::uint32_t op = 132; op <= 0xFFFF; ++op) {
    ASSERT_FALSE(vdi_call_name(static_cast<std::uint16_t>(op))) << op;
  }
}

}  // namespace
}  // namespace vq::tos
