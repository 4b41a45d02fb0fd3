#include "crt/abi_profiles.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "main/cli_definition.hpp"

namespace zuviz {
namespace {

// The command line refuses no name that has no model: every value that
// `--c-abi` accepts must yield one, and only those.
TEST(AbiProfiles, EveryCAbiValueHasAModel) {
  const cli::Command command = cli::build_cli_command(cli::Command(std::string(cli::kCommandName)));
  const cli::OptionDecl* decl = command.find("c_abi");
  ASSERT_NE(decl, nullptr);
  ASSERT_NE(decl->values, nullptr);
  EXPECT_EQ(decl->values->values.size(), 18U);
  std::set<std::string> seen;
  for (const cli::PossibleValue& v : decl->values->values) {
    const auto profile = parse_abi_profile(v.name);
    ASSERT_TRUE(profile.has_value()) << v.name;
    EXPECT_FALSE(profile->name.empty()) << v.name;
    // A model that passes arguments on the stack says how wide its slots are.
    EXPECT_TRUE(profile->int_bytes == 2 || profile->int_bytes == 4) << v.name;
    EXPECT_TRUE(profile->stack_alignment.has_value()) << v.name;
    seen.insert(std::string(v.name));
  }
  EXPECT_EQ(seen.size(), 18U);
}

TEST(AbiProfiles, OtherTextsHaveNoModel) {
  for (const char* text : {"", "purec", "PUREC-REGISTER", "purec-register ", " vbcc32-stack", "stos-trap ABI",
                           "Pure C 16-bit int", "gcc-mint64-stack"}) {
    EXPECT_FALSE(parse_abi_profile(text).has_value()) << '"' << text << '"';
  }
}

TEST(AbiProfiles, ModelsOfTheCompilers) {
  struct Case {
    const char* option;
    const char* display;
    std::uint8_t int_bytes;
    std::uint8_t scalar_registers;
    std::uint8_t pointer_registers;
    bool pure_c_results;
  };
  const Case cases[] = {
      {"purec-register", "Pure C 16-bit int", 2, 3, 2, true},
      {"purec-stack", "Pure C 16-bit int", 2, 0, 0, false},
      {"ahcc-register", "AHCC 16-bit int", 2, 3, 2, true},
      {"lattice32-register", "Lattice C ABI", 4, 2, 2, false},
      {"lattice16-stack", "Lattice C ABI", 2, 0, 0, false},
      {"sozobon32-stack", "Sozobon C stack ABI", 4, 0, 0, false},
      {"megamax16-stack", "Megamax/Laser C 16-bit stack ABI", 2, 0, 0, false},
      {"mwc16-stack", "Mark Williams C 16-bit stack ABI", 2, 0, 0, false},
      {"alcyon16-stack", "Alcyon C 16-bit stack ABI", 2, 0, 0, false},
      {"gcc-mint16-stack", "GCC MiNT stack ABI", 2, 0, 0, false},
      {"gcc-mint32-stack", "GCC MiNT stack ABI", 4, 0, 0, false},
      {"vbcc32-stack", "VBCC stack ABI", 4, 0, 0, false},
      // The STOS annotation recognises this model by its name and reads
      // two data and one address register from it.
      {"stos-trap", "stos-trap ABI", 4, 2, 1, false},
  };
  for (const Case& c : cases) {
    const auto p = parse_abi_profile(c.option);
    ASSERT_TRUE(p.has_value()) << c.option;
    EXPECT_EQ(p->name, c.display) << c.option;
    EXPECT_EQ(p->int_bytes, c.int_bytes) << c.option;
    EXPECT_EQ(p->scalar_registers, c.scalar_registers) << c.option;
    EXPECT_EQ(p->pointer_registers, c.pointer_registers) << c.option;
    EXPECT_EQ(p->pure_c_results, c.pure_c_results) << c.option;
  }
}

// Two names of one compiler family that differ in the integer width are two
// models, even where they share a display text.
TEST(AbiProfiles, WidthVariantsAreDistinctModels) {
  EXPECT_NE(parse_abi_profile("gcc-mint16-stack"), parse_abi_profile("gcc-mint32-stack"));
  EXPECT_NE(parse_abi_profile("lattice16-register"), parse_abi_profile("lattice32-register"));
  EXPECT_NE(parse_abi_profile("purec-register"), parse_abi_profile("purec-stack"));
  EXPECT_EQ(parse_abi_profile("vbcc16-stack"), parse_abi_profile("vbcc16-stack"));
}

}  // namespace
}  // namespace zuviz
