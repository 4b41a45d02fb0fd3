/*
 * Checks the lookups for the chip's interrupt vectors, peripheral registers and register bit
 * fields, and the text made for modifier values and peripheral writes. Vector, register and field
 * lookups return a pointer that is null when nothing matches, while the slot number and the texts
 * are optionals. The tests chain these calls: a register found by address is what the field lookup
 * and the write description take. Expected names and texts are literals, so a change of wording in
 * the tables or the descriptions has to be made here as well.
 */
#include "vq/dsp56k/onchip.hpp"

#include <gtest/gtest.h>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {
namespace {

TEST(DspOnChip, VectorSlotsAndHostCommands) {
  // One entry can serve several addresses: 0x00 and 0x01 both give RESET, so the table size is not
  // the number of addresses that find a vector.
  ASSERT_EQ(dsp_interrupt_vectors().size(), 19u);
  const struct {
    std::uint32_t address;
    const char* name;
  } slots[] = {{0x00, "RESET"},          {0x01, "RESET"},           {0x0C, "SSI_RX"},
               {0x23, "HOST_TX"},        {0x24, "HOST_CMD_DEFAULT"}, {0x25, "HOST_CMD_DEFAULT"},
               {0x3F, "HOST_CMD_DEFAULT"}, {0x40, nullptr},          {0xFFFFFFFF, nullptr}};
  // A null name in a row means that the lookup must find nothing. The ASSERT in the other branch
  // guards the dereference after it.
  for (const auto& s : slots) {
    const DspVector* v = dsp_interrupt_vector(s.address);
    if (s.name == nullptr) {
      EXPECT_EQ(v, nullptr) << s.address;
    } else {
      ASSERT_NE(v, nullptr) << s.address;
      EXPECT_EQ(v->name, s.name) << s.address;
    }
  }
  EXPECT_EQ(dsp_interrupt_vector(0x1E)->description, "Non-Maskable Interrupt");
  // Two addresses make one slot, counted from 0x24: 0x27 gives (0x27 - 0x24) / 2 = 1 and 0x3F
  // gives 27 / 2 = 13. Slot 0 is a real answer, so callers must test for nullopt and not for zero.
  EXPECT_EQ(host_command_slot(0x24), 0u);
  EXPECT_EQ(host_command_slot(0x27), 1u);
  EXPECT_EQ(host_command_slot(0x3F), 13u);
  EXPECT_EQ(host_command_slot(0x23), std::nullopt);
  EXPECT_EQ(host_command_slot(0x40), std::nullopt);
}

TEST(DspOnChip, RegistersByAddressAndPeripheralAddress) {
  const DspPeripheralRegister* hd = peripheral_register_at(kSpaceX, 0xFFEB);
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->read_name, "HRX");
  EXPECT_EQ(hd->write_name, "HTX");
  // The short peripheral number is the address less 0xFFC0: 0xFFEB - 0xFFC0 = 0x2B = 43.
  EXPECT_EQ(hd->pp, 43);
  EXPECT_EQ(hd->kind, 0x18);
  // No register is found in the gaps between registers, at 0xFFDF just below 0xFFE0, or at
  // 0x10000, which is past 16 bits.
  for (std::uint32_t a : {0xFFE6u, 0xFFE7u, 0xFFEAu, 0xFFF5u, 0xFFFDu, 0xFFDFu, 0x10000u}) {
    EXPECT_EQ(peripheral_register_at(kSpaceX, a), nullptr) << a;
  }
  // X space has a register at this same address, so a null here shows that the lookup takes the
  // space into account.
  EXPECT_EQ(peripheral_register_at(kSpaceY, 0xFFE0), nullptr);
  EXPECT_EQ(peripheral_register_at(kSpaceP, 0xFFE0), nullptr);
  EXPECT_EQ(peripheral_register_at_pp(kSpaceX, 40)->name, "HCR");
  EXPECT_EQ(peripheral_register_at_pp(kSpaceX, 63)->name, "IPR");
  // 31 and 64 stand for 0xFFDF and 0x10000, the two outer addresses of the loop above, so both
  // lookups agree at the edges.
  EXPECT_EQ(peripheral_register_at_pp(kSpaceX, 31), nullptr);
  EXPECT_EQ(peripheral_register_at_pp(kSpaceX, 64), nullptr);
  EXPECT_EQ(peripheral_register_at_pp(kSpaceY, 40), nullptr);
  // The five addresses where reading and writing reach different registers.
  std::size_t split = 0;
  for (const DspPeripheralRegister& r : dsp_peripheral_registers()) {
    // pp and address are separate fields of an entry; this keeps them in step when an entry is
    // added or changed.
    EXPECT_EQ(r.pp, r.address - 0xFFC0) << r.name;
    if (r.read_name || r.write_name) ++split;
  }
  EXPECT_EQ(split, 5u);
  EXPECT_EQ(peripheral_register_at(kSpaceX, 0xFFF3)->read_name, "SRX");
  EXPECT_EQ(peripheral_register_at(kSpaceX, 0xFFEE)->write_description, "SSI Time Slot Register");
}

