// The 16 MiB bus memory and the one-word decode summaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vq/m68k/decode_word.hpp"
#include "vq/m68k/model.hpp"
#include "vq/m68k/simple_bus.hpp"

namespace vq::m68k {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the view into a vector so that the tests can compare whole contents. A refused read is
// reported here and comes back empty, which keeps the caller from touching a view that does not
// exist.
Bytes read(const SimpleBus& bus, std::uint32_t address, std::size_t length) {
  const auto view = bus.bytes(address, length);
  EXPECT_TRUE(view) << std::hex << address << " + " << length;
  return view ? Bytes(view->begin(), view->end()) : Bytes{};
}

TEST(SimpleBus, StartsAsSixteenMebibytesOfZeros) {
  const SimpleBus bus;
  EXPECT_EQ(read(bus, 0x000000, 1), Bytes{0});
  EXPECT_EQ(read(bus, 0xFFFFFF, 1), Bytes{0});
  // Reading the whole memory from address 0 ends exactly at the limit and is still allowed.
  EXPECT_EQ(read(bus, 0, SimpleBus::kSize).size(), SimpleBus::kSize);
}

TEST(SimpleBus, LoadsUpToTheLastByteAndNoFurther) {
  SimpleBus bus;
  // 0xFFFFFC + 4 is 0x1000000, the exclusive end, so this is the highest place four bytes fit. The
  // read that follows starts one byte lower, and its leading 0 shows that the load did not begin
  // too early.
  ASSERT_TRUE(bus.load(0xFFFFFC, Bytes{1, 2, 3, 4}));
  EXPECT_EQ(read(bus, 0xFFFFFB, 5), (Bytes{0, 1, 2, 3, 4}));
  ASSERT_TRUE(bus.load(0x1000000, Bytes{}));  // nothing, ending at the end

  // One address higher the end is 0x1000001, a single byte too far, and the whole load is refused
  // rather than cut short.
  const auto refused = bus.load(0xFFFFFD, Bytes{9, 9, 9, 9});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, M68kErrorKind::BusLoadOverflow);
  EXPECT_EQ(refused.error().message(), "SimpleBus::load: address 0xfffffd + 4 bytes overflows 0x1000000");
  EXPECT_EQ(read(bus, 0xFFFFFC, 4), (Bytes{1, 2, 3, 4}));  // a refused load writes nothing

  // An address near the top of 32 bits must not wrap round to a small end.
  const auto wrapped = bus.load(0xFFFFFFFF, Bytes{7});
  // In 32 bits 0xFFFFFFFF + 1 is 0, which would pass a check against the end and put the 7 at
  // address 0; the last read of this test looks there.
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "SimpleBus::load: address 0xffffffff + 1 bytes overflows 0x1000000");
  EXPECT_EQ(read(bus, 0, 1), Bytes{0});
}

TEST(SimpleBus, RefusesReadsPastTheEnd) {
  const SimpleBus bus;
  // The end itself is a valid address as long as no byte is asked for.
  EXPECT_EQ(read(bus, 0x1000000, 0), Bytes{});
  // The first two rows pass the end by one byte. 0xFFFFFFFF + 1 would wrap in 32 bits, and 0x10
  // plus the largest size_t would wrap to 0xF even in the wider type.
  const struct {
    std::uint32_t address;
    std::size_t length;
  } cases[] = {
      {0xFFFFFF, 2},
      {0x1000000, 1},
      {0xFFFFFFFF, 1},
      {0, SimpleBus::kSize + 1},
      {0x10, static_cast<std::size_t>(-1)},  // the end would wrap
  };
  for (const auto& c : cases) {
    const auto view = bus.bytes(c.address, c.length);
    // ASSERT, because error() may be asked only of a view that failed.
    ASSERT_FALSE(view) << std::hex << c.address << " + " << c.length;
    EXPECT_EQ(view.error().kind, M68kErrorKind::BusRangeOutOfBounds);
  }
  EXPECT_EQ(bus.bytes(0xFFFFFF, 2).error().message(),
            "SimpleBus::bytes: address 0xffffff + 2 bytes lies beyond 0x1000000");
}

// Fields of a summary, least significant byte first.
struct Summary {
  // In the cases below size_code is 1 for a .w form and 2 for a .l form, and 255 fills an operand
  // place the instruction does not have.
  std::uint8_t size_kind, size_code, status, first, second;
  MnemonicClass cls;
};

// Each field is widened before its shift: a plain uint8_t would be promoted to int, where a shift
// by 32 or 40 is undefined. For RTS the bytes from the lowest up are 02, 00, 00, FF, FF and then
// the class.
std::uint64_t pack(const Summary& s) {
  return std::uint64_t{s.size_kind} | std::uint64_t{s.size_code} << 8 | std::uint64_t{s.status} << 16 |
         std::uint64_t{s.first} << 24 | std::uint64_t{s.second} << 32 |
         std::uint64_t{static_cast<std::uint8_t>(s.cls)} << 40;
}

TEST(DecodeWord, PacksTheMainFactsOfOneOpcodeWord) {
  using C = MnemonicClass;
  // Just the opcode word is given, so extension words count as zero, which is why the absolute
  // address in the MOVE.L row is $0. The model and the FPU kind decide whether a word is legal.
  const struct {
    const char* text;
    std::uint16_t opcode;
    CpuModel model;
    FpuKind fpu;
    Summary expected;
  } cases[] = {
      {"rts", 0x4E75, CpuModel::M68000, FpuKind::None, {2, 0, 0, 255, 255, C::Rts}},
      {"move.w #0,d0: the immediate reads as zeros", 0x303C, CpuModel::M68000, FpuKind::None,
       {0, 1, 0, Operand::kImmediate, Operand::kDataReg, C::Move}},
      {"move.l $0.l,(a1)", 0x22B9, CpuModel::M68000, FpuKind::None,
       {0, 2, 0, Operand::kAbsLong, Operand::kAddrInd, C::Move}},
      {"movec is no 68000 instruction", 0x4E7B, CpuModel::M68000, FpuKind::None,
       {2, 0, 1, Operand::kRawWord, 255, C::Illegal}},
      {"an F-line word without a floating-point unit", 0xF200, CpuModel::M68030, FpuKind::None,
       {2, 0, 1, Operand::kRawWord, 255, C::Illegal}},
      {"extb.l d0 on the 68020", 0x49C0, CpuModel::M68020, FpuKind::None,
       {0, 2, 0, Operand::kDataReg, 255, C::Ext}},
      {"move.l accext01,d3 reads 32", 0xAB83, CpuModel::ColdFire, FpuKind::None,
       {0, 2, 0, 32, Operand::kDataReg, C::MoveAcc}},
      {"move.l d3,accext23 reads 33", 0xAF03, CpuModel::ColdFire, FpuKind::None,
       {0, 2, 0, Operand::kDataReg, 33, C::MoveAcc}},
      {"mac.w d1l,a1l: register halves read 31", 0xA241, CpuModel::ColdFire, FpuKind::None,
       {0, 1, 0, 31, 31, C::Mac}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_word_with(c.opcode, c.model, c.fpu), pack(c.expected)) << c.text;
  }
  // The short call stands for the 68000 without a floating-point unit. A summary fills six bytes,
  // so the top 16 bits stay zero.
  EXPECT_EQ(decode_word(0x4E75), decode_word_with(0x4E75, CpuModel::M68000, FpuKind::None));
  EXPECT_EQ(decode_word(0x4E75) >> 48, 0u);
}

}  // namespace
}  // namespace vq::m68k
