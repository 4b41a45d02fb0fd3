// Two assemblers' objects of one listing are compared section by section:
// the bytes but for the fields under a relocation (a RELA link writes
// over them), the relocations whole. A difference one of the assembler's
// encoding rules makes is counted under that rule; any other is a fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "own_assembly.hpp"

namespace zuviz::roundtrip {
namespace {

// TEXT: ADDI.B #-34,D1, then MOVE.L D0,label.L, then MULS.L #1,D1.
ObjectSections sample() {
  ObjectSection text;
  text.bytes = {0x06, 0x01, 0xFF, 0xDE, 0x23, 0xC0, 0x00, 0x00, 0x00, 0x00,
                0x4C, 0x3C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x01};
  text.size = static_cast<std::uint32_t>(text.bytes.size());
  text.relocations = {{6, 1, "DATA", 8}};
  ObjectSection bss;
  bss.size = 16;
  return {{"TEXT", text}, {"BSS", bss}};
}

struct Case {
  const char* what;
  void (*change)(ObjectSections&);  // to the second object
  const char* fault;                // the start of the first fault line, or ""
  std::vector<std::string> rules;
};

TEST(ObjectComparison, NamesEachDifferenceByRuleOrAsAFault) {
  const std::string byte_rule = "a byte immediate's extension word is $00xx";
  const std::string multiply_rule = "a one-register 32-bit multiply or divide names its register in both fields";
  const std::vector<Case> cases = {
      {"the same objects", [](ObjectSections&) {}, "", {}},
      {"another value under a relocation", [](ObjectSections& o) { o["TEXT"].bytes[9] = 0x08; }, "", {}},
      {"a byte immediate as $00xx", [](ObjectSections& o) { o["TEXT"].bytes[2] = 0x00; }, "", {byte_rule}},
      {"a multiply naming its register twice", [](ObjectSections& o) { o["TEXT"].bytes[13] = 0x01; }, "",
       {multiply_rule}},
      {"both rules", [](ObjectSections& o) { o["TEXT"].bytes[2] = 0x00, o["TEXT"].bytes[13] = 0x01; }, "",
       {byte_rule, multiply_rule}},
      {"another opcode", [](ObjectSections& o) { o["TEXT"].bytes[4] = 0x21; },
       "TEXT: first difference no rule explains at offset $4", {}},
      {"a byte immediate written $01xx", [](ObjectSections& o) { o["TEXT"].bytes[2] = 0x01; },
       "TEXT: first difference no rule explains at offset $2", {}},
      {"another addend", [](ObjectSections& o) { o["TEXT"].relocations[0].addend = 10; },
       "TEXT: 1 relocations only in GNU as", {}},
      {"another relocation type", [](ObjectSections& o) { o["TEXT"].relocations[0].type = 4; },
       "TEXT: 1 relocations only in GNU as", {}},
      {"another target", [](ObjectSections& o) { o["TEXT"].relocations[0].target = "BSS"; },
       "TEXT: 1 relocations only in GNU as", {}},
      {"a lost relocation", [](ObjectSections& o) { o["TEXT"].relocations.clear(); },
       "TEXT: 1 relocations only in GNU as", {}},
      {"another BSS size", [](ObjectSections& o) { o["BSS"].size = 12; }, "BSS: 16 bytes in GNU as, 12 in", {}},
      {"a section of one side", [](ObjectSections& o) { o["DATA"].size = 2, o["DATA"].bytes = {1, 2}; },
       "DATA: only in this assembler", {}},
  };
  const ObjectSections first = sample();
  for (const Case& c : cases) {
    ObjectSections second = sample();
    c.change(second);
    const ObjectDifference d = compare_objects(first, second, "GNU as", "this assembler");
    EXPECT_TRUE(std::string(c.fault).empty() ? d.faults.empty() : d.faults.starts_with(c.fault))
        << c.what << ": " << d.faults;
    std::vector<std::string> rules;
    for (const auto& [rule, count] : d.rules) {
      EXPECT_EQ(count, 1u) << c.what << ": " << rule;
      rules.push_back(rule);
    }
    EXPECT_EQ(rules, c.rules) << c.what;
    EXPECT_EQ(d.same(), std::string(c.fault).empty() && c.rules.empty()) << c.what;
  }
}

}  // namespace
}  // namespace zuviz::roundtrip
