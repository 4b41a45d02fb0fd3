// The vector and peripheral-register tables of the DSP56001 as the Falcon
// wires it: the SSI port carries the audio crossbar, the host interface
// talks to the 68030.
#include <array>

#include "vq/dsp56k/onchip.hpp"

namespace vq::dsp56k {

namespace {

// The position in the array is the address divided by two: HOST_TX at $22 has index 17.
// dsp_interrupt_vector indexes by that rule without comparing addresses, so a row may not be left
// out or moved. The host command row must stay last, because that function takes the back element
// for slots from $24 up.
constexpr std::array<DspVector, 19> kVectors = {{
    {"RESET", "Hardware RESET vector", 0x00},
    {"STACK_ERROR", "Hardware stack overflow / underflow exception", 0x02},
    {"TRACE", "Trace / single-step exception", 0x04},
    {"SWI", "Software interrupt exception (SWI instruction)", 0x06},
    {"IRQA", "External interrupt A (host / MFP signal)", 0x08},
    {"IRQB", "External interrupt B", 0x0A},
    {"SSI_RX", "SSI Receive Data (audio in from Falcon crossbar / CODEC)", 0x0C},
    {"SSI_RX_EX", "SSI Receive Data with Exception (overrun / frame error)", 0x0E},
    {"SSI_TX", "SSI Transmit Data (audio out to Falcon crossbar / CODEC)", 0x10},
    {"SSI_TX_EX", "SSI Transmit Data with Exception (underrun)", 0x12},
    {"SCI_RX", "SCI Receive Data", 0x14},
    {"SCI_RX_EX", "SCI Receive Data with Exception", 0x16},
    {"SCI_TX", "SCI Transmit Data", 0x18},
    {"SCI_IDLE", "SCI Idle Line detected", 0x1A},
    {"SCI_TIMER", "SCI Timer interrupt", 0x1C},
    {"NMI", "Non-Maskable Interrupt", 0x1E},
    {"HOST_RX", "Host Receive Data (data available from 68030 host)", 0x20},
    {"HOST_TX", "Host Transmit Data (ready to send data to 68030 host)", 0x22},
    {"HOST_CMD_DEFAULT", "Host Command default vector (unspecified command)", 0x24},
}};

// Value meanings, one row per raw value of a one-bit field. The tables stand before the field rows
// because those name them in their initialisers.
constexpr std::array<DspFieldValue, 2> kPbcHc = {{
    {0, "Port B configured as general-purpose I/O"},
    {1, "Port B configured as Host Interface (HI)"},
}};
constexpr std::array<DspFieldValue, 2> kHsrHrdf = {{
    {0, "receive data register empty"},
    {1, "receive data register full (data ready from host)"},
}};
// The polarity is the reverse of the receive side: here 1 means empty, so the DSP may write the
// next word.
constexpr std::array<DspFieldValue, 2> kHsrHtde = {{
    {0, "transmit data register full"},
    {1, "transmit data register empty (ready for DSP data)"},
}};
constexpr std::array<DspFieldValue, 2> kHsrHcp = {{
    {0, "no host command pending"},
    {1, "host command pending execution"},
}};
// Belongs to bit 7 of HSR, apart from the other status bits.
constexpr std::array<DspFieldValue, 2> kHsrDma = {{
    {0, "host DMA not active"},
    {1, "host DMA transfer in progress"},
}};

// Both constants fill the third place of a field row. The flag there asks "read only?", so true is
// the restrictive value.
constexpr bool kRead = true;    // read only
constexpr bool kRw = false;     // read/write

// A field row gives the short name, description, read-only flag, first bit and width. The last two
// places hold the name and rows of a value table, and both stay empty for a field that has none.
constexpr std::array<DspRegisterField, 1> kPbcFields = {{
    {"hc", "Host Interface Enable (0=GPIO, 1=Host Interface)", kRw, 0, 1, "PbcHc", kPbcHc},
}};
// Bits 0 to 4 in the same order as the phrases in describe_hcr, so a change of bit numbers has to
// be made in both.
constexpr std::array<DspRegisterField, 5> kHcrFields = {{
    {"hrie", "Host Receive Interrupt Enable", kRw, 0, 1, {}, {}},
    {"htie", "Host Transmit Interrupt Enable", kRw, 1, 1, {}, {}},
    {"hcie", "Host Command Interrupt Enable", kRw, 2, 1, {}, {}},
    {"hf2", "Host Flag 2 (output flag to host)", kRw, 3, 1, {}, {}},
    {"hf3", "Host Flag 3 (output flag to host)", kRw, 4, 1, {}, {}},
}};
// Bits 5 and 6 have no row, so register_field_for_bit returns null for them. The fields are all
// read only.
constexpr std::array<DspRegisterField, 6> kHsrFields = {{
    {"hrdf", "Host Receive Data Full", kRead, 0, 1, "HsrHrdf", kHsrHrdf},
    {"htde", "Host Transmit Data Empty", kRead, 1, 1, "HsrHtde", kHsrHtde},
    {"hcp", "Host Command Pending", kRead, 2, 1, "HsrHcp", kHsrHcp},
    {"hf0", "Host Flag 0 (input flag from host)", kRead, 3, 1, {}, {}},
    {"hf1", "Host Flag 1 (input flag from host)", kRead, 4, 1, {}, {}},
    {"dma", "Host DMA active status", kRead, 7, 1, "HsrDma", kHsrDma},
}};
// The four fields fill 16 bits without a gap (8 + 5 + 2 + 1). The divider fields hold their number
// minus one, so the 5-bit dc runs from 0 to 31 for 1 to 32 words.
constexpr std::array<DspRegisterField, 4> kCraFields = {{
    {"pm", "Prescale Modulus Select (clock divisor 1..256)", kRw, 0, 8, {}, {}},
    {"dc", "Frame Rate Divider Control (1..32 words per frame)", kRw, 8, 5, {}, {}},
    {"wl", "Word Length Select (8, 12, 16, or 24 bits)", kRw, 13, 2, {}, {}},
    {"psr", "Prescaler Range (0=divide by 1, 1=divide by 8)", kRw, 15, 1, {}, {}},
}};
// Fifteen rows cover 16 bits, because fsl takes bits 7 and 8. describe_crb tests these positions
// with its own literal numbers and must agree with them.
constexpr std::array<DspRegisterField, 15> kCrbFields = {{
    {"of0", "Serial Output Flag 0", kRw, 0, 1, {}, {}},
    {"of1", "Serial Output Flag 1", kRw, 1, 1, {}, {}},
    {"scd0", "Serial Control 0 Direction (0=input, 1=output)", kRw, 2, 1, {}, {}},
    {"scd1", "Serial Control 1 Direction (0=input, 1=output)", kRw, 3, 1, {}, {}},
    {"scd2", "Serial Control 2 Direction (0=input, 1=output)", kRw, 4, 1, {}, {}},
    {"sckd", "Clock Source Direction (0=external, 1=internal)", kRw, 5, 1, {}, {}},
    {"shfd", "Shift Direction (0=MSB first, 1=LSB first)", kRw, 6, 1, {}, {}},
    {"fsl", "Frame Sync Length", kRw, 7, 2, {}, {}},
    {"syn", "Sync/Async Control (0=asynchronous, 1=synchronous)", kRw, 9, 1, {}, {}},
    {"gck", "Gated Clock Control (0=continuous, 1=gated)", kRw, 10, 1, {}, {}},
    {"mod", "SSI Mode Select (0=normal, 1=network)", kRw, 11, 1, {}, {}},
    {"te", "Transmit Enable", kRw, 12, 1, {}, {}},
    {"re", "Receive Enable", kRw, 13, 1, {}, {}},
    {"tie", "Transmit Interrupt Enable", kRw, 14, 1, {}, {}},
    {"rie", "Receive Interrupt Enable", kRw, 15, 1, {}, {}},
}};
// These bits describe what a read of $FFEE returns; a write to that address goes to TSR instead,
// which has no fields here.
constexpr std::array<DspRegisterField, 8> kSsisrFields = {{
    {"if0", "Serial Input Flag 0", kRead, 0, 1, {}, {}},
    {"if1", "Serial Input Flag 1", kRead, 1, 1, {}, {}},
    {"tfs", "Transmit Frame Sync Flag", kRead, 2, 1, {}, {}},
    {"rfs", "Receive Frame Sync Flag", kRead, 3, 1, {}, {}},
    {"tue", "Transmitter Underrun Error", kRead, 4, 1, {}, {}},
    {"roe", "Receiver Overrun Error", kRead, 5, 1, {}, {}},
    {"tde", "Transmit Data Register Empty", kRead, 6, 1, {}, {}},
    {"rdf", "Receive Data Register Full", kRead, 7, 1, {}, {}},
}};
// One row for each of bits 0 to 7; higher bits find no field.
constexpr std::array<DspRegisterField, 8> kSsrFields = {{
    {"trdy", "Transmitter Ready", kRead, 0, 1, {}, {}},
    {"raf", "Receiver Active Flag", kRead, 1, 1, {}, {}},
    {"rdrf", "Receive Data Register Full", kRead, 2, 1, {}, {}},
    {"idle", "Idle Line Flag", kRead, 3, 1, {}, {}},
    {"or", "Overrun Error", kRead, 4, 1, {}, {}},
    {"pe", "Parity Error", kRead, 5, 1, {}, {}},
    {"fe", "Framing Error", kRead, 6, 1, {}, {}},
    {"r8", "Received Bit 8", kRead, 7, 1, {}, {}},
}};
// Three neighbouring 5-bit counts use bits 0 to 14. Bit 15 has no row; describe_bcr reports it by
// itself.
constexpr std::array<DspRegisterField, 3> kBcrFields = {{
    {"baw", "Program Space Wait States (0..31 wait states)", kRw, 0, 5, {}, {}},
    {"bxw", "X Data Space Wait States (0..31 wait states)", kRw, 5, 5, {}, {}},
    {"byw", "Y Data Space Wait States (0..31 wait states)", kRw, 10, 5, {}, {}},
}};
// The levels are two bits wide and the modes one, so IRQB starts at bit 3. Bits 6 to 9 have no
// row.
constexpr std::array<DspRegisterField, 7> kIprFields = {{
    {"ial", "IRQA Interrupt Priority Level (0=disabled, 1..3=level)", kRw, 0, 2, {}, {}},
    {"iam", "IRQA Mode (0=level-sensitive, 1=negative-edge triggered)", kRw, 2, 1, {}, {}},
    {"ibl", "IRQB Interrupt Priority Level (0=disabled, 1..3=level)", kRw, 3, 2, {}, {}},
    {"ibm", "IRQB Mode (0=level-sensitive, 1=negative-edge triggered)", kRw, 5, 1, {}, {}},
    {"hpl", "Host Interface Interrupt Priority Level (0=disabled, 1..3=level)", kRw, 10, 2, {}, {}},
    {"ssl", "SSI Interrupt Priority Level (0=disabled, 1..3=level)", kRw, 12, 2, {}, {}},
    {"scl", "SCI Interrupt Priority Level (0=disabled, 1..3=level)", kRw, 14, 2, {}, {}},
}};

// Stands for "no separate read or write name", which is not the same as a name that is an empty
// string.
constexpr std::optional<std::string_view> kNone;

// Builds the entry of a register known by one name for reading and writing, leaving the four
// direction-specific places empty.
constexpr DspPeripheralRegister plain(std::string_view name, std::string_view description,
                                      std::span<const DspRegisterField> fields, std::uint32_t address,
                                      std::uint8_t kind) {
  // The offset is the address minus $FFC0, so $FFE0 becomes $20. It is the pp number that
  // peripheral_register_at_pp adds back, and addresses must lie in $FFC0 to $FFFF for that to
  // hold.
  return {name, description, fields, kNone, kNone, kNone, kNone, address,
          static_cast<std::uint8_t>(address - 0xFFC0u), kind};
}

// Builds the entry of an address that reaches one register when read and another when written. The
// arguments run read name, read description, write name, write description.
constexpr DspPeripheralRegister split(std::string_view name, std::string_view description, std::string_view rn,
                                      std::string_view rd, std::string_view wn, std::string_view wd,
                                      std::uint32_t address, std::uint8_t kind) {
  // The field list is left empty, so a bit lookup on such an entry finds nothing.
  return {name, description, {}, rn, rd, wn, wd, address, static_cast<std::uint8_t>(address - 0xFFC0u), kind};
}

// Rows ascend by address and no address occurs twice; peripheral_register_at takes the first
// match, so a duplicate would hide the later row. SSISR/TSR is written out in full because it
// needs both a field list and separate names, which neither helper offers; its offset $2E is $FFEE
// minus $FFC0 and must be kept in step by hand. The first member is also the key that
// describe_peripheral_write compares.
constexpr std::array<DspPeripheralRegister, 20> kRegisters = {{
    plain("PBC", "Port B Control Register (Host Interface enable)", kPbcFields, 0xFFE0, 0x10),
    plain("PCC", "Port C Control Register (SSI/SCI serial pin enable)", {}, 0xFFE1, 0x10),
    plain("PBDDR", "Port B Data Direction Register (0=in, 1=out)", {}, 0xFFE2, 0x10),
    plain("PCDDR", "Port C Data Direction Register (0=in, 1=out)", {}, 0xFFE3, 0x10),
    plain("PBD", "Port B GPIO Data Register", {}, 0xFFE4, 0x10),
    plain("PCD", "Port C GPIO Data Register", {}, 0xFFE5, 0x10),
    plain("HCR", "Host Control Register", kHcrFields, 0xFFE8, 0x08),
    plain("HSR", "Host Status Register", kHsrFields, 0xFFE9, 0x08),
    split("HRX/HTX", "Host Data Register (HRX read, HTX write)", "HRX",
          "Host Receive Data Register (read data from host)", "HTX", "Host Transmit Data Register (write data to host)",
          0xFFEB, 0x18),
    plain("CRA", "SSI Control Register A (clock dividers, word length)", kCraFields, 0xFFEC, 0x10),
    plain("CRB", "SSI Control Register B (enable, interrupts, pin modes)", kCrbFields, 0xFFED, 0x10),
    {"SSISR/TSR", "SSI Status / Time Slot Register", kSsisrFields, "SSISR", "SSI Status Register", "TSR",
     "SSI Time Slot Register", 0xFFEE, 0x2E, 0x10},
    split("RX/TX", "SSI Serial Data Register (Falcon audio crossbar DMA / CODEC)", "RX",
          "SSI Receive Data Register (Falcon crossbar audio input)", "TX",
          "SSI Transmit Data Register (Falcon crossbar audio output)", 0xFFEF, 0x18),
    plain("SCR", "SCI Control Register", {}, 0xFFF0, 0x10),
    plain("SSR", "SCI Status Register", kSsrFields, 0xFFF1, 0x08),
    plain("SCCR", "SCI Clock Control Register", {}, 0xFFF2, 0x10),
    split("STXP", "SCI Transmit Data with Parity / Receive Data", "SRX", "SCI Receive Data Register", "STXP",
          "SCI Transmit Data with Parity Register", 0xFFF3, 0x08),
    split("SRX/STX", "SCI Transmit / Receive Data Register", "SRX", "SCI Receive Data Register", "STX",
          "SCI Transmit Data Register", 0xFFF4, 0x08),
    plain("BCR", "Bus Control Register (external memory wait states)", kBcrFields, 0xFFFE, 0x10),
    plain("IPR", "Interrupt Priority Register", kIprFields, 0xFFFF, 0x10),
}};

}  // namespace

// The span views the constant array without copying it, so pointers taken from it stay valid for
// the whole run.
std::span<const DspVector> dsp_interrupt_vectors() { return kVectors; }

// Also a view of static storage, which lets peripheral_register_at return the address of an
// element.
std::span<const DspPeripheralRegister> dsp_peripheral_registers() { return kRegisters; }

}  // namespace vq::dsp56k
