/*
 * Checks how an instruction's access maps onto register elements, and how a written value maps
 * onto a register's bytes. The naming tests decode real 68000 machine code and use records from
 * the register table or built by hand, so they depend on the decoder and the table as well. The
 * projection test passes sizes, values and addresses directly.
 */
#include "vq/hw/elements.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/m68k/decode.hpp"

namespace vq::hw {
namespace {

// Takes raw big-endian instruction words: 31 C0 82 46 is MOVE.W D0 to the short address 0x8246,
// which sign-extends to 0xFFFF8246.
m68k::DecodedInstruction decode(const std::vector<std::uint8_t>& bytes) {
  return m68k::decode_instruction(bytes, 0x1000, m68k::CpuModel::M68000, m68k::FpuKind::None);
}

// Returns a reference into the shared table, and throws on an unknown name so that a misspelt case
// fails instead of testing nothing.
const HwRegister& record_named(std::string_view name) {
  for (const HwRegister& r : hw_register_table()) {
    if (r.name == name) return r;
  }
  throw std::runtime_error("no such record");
}

TEST(RegisterElements, NamesTheElementsAnAccessTouches) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* record;
    std::uint32_t access;
    const char* text;  // null: no element
    std::uint8_t offset;
    std::uint32_t start;
  };
  // Palette elements are 2 bytes from 0xFFFF8240, so 0xFFFF8246 is element 3 and a long there also
  // takes element 4. The MOVEM stores 8 registers of 4 bytes, 32 bytes or 16 elements. An access
  // that begins before the record is named from the first byte inside it, with offset 0; one that
  // runs past the end is cut at the last element.
  const Case cases[] = {
      {"MOVE.W D0 to palette 3", {0x31, 0xC0, 0x82, 0x46}, "palette", 0xFFFF8246, "palette[3]", 0, 0xFFFF8246},
      {"MOVE.L D0 to palette 3", {0x21, 0xC0, 0x82, 0x46}, "palette", 0xFFFF8246, "palette[3..4]", 0, 0xFFFF8246},
      {"MOVE.B D0 into palette 3", {0x11, 0xC0, 0x82, 0x47}, "palette", 0xFFFF8247, "palette[3]+1", 1, 0xFFFF8246},
      {"MOVEM.L D0-D7 over the palette", {0x48, 0xF8, 0x00, 0xFF, 0x82, 0x40}, "palette", 0xFFFF8240,
       "palette[0..15]", 0, 0xFFFF8240},
      {"MOVE.L D0 ending in palette 0", {0x21, 0xC0, 0x82, 0x3E}, "palette", 0xFFFF823E, "palette[0]", 0,
       0xFFFF8240},
      {"MOVE.W D0 reaching the first byte of the palette", {0x31, 0xC0, 0x82, 0x3F}, "palette", 0xFFFF823F,
       "palette[0]", 0, 0xFFFF8240},
      {"MOVE.L D0 running past the last element", {0x21, 0xC0, 0x82, 0x5E}, "palette", 0xFFFF825E, "palette[15]", 0,
       0xFFFF825E},
      {"MOVE.W D0 after the palette", {0x31, 0xC0, 0x82, 0x60}, "palette", 0xFFFF8260, nullptr, 0, 0},
      {"MOVE.L D0 over a one-byte register", {0x21, 0xC0, 0x82, 0x60}, "shiftmode", 0xFFFF8260, "shiftmode", 0,
       0xFFFF8260},
      {"MOVE.B D0 into the low byte of a long", {0x11, 0xC0, 0x04, 0xBD}, "_hz_200", 0x4BD, "_hz_200+3", 3, 0x4BA},
      {"MOVE.L D0 into a Falcon palette entry", {0x21, 0xC0, 0x9B, 0xFE}, "videl_palette", 0xFFFF9BFE,
       "videl_palette[255]+2", 2, 0xFFFF9BFC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = register_element_name(record_named(c.record), c.access, decode(c.bytes));
    if (c.text == nullptr) {
      EXPECT_FALSE(got.has_value());
    } else {
      // The start is that of the first element touched, not of the access: a byte written to
      // 0xFFFF8247 has offset 1 and start 0xFFFF8246.
      EXPECT_EQ(got, (RegisterElement{c.text, c.offset, c.start}));
    }
  }
}

TEST(RegisterElements, EmptyRecordsHaveNoElements) {
  const auto move_w = decode({0x31, 0xC0, 0x82, 0x40});
  // A count of zero and a stride of zero both describe a record without any bytes, even though the
  // access begins exactly at its address.
  for (const auto& [count, stride] : {std::pair<std::uint16_t, std::uint8_t>{0, 2}, {4, 0}}) {
    const HwRegister r{.name = "empty", .address = 0xFFFF8240, .count = count, .size = 2, .stride = stride};
    EXPECT_FALSE(register_element_name(r, 0xFFFF8240, move_w).has_value()) << count << "x" << int{stride};
  }
}

TEST(RegisterElements, ProjectsWrittenBytesIntoTheRegister) {
  struct Case {
    const char* what;
    bool unsized;
    std::uint8_t size_code;
    std::uint32_t value, access, reg;
    std::uint8_t reg_size;
    std::optional<ProjectedBytes> expected;
  };
  constexpr std::uint8_t kB = m68k::InstructionSize::kByte;
  constexpr std::uint8_t kW = m68k::InstructionSize::kWord;
  constexpr std::uint8_t kL = m68k::InstructionSize::kLong;
  // Each result is a mask of the register bits written, then their value, in big-endian byte
  // order. The word 0x1234 at 0xFFFFFA22 puts 0x12 there and 0x34 in the next byte, so the
  // register at 0xFFFFFA23 gets 0x34. A byte at 0x4BC is the third of the long at 0x4BA, hence
  // mask 0xFF00. No overlap, no usable size or an access past the top of memory gives no result.
  const Case cases[] = {
      {"word onto the byte register after it", false, kW, 0x1234, 0xFFFFFA22, 0xFFFFFA23, 1, ProjectedBytes{0xFF, 0x34}},
      {"word onto the byte register at it", false, kW, 0x1234, 0xFFFFFA23, 0xFFFFFA23, 1, ProjectedBytes{0xFF, 0x12}},
      {"long over a word register", false, kL, 0x11223344, 0xFFFF8240, 0xFFFF8242, 2,
       ProjectedBytes{0xFFFF, 0x3344}},
      {"byte into the middle of a long", false, kB, 0xAB, 0x4BC, 0x4BA, 4, ProjectedBytes{0xFF00, 0xAB00}},
      {"long onto a long", false, kL, 0xDEADBEEF, 0x400, 0x400, 4, ProjectedBytes{0xFFFFFFFF, 0xDEADBEEF}},
      {"no overlap", false, kW, 0x1234, 0xFFFFFA24, 0xFFFFFA23, 1, std::nullopt},
      {"unsized", true, kB, 0x1, 0xFFFFFA23, 0xFFFFFA23, 1, std::nullopt},
      {"no integer size", false, 3, 0x1, 0xFFFFFA23, 0xFFFFFA23, 1, std::nullopt},
      {"access past the top of memory", false, kW, 0x1234, 0xFFFFFFFF, 0xFFFFFFFF, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(project_value_bytes(c.unsized, c.size_code, c.value, c.access, c.reg, c.reg_size), c.expected);
  }
}

}  // namespace
}  // namespace vq::hw