TEST(DspOnChip, FieldsCoverTheirBitRanges) {
  // The pointer is dereferenced at once, so these tests need the registers at 0xFFEC, 0xFFE9 and
  // 0xFFE4 to exist.
  const DspPeripheralRegister& cra = *peripheral_register_at(kSpaceX, 0xFFEC);
  const DspPeripheralRegister& hsr = *peripheral_register_at(kSpaceX, 0xFFE9);
  // Bits 8, 10 and 12 all give the same field, since a lookup matches anywhere in a field's range;
  // bit 13 already belongs to the next one.
  EXPECT_EQ(register_field_for_bit(cra, 10)->name, "dc");
  EXPECT_EQ(register_field_for_bit(cra, 8)->name, "dc");
  EXPECT_EQ(register_field_for_bit(cra, 12)->name, "dc");
  EXPECT_EQ(register_field_for_bit(cra, 13)->name, "wl");
  EXPECT_EQ(register_field_for_bit(cra, 0)->name, "pm");
  EXPECT_EQ(register_field_for_bit(cra, 16), nullptr);
  // Bit 5 is a hole between used bits, so null can also come back for a bit inside the register.
  EXPECT_EQ(register_field_for_bit(hsr, 5), nullptr);
  EXPECT_EQ(register_field_for_bit(hsr, 7)->name, "dma");
  EXPECT_TRUE(register_field_for_bit(hsr, 7)->read_only);
  EXPECT_EQ(register_field_for_bit(hsr, 0)->values.size(), 2u);
  EXPECT_EQ(register_field_for_bit(*peripheral_register_at(kSpaceX, 0xFFE4), 0), nullptr);
}

TEST(DspOnChip, ModifierValues) {
  // The first argument is the number of the M register and the modulus is the value plus one:
  // 0x00FF gives 256 and 0x7FFF gives 32768. Zero is a case apart and means bit-reversed
  // addressing, not modulo 1.
  EXPECT_EQ(describe_modifier_value(1, 0x00FF), "M1 - modulo 256 circular buffer");
  EXPECT_EQ(describe_modifier_value(0, 0x0000), "M0 - bit-reversed addressing (FFT)");
  EXPECT_EQ(describe_modifier_value(7, 0x7FFF), "M7 - modulo 32768 circular buffer");
  EXPECT_EQ(describe_modifier_value(2, 0x8000), "M2 - undefined AGU modifier ($8000)");
  EXPECT_EQ(describe_modifier_value(2, 0xFFFE), "M2 - undefined AGU modifier ($FFFE)");
  // 0xFFFF selects linear addressing, the ordinary case, and gets no text.
  EXPECT_EQ(describe_modifier_value(3, 0xFFFF), std::nullopt);
  EXPECT_EQ(describe_modifier_value(3, 0x12FFFF), std::nullopt);  // only 16 bits count
}

