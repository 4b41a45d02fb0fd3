// binutils on the ELF objects the conversions write: readelf reads every
// header and table without a complaint, and objdump disassembles the text
// with its relocations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler::testing {

inline std::string tool_output(const std::string& command) {
  const auto out = vq::testing::shell_output("(" + command + " 2>&1)");
  EXPECT_TRUE(out) << command;
  return out ? std::string(out->begin(), out->end()) : std::string();
}

// The readelf and objdump listings of `elf`, once both have read it cleanly.
struct ElfListings {
  std::string readelf;
  std::string objdump;
};

inline ElfListings binutils_listings(const std::vector<std::uint8_t>& elf) {
  ElfListings out;
  vq::testing::ScratchFolder dir;
  EXPECT_TRUE(dir.ok());
  const auto path = (dir / "converted.o").string();
  EXPECT_TRUE(vq::testing::write_file(path, elf));
  out.readelf = tool_output("m68k-linux-gnu-readelf -a -W " + vq::testing::shell_quote(path));
  out.objdump = tool_output("m68k-linux-gnu-objdump -dr " + vq::testing::shell_quote(path));
  for (const std::string* text : {&out.readelf, &out.objdump}) {
    EXPECT_EQ(text->find("Warning"), std::string::npos) << *text;
    EXPECT_EQ(text->find("rror"), std::string::npos) << *text;
  }
  EXPECT_NE(out.readelf.find("Machine:                           MC68000"), std::string::npos) << out.readelf;
  return out;
}

}  // namespace vq::assembler::testing
