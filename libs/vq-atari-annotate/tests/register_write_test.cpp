/*
 * Encodes 68000 instructions by hand, decodes them, and checks the text or value that the
 * annotator derives for a write to an Atari hardware register. The table-driven tests go through
 * write_text, which looks up the records at the register address, picks the access address out of
 * the operands and asks for a description. The later tests call the lower-level functions
 * directly, to control record order, mismatched records and exact byte offsets.
 */
#include "vq/annotate/register_write.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "code_words.hpp"
#include "vq/hw/registers.hpp"

namespace vq::annotate {
namespace {

using namespace testing;
using hw::MachineFilter;

// The description of one instruction's write into the register at
// `reg` (every record there), for an access at the instruction's absolute
// destination that reaches the register's first element.
std::optional<std::string> write_text(std::initializer_list<std::uint16_t> words, std::uint32_t reg,
                                      MachineFilter filter = MachineFilter::Any) {
  const auto insn = decode_words({words}).front();
  const auto records = hw::collect_hw_registers_at(reg);
  // The last matching operand wins, and access stays 0 when no operand is absolute. A case must
  // therefore not use an absolute long source, because operand 0 would then replace the
  // destination address.
  std::uint32_t access = 0;
  if (const auto* a = insn.operands[1].get<m68k::AbsShort>()) access = a->addr;
  if (const auto* a = insn.operands[1].get<m68k::AbsLong>()) access = a->addr;
  if (const auto* a = insn.operands[0].get<m68k::AbsLong>()) access = a->addr;  // one-operand forms
  const auto* imm = insn.operands[0].get<m68k::Immediate>();
  // The flag tells an immediate 0 from no immediate at all, since both pass the value 0. CLR and
  // SF come in with the flag false and still yield a zero, which has to come from the instruction
  // itself.
  return describe_register_write(records, insn, imm != nullptr, imm != nullptr ? imm->value : 0,
                                 hw::fold_io_address(access), reg, filter);
}

// The words member does not own its numbers. Brace-initialising a local array of cases keeps them
// alive as long as that array, but a WriteCase built in a function and returned would point at
// dead storage.
struct WriteCase {
  const char* what;
  std::initializer_list<std::uint16_t> words;
  std::uint32_t reg;
  const char* text;  // null: none
};

void expect_write_texts(std::span<const WriteCase> cases) {
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    expect_text(write_text(c.words, c.reg), c.text);
  }
}

TEST(RegisterWrite, ValuesWrittenIntoRegisters) {
  // The timer C rates come from 2457600 Hz / 64 = 38400, divided by the data byte: 192 gives 200
  // Hz, 0 counts as 256 and gives 150 Hz, and 7 gives 5485.71, shown with a tilde because it is
  // not whole. A word write is big-endian, so $1234 at $FA22 puts $34 (52) into $FA23 and gives
  // about 738.5 Hz, while the same word at $FA23 puts $12 (18) there and gives about 2133.3 Hz.
  const WriteCase cases[] = {
      {"MOVE.B #192 to timer C data", {0x13FC, 192, 0xFFFF, 0xFA23}, 0xFFFFFA23,
       "timer_c countdown to 200 Hz (assuming /64 prescaler)"},
      {"MOVE.B #0 counts as 256", {0x13FC, 0, 0xFFFF, 0xFA23}, 0xFFFFFA23,
       "timer_c countdown to 150 Hz (assuming /64 prescaler)"},
      {"MOVE.B #7 gives no whole rate", {0x13FC, 7, 0xFFFF, 0xFA23}, 0xFFFFFA23,
       "timer_c countdown to ~5485.7 Hz (assuming /64 prescaler)"},
      {"MOVE.W #$1234 to the even byte before timer C", {0x33FC, 0x1234, 0xFFFF, 0xFA22}, 0xFFFFFA23,
       "timer_c countdown to ~738.5 Hz (assuming /64 prescaler)"},
      {"MOVE.B #1 to timer A data", {0x13FC, 1, 0xFFFF, 0xFA1F}, 0xFFFFFA1F, "timer_a countdown reload"},
      {"MOVE.B #$05 to timer A control", {0x13FC, 0x05, 0xFFFF, 0xFA19}, 0xFFFFFA19,
       "mfp_tacr.mode = delay / 64, reset = normal"},
      {"a mode without a name", {0x13FC, 0x09, 0xFFFF, 0xFA19}, 0xFFFFFA19, "mfp_tacr.mode = #$9, reset = normal"},
      {"MOVE.L #$FC0000 into a handler vector", {0x21FC, 0x00FC, 0x0000, 0x0070}, 0x70, "vbl.handler = $00FC0000"},
      {"MOVE.L into a pointer variable", {0x21FC, 0x1234, 0x5678, 0x0400}, 0x400, "etv_timer.pointer = $12345678"},
      {"MOVE.L into a counter", {0x21FC, 0, 5, 0x04BA}, 0x4BA, "_hz_200.value = #$5"},
      {"CLR.W a palette entry", {0x4279, 0xFFFF, 0x8240}, 0xFFFF8240, "palette.value = #$0"},
      {"CLR.L spans two palette entries", {0x42B9, 0xFFFF, 0x8240}, 0xFFFF8240, nullptr},
      {"MOVE.B D0 writes no known value", {0x13C0, 0xFFFF, 0xFA23}, 0xFFFFFA23, nullptr},
      {"SNE writes no known value", {0x56F9, 0xFFFF, 0xFA19}, 0xFFFFFA19, nullptr},
      {"SF writes zero", {0x51F9, 0xFFFF, 0xFA19}, 0xFFFFFA19, "mfp_tacr.mode = stopped, reset = normal"},
      {"MOVE.W #$1234 at timer C gives it the high byte", {0x33FC, 0x1234, 0xFFFF, 0xFA23}, 0xFFFFFA23,
       "timer_c countdown to ~2133.3 Hz (assuming /64 prescaler)"},
      {"MOVE.W #imm starting after the register", {0x33FC, 0x1234, 0xFFFF, 0xFA24}, 0xFFFFFA23, nullptr},
      // Bit 1 of the sync mode selects 50 Hz, bit 0 the external sync.
      {"syncmode #0: 60 Hz", {0x13FC, 0, 0xFFFF, 0x820A}, 0xFFFF820A, "syncmode.source = internal, rate = 60 Hz"},
      {"syncmode #2: 50 Hz", {0x13FC, 2, 0xFFFF, 0x820A}, 0xFFFF820A, "syncmode.source = internal, rate = 50 Hz"},
      {"syncmode #1: external sync", {0x13FC, 1, 0xFFFF, 0x820A}, 0xFFFF820A, "syncmode.source = external, rate = 60 Hz"},
      {"syncmode #3", {0x13FC, 3, 0xFFFF, 0x820A}, 0xFFFF820A, "syncmode.source = external, rate = 50 Hz"},
  };
  // Rows with null text cover a value that is unknown (a data register, or a condition code behind
  // SNE), an access that starts past the register, and a long clear that covers more than the
  // two-byte palette entry.
  expect_write_texts(cases);
}

TEST(RegisterWrite, BitOperations) {
  // Single-bit instructions name a bit number, while the logical ones carry a mask. ORI #$21 has
  // bits 0 and 5 set and lists them lowest first; ANDI clears the zero bits of its mask, so $FE
  // names bit 0 and $FF names nothing. For a word access at $FA06 the low byte belongs to $FA07:
  // $0100 leaves that byte zero and gives no text, whereas $0001 reaches bit 0.
  const WriteCase cases[] = {
      {"BSET #5 on interrupt enable A", {0x08F9, 5, 0xFFFF, 0xFA07}, 0xFFFFFA07, "set mfp_iera.timer_a"},
      {"BCLR #5", {0x08B9, 5, 0xFFFF, 0xFA07}, 0xFFFFFA07, "clear mfp_iera.timer_a"},
      {"BCHG #5", {0x0879, 5, 0xFFFF, 0xFA07}, 0xFFFFFA07, "toggle mfp_iera.timer_a"},
      {"BTST #5", {0x0839, 5, 0xFFFF, 0xFA07}, 0xFFFFFA07, "test mfp_iera.timer_a"},
      {"BTST #9 names no bit of a byte", {0x0839, 9, 0xFFFF, 0xFA07}, 0xFFFFFA07, nullptr},
      {"BSET #12", {0x08F9, 12, 0xFFFF, 0xFA07}, 0xFFFFFA07, nullptr},
      // The Falcon's record comes first in the look-up's order.
      {"ANDI.B #$FE names both machines' bit 0", {0x0239, 0xFE, 0xFFFF, 0xFA15}, 0xFFFFFA15,
       "clear mfp_imrb.centronics_busy/gpip0"},
      {"ANDI.B #$FF keeps every bit", {0x0239, 0xFF, 0xFFFF, 0xFA15}, 0xFFFFFA15, nullptr},
      {"ORI.B #$21", {0x0039, 0x21, 0xFFFF, 0xFA07}, 0xFFFFFA07, "set mfp_iera.timer_b, set mfp_iera.timer_a"},
      {"EORI.B #$80", {0x0A39, 0x80, 0xFFFF, 0xFA07}, 0xFFFFFA07, "toggle mfp_iera.sound/gpip7"},
      {"ORI.W #$0100 reaches the byte register's odd address", {0x0079, 0x0100, 0xFFFF, 0xFA06}, 0xFFFFFA07, nullptr},
      {"ORI.W #$0001 from the even byte before it", {0x0079, 0x0001, 0xFFFF, 0xFA06}, 0xFFFFFA07,
       "set mfp_iera.timer_b"},
      {"CMPI is no bit operation", {0x0C39, 0x20, 0xFFFF, 0xFA07}, 0xFFFFFA07, nullptr},
  };
  expect_write_texts(cases);
}

TEST(RegisterWrite, FieldsFollowTheMachineFilter) {
  // DMA sound control: replay bits on the STE and Falcon, record bits on the
  // Falcon only, no documented layout on the TT.
  const std::initializer_list<std::uint16_t> move = {0x13FC, 0x11, 0xFFFF, 0x8901};
  const auto any = write_text(move, 0xFFFF8901, MachineFilter::Any);
  ASSERT_TRUE(any.has_value());
  EXPECT_NE(any->find("record_enable = enabled"), std::string::npos) << *any;
  const auto ste = write_text(move, 0xFFFF8901, MachineFilter::Ste);
  ASSERT_TRUE(ste.has_value());
  EXPECT_EQ(ste->find("record_enable"), std::string::npos) << *ste;
  EXPECT_TRUE(ste->starts_with("snd_ctrl.replay_enable = enabled, replay_loop = ")) << *ste;
  EXPECT_FALSE(write_text(move, 0xFFFF8901, MachineFilter::Tt).has_value());
}

TEST(RegisterWrite, FieldNamesFollowTheRecordOrder) {
  auto imrb = hw::collect_hw_registers_at(0xFFFFFA15);
  // The swap below indexes both records, so the count has to be asserted first.
  ASSERT_EQ(imrb.size(), 2u);
  std::swap(imrb[0], imrb[1]);  // the ST's record first
  // Mask 0x01 is the same bit that the ANDI #$FE case clears, and here the two names come out in
  // the opposite order. The joined name follows the order of the records passed in and is not
  // sorted.
  EXPECT_EQ(describe_bit_operation(imrb, 0x01, "clear", MachineFilter::Any, true), "clear mfp_imrb.gpip0/centronics_busy");
}

TEST(RegisterWrite, RecordsOfDifferentRegistersHaveNoCommonText) {
  const auto switches = hw::collect_hw_registers_at(0xFFFF9200);  // the Falcon's and the TT's
  ASSERT_EQ(switches.size(), 2u);
  // Sharing an address is not enough to share a description. When the records stand for different
  // registers the result is empty, instead of text that fits one machine and misleads on the
  // other.
  EXPECT_FALSE(describe_register_value(switches, 0, MachineFilter::Any).has_value());
  EXPECT_FALSE(describe_bit_operation(switches, 1, "set", MachineFilter::Any, true).has_value());
}

TEST(RegisterWrite, WrittenValueOnItsOwn) {
  // Both reg and access use the same 16-bit spelling, so their difference is the byte offset into
  // the write. For the long $11223344 at $FA18 and a one-byte register at $FA1A the offset is 2,
  // which selects $33.
  struct Case {
    const char* what;
    std::initializer_list<std::uint16_t> words;
    bool source_immediate;
    std::uint32_t value;
    std::uint32_t reg;
    std::uint8_t reg_size;
    std::uint32_t access;
    // Empty means that no value can be stated, which differs from a known 0 as in the SF and CLR
    // rows. The MOVE.B D0 row passes a stray 7 with source_immediate false, to show that the 7 is
    // not taken as the written value.
    std::optional<std::uint32_t> written;
  };
  // ST is all ones and SF zero; a long write gives a byte register at its
  // third byte the value's second-lowest byte.
  const Case cases[] = {
      {"ST $FA19.w", {0x50F8, 0xFA19}, false, 0, 0xFA19, 1, 0xFA19, 0xFFu},
      {"SF $FA19.w", {0x51F8, 0xFA19}, false, 0, 0xFA19, 1, 0xFA19, 0u},
      {"SEQ $FA19.w: the condition codes decide", {0x57F8, 0xFA19}, false, 0, 0xFA19, 1, 0xFA19, std::nullopt},
      {"CLR.B $FA19.w", {0x4238, 0xFA19}, false, 0, 0xFA19, 1, 0xFA19, 0u},
      {"MOVE.L #$11223344,$FA18.w at its third byte", {0x21FC, 0x1122, 0x3344, 0xFA18}, true, 0x11223344, 0xFA1A,
       1, 0xFA18, 0x33u},
      {"MOVE.L #$11223344,$400.w whole", {0x21FC, 0x1122, 0x3344, 0x0400}, true, 0x11223344, 0x400, 4, 0x400,
       0x11223344u},
      {"MOVE.B D0,$FA19.w: no value known", {0x11C0, 0xFA19}, false, 7, 0xFA19, 1, 0xFA19, std::nullopt},
      {"MOVE.B #7,$FA18.w misses the register at $FA19", {0x11FC, 7, 0xFA18}, true, 7, 0xFA19, 1, 0xFA18,
       std::nullopt},
      {"ORI.B #1,$FA19.w changes, does not write, a value", {0x0038, 1, 0xFA19}, true, 1, 0xFA19, 1, 0xFA19,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto insn = decode_words({c.words}).front();
    // A mistyped encoding that decodes as data could also produce no value, and a row expecting
    // none would then pass for the wrong reason.
    ASSERT_FALSE(insn.is_data()) << c.what;
    EXPECT_EQ(written_register_value(insn, c.source_immediate, c.value, c.reg, c.reg_size, c.access), c.written)
        << c.what;
  }
}

}  // namespace
}  // namespace vq::annotate