TEST(DspOnChip, PeripheralWrites) {
  const struct {
    std::uint32_t address;
    // Bits are decoded by register. For IPR a two-bit level field holds the IPL plus one, with 0
    // for disabled: 0x1400 sets bits 10 and 12, so Host and SSI have field value 1 and print IPL
    // 0. In 0x000C, bit 2 alone doesn't list IRQA, as its level bits 0 and 1 are clear. For CRA,
    // 0x4100 has 1 in bits 8 to 12, which gives 2 words per frame.
    std::uint32_t value;
    // The whole string must match, so the order of the listed parts is fixed too. Null means that
    // the register exists but a write to it gets no description.
    const char* text;
  } cases[] = {
      {0xFFE8, 0xA0, "HCR - Host Control Register (mask $A0)"},
      {0xFFE8, 0x0B, "HCR - Host Control Register (enable RX interrupts - HRIE, enable TX interrupts - HTIE, HF2=1)"},
      {0xFFE8, 0x00, "HCR - Host Control Register (all host interrupts disabled)"},
      {0xFFE8, 0x14, "HCR - Host Control Register (enable Host Command interrupts - HCIE, HF3=1)"},
      {0xFFFF, 0x0007, "IPR - Interrupt Priority Register (IRQA=IPL 2 edge)"},
      {0xFFFF, 0x000C, "IPR - Interrupt Priority Register (IRQB=IPL 0)"},
      {0xFFFF, 0x0000, "IPR - Interrupt Priority Register (all interrupts disabled)"},
      {0xFFFF, 0xFC3F, "IPR - Interrupt Priority Register (SSI=IPL 2, Host=IPL 2, SCI=IPL 2, IRQA=IPL 2 edge, IRQB=IPL 2 edge)"},
      {0xFFFF, 0x1400, "IPR - Interrupt Priority Register (SSI=IPL 0, Host=IPL 0)"},
      {0xFFE1, 0x200, "PCC - Port C Control Register (enable serial pins: )"},
      {0xFFE1, 0x000, "PCC - Port C Control Register (all pins configured as GPIO)"},
      {0xFFE1, 0x1F8, "PCC - Port C Control Register (enable all SSI pins: SC0-SC2, SCK, SRD, STD)"},
      {0xFFE1, 0x3FF, "PCC - Port C Control Register (enable all SCI and SSI serial pins)"},
      {0xFFE1, 0x1F0, "PCC - Port C Control Register (enable SSI pins: STD, SRD, SCK, SC2, SC1)"},
      {0xFFE1, 0x3F0, "PCC - Port C Control Register (enable serial pins: SC1, SC2, SCK, SRD, STD)"},
      {0xFFE1, 0x007, "PCC - Port C Control Register (enable all SCI serial pins: RXD, TXD, SCLK)"},
      {0xFFE1, 0x101, "PCC - Port C Control Register (enable serial pins: RXD, STD)"},
      {0xFFEC, 0x0000, "CRA - SSI Control Register A (8-bit words)"},
      {0xFFEC, 0x4100, "CRA - SSI Control Register A (16-bit words, 2 words/frame stereo)"},
      {0xFFEC, 0xE303, "CRA - SSI Control Register A (24-bit words, 4 words/frame, prescaler /8, clock div 8)"},
      {0xFFED, 0x0000, "CRB - SSI Control Register B (disabled)"},
      {0xFFED, 0xF323, "CRB - SSI Control Register B (enable TX, enable RX, TX interrupts, RX interrupts, sync, "
                       "bit frame sync, internal clock, OF1=1, OF0=1)"},
      {0xFFED, 0x0880, "CRB - SSI Control Register B (network mode, word frame sync)"},
      {0xFFFE, 0x0000, "BCR - Bus Control Register (0 wait states for P, X, Y external bus)"},
      {0xFFFE, 0x8C41, "BCR - Bus Control Register (wait states: P=1, X=2, Y=3, BGW=4 WS)"},
      {0xFFE0, 0x01, "PBC - Port B Control Register (configure Port B as Host Interface)"},
      {0xFFE0, 0x02, "PBC - Port B Control Register (configure Port B as GPIO)"},
      {0xFFE2, 0x0000, "PBDDR - Port B Data Direction Register (all pins input)"},
      {0xFFE2, 0x1FFFF, "PBDDR - Port B Data Direction Register (all pins output)"},
      {0xFFE2, 0x00F0, "PBDDR - Port B Data Direction Register (mask $00F0)"},
      {0xFFE3, 0x0000, "PCDDR - Port C Data Direction Register (all pins input)"},
      {0xFFE3, 0x0008, "PCDDR - Port C Data Direction Register (PC3/SC0 output, pins 0-2 input)"},
      {0xFFE3, 0x0103, "PCDDR - Port C Data Direction Register (outputs: PC0, PC1, PC8, rest input)"},
      {0xFFE9, 0x0003, nullptr},
      {0xFFEB, 0x0003, nullptr},
  };
  for (const auto& c : cases) {
    const DspPeripheralRegister* r = peripheral_register_at(kSpaceX, c.address);
    // Ends the test if an address has no register, because the next call dereferences the pointer.
    // A wrong text only fails its own row.
    ASSERT_NE(r, nullptr) << c.address;
    const auto text = describe_peripheral_write(*r, c.value);
    if (c.text == nullptr) {
      EXPECT_EQ(text, std::nullopt) << r->name;
    } else {
      EXPECT_EQ(text, c.text) << r->name << " " << c.value;
    }
  }
}

}  // namespace
}  // namespace vq::dsp56k
