/*
 * Looks up vectors and peripheral registers of the DSP in the tables behind dsp_interrupt_vectors
 * and dsp_peripheral_registers, and puts values written to them into words. A caller first finds a
 * register by address or by pp offset, then hands that entry with the written value to
 * describe_peripheral_write, which picks a describer by the entry's name. Lookups return pointers
 * into the tables, and null or an empty optional means there is nothing to say. The describers
 * share no state; they cut bit fields out of the value and join the resulting phrases.
 */
#include <fmt/format.h>

#include <array>
#include <vector>

#include "vq/dsp56k/instruction.hpp"
#include "vq/dsp56k/onchip.hpp"

namespace vq::dsp56k {

namespace {

constexpr std::uint32_t kHostCommandFirst = 0x24;
constexpr std::uint32_t kVectorEnd = 0x40;
constexpr std::uint32_t kPeripheralBase = 0xFFC0;

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Shifts the field down to bit 0 and masks it to `width` bits. The width must stay below 32, since
// the mask is built by shifting a 32-bit one.
std::uint32_t field(std::uint32_t value, unsigned first, unsigned width) { return (value >> first) & ((1u << width) - 1u); }

bool bit_set(std::uint32_t value, unsigned n) { return ((value >> n) & 1u) != 0; }

std::string describe_bcr(std::uint32_t v) {
  if (v == 0) return "BCR - Bus Control Register (0 wait states for P, X, Y external bus)";
  // Three 5-bit counts lie side by side from bit 0: $0421 gives P=1, X=1, Y=1.
  return fmt::format("BCR - Bus Control Register (wait states: P={}, X={}, Y={}{})", field(v, 0, 5), field(v, 5, 5),
                     field(v, 10, 5), bit_set(v, 15) ? ", BGW=4 WS" : "");
}

std::string describe_hcr(std::uint32_t v) {
  if (v == 0) return "HCR - Host Control Register (all host interrupts disabled)";
  static constexpr std::array<std::string_view, 5> kBits = {
      "enable RX interrupts - HRIE", "enable TX interrupts - HTIE", "enable Host Command interrupts - HCIE", "HF2=1",
      "HF3=1"};
  std::vector<std::string> items;
  for (unsigned b = 0; b < kBits.size(); ++b) {
    if (bit_set(v, b)) items.emplace_back(kBits[b]);
  }
  // Reached when the value is not zero but has none of bits 0 to 4 set; $20 is shown as a raw
  // mask.
  if (items.empty()) return fmt::format("HCR - Host Control Register (mask ${:02X})", v);
  return fmt::format("HCR - Host Control Register ({})", joined(items));
}

std::string describe_ipr(std::uint32_t v) {
  // A field of 0 means disabled and is skipped by the callers below, so f - 1 cannot wrap. A field
  // of 3 gives "IPL 2".
  auto level = [](std::uint32_t f) { return fmt::format("IPL {}", f - 1); };
  std::vector<std::string> items;
  if (const auto f = field(v, 12, 2)) items.push_back("SSI=" + level(f));
  if (const auto f = field(v, 10, 2)) items.push_back("Host=" + level(f));
  if (const auto f = field(v, 14, 2)) items.push_back("SCI=" + level(f));
  // The edge bit is mentioned only for an enabled interrupt: $0007 gives "IRQA=IPL 2 edge", while
  // $0004 alone counts as disabled.
  if (const auto f = field(v, 0, 2)) items.push_back("IRQA=" + level(f) + (bit_set(v, 2) ? " edge" : ""));
  if (const auto f = field(v, 3, 2)) items.push_back("IRQB=" + level(f) + (bit_set(v, 5) ? " edge" : ""));
  if (items.empty()) return "IPR - Interrupt Priority Register (all interrupts disabled)";
  return fmt::format("IPR - Interrupt Priority Register ({})", joined(items));
}

std::string describe_pcc(std::uint32_t v) {
  const std::uint32_t pins = v & 0x1FFu;
  if (v == 0) return "PCC - Port C Control Register (all pins configured as GPIO)";
  // The whole-group cases come before the pin list so that common setups get one phrase. They
  // compare the low nine bits, whereas the tests against `v` need the exact value.
  if (pins == 0x1F8) return "PCC - Port C Control Register (enable all SSI pins: SC0-SC2, SCK, SRD, STD)";
  if (pins == 0x1FF) return "PCC - Port C Control Register (enable all SCI and SSI serial pins)";
  if (v == 0x1F0) return "PCC - Port C Control Register (enable SSI pins: STD, SRD, SCK, SC2, SC1)";
  if (pins == 0x007) return "PCC - Port C Control Register (enable all SCI serial pins: RXD, TXD, SCLK)";
  static constexpr std::array<std::string_view, 9> kPins = {"RXD", "TXD", "SCLK", "SC0", "SC1",
                                                            "SC2", "SCK", "SRD",  "STD"};
  std::vector<std::string> items;
  for (unsigned b = 0; b < kPins.size(); ++b) {
    if (bit_set(v, b)) items.emplace_back(kPins[b]);
  }
  return fmt::format("PCC - Port C Control Register (enable serial pins: {})", joined(items));
}

std::string describe_crb(std::uint32_t v) {
  std::vector<std::string> items;
  auto add = [&](unsigned b, const char* text) {
    if (bit_set(v, b)) items.emplace_back(text);
  };
  // The order of these calls is the order of the phrases in the text: enables and interrupts
  // first, not ascending bit numbers.
  add(12, "enable TX");
  add(13, "enable RX");
  add(14, "TX interrupts");
  add(15, "RX interrupts");
  add(11, "network mode");
  add(10, "gated clock");
  add(9, "sync");
  // A two-bit field in bits 7 and 8; the values 0 and 3 add no phrase.
  if (field(v, 7, 2) == 1) items.emplace_back("word frame sync");
  if (field(v, 7, 2) == 2) items.emplace_back("bit frame sync");
  add(6, "LSB first");
  add(5, "internal clock");
  add(4, "SC2 output");
  add(3, "SC1 output");
  add(2, "SC0 output");
  add(1, "OF1=1");
  add(0, "OF0=1");
  if (items.empty()) return "CRB - SSI Control Register B (disabled)";
  return fmt::format("CRB - SSI Control Register B ({})", joined(items));
}

std::string describe_cra(std::uint32_t v) {
  static constexpr std::array<std::string_view, 4> kLengths = {"8-bit words", "12-bit words", "16-bit words",
                                                               "24-bit words"};
  std::vector<std::string> items;
  // The word length is put in for each value, even 0 ("8-bit words"), so the list is never empty
  // here.
  items.emplace_back(kLengths[field(v, 13, 2)]);
  // The register holds the word count minus one, and 0 is left out. $4100 has length 2 and dc 1,
  // giving "16-bit words, 2 words/frame stereo".
  if (const auto dc = field(v, 8, 5)) items.push_back(dc == 1 ? "2 words/frame stereo" : fmt::format("{} words/frame", dc + 1));
  if (bit_set(v, 15)) items.emplace_back("prescaler /8");
  if (const auto pm = field(v, 0, 8)) items.push_back(fmt::format("clock div {}", (pm + 1) * 2));
  return fmt::format("CRA - SSI Control Register A ({})", joined(items));
}

std::string describe_pbddr(std::uint32_t v) {
  if (v == 0) return "PBDDR - Port B Data Direction Register (all pins input)";
  if ((v & 0xFFFFu) == 0xFFFFu) return "PBDDR - Port B Data Direction Register (all pins output)";
  return fmt::format("PBDDR - Port B Data Direction Register (mask ${:04X})", v);
}

std::string describe_pcddr(std::uint32_t v) {
  if (v == 0) return "PCDDR - Port C Data Direction Register (all pins input)";
  if (v == 8) return "PCDDR - Port C Data Direction Register (PC3/SC0 output, pins 0-2 input)";
  std::vector<std::string> items;
  for (unsigned b = 0; b < 9; ++b) {
    if (bit_set(v, b)) items.push_back(fmt::format("PC{}", b));
  }
  return fmt::format("PCDDR - Port C Data Direction Register (outputs: {}, rest input)", joined(items));
}

}  // namespace

const DspVector* dsp_interrupt_vector(std::uint32_t address) {
  // A vector takes two words, so clearing bit 0 maps its second word to the same entry: $0D
  // becomes slot $0C, index 6. Slots from $24 up share the last entry, whatever the host command.
  // The returned pointer refers to the static table, not to the local span.
  if (address >= kVectorEnd) return nullptr;
  const std::uint32_t slot = address & ~1u;
  const auto vectors = dsp_interrupt_vectors();
  if (slot >= kHostCommandFirst) return &vectors.back();
  return &vectors[slot / 2];
}

std::optional<std::uint32_t> host_command_slot(std::uint32_t address) {
  // Numbers the host command vectors from 0: $24 and $25 give 0, $3F gives 13.
  if (address < kHostCommandFirst || address >= kVectorEnd) return std::nullopt;
  return (address - kHostCommandFirst) / 2;
}

const DspPeripheralRegister* peripheral_register_at(std::uint8_t space, std::uint32_t address) {
  // The table describes X memory only, so the same address in another space finds nothing.
  // Unlisted X addresses also give null.
  if (space != kSpaceX) return nullptr;
  for (const DspPeripheralRegister& r : dsp_peripheral_registers()) {
    if (r.address == address) return &r;
  }
  return nullptr;
}

const DspPeripheralRegister* peripheral_register_at_pp(std::uint8_t space, std::uint32_t pp) {
  // Offsets below 32 would fall under $FFE0, where the table has no entry. 44 ($2C) leads to
  // $FFEC, which is CRA.
  if (pp < 32 || pp > 63) return nullptr;
  return peripheral_register_at(space, kPeripheralBase + pp);
}

const DspRegisterField* register_field_for_bit(const DspPeripheralRegister& reg, unsigned bit) {
  for (const DspRegisterField& f : reg.fields) {
    // The end is exclusive: a field at bit 7 with width 2 covers bits 7 and 8. A bit that no field
    // claims gives null.
    const unsigned end = std::min(unsigned{f.first_bit} + f.width, 255u);
    if (bit >= f.first_bit && bit < end) return &f;
  }
  return nullptr;
}

std::optional<std::string> describe_modifier_value(unsigned n, std::uint32_t value) {
  // The modifier is 16 bits wide, so higher bits are dropped first. $001F then reads as modulo 32,
  // as the register holds the size minus one; $FFFF, ordinary linear addressing, falls through and
  // gets no remark.
  const std::uint32_t v = value & 0xFFFFu;
  if (v == 0) return fmt::format("M{} - bit-reversed addressing (FFT)", n);
  if (v <= 0x7FFF) return fmt::format("M{} - modulo {} circular buffer", n, v + 1);
  if (v <= 0xFFFE) return fmt::format("M{} - undefined AGU modifier (${:04X})", n, v);
  return std::nullopt;
}

std::optional<std::string> describe_peripheral_write(const DspPeripheralRegister& reg, std::uint32_t value) {
  // The names must match those in the register table letter for letter. A register without a
  // branch here, such as HSR, returns an empty optional.
  const std::string_view name = reg.name;
  if (name == "BCR") return describe_bcr(value);
  if (name == "HCR") return describe_hcr(value);
  if (name == "PBC") {
    return bit_set(value, 0) ? "PBC - Port B Control Register (configure Port B as Host Interface)"
                             : "PBC - Port B Control Register (configure Port B as GPIO)";
  }
  if (name == "IPR") return describe_ipr(value);
  if (name == "PCC") return describe_pcc(value);
  if (name == "CRB") return describe_crb(value);
  if (name == "CRA") return describe_cra(value);
  if (name == "PBDDR") return describe_pbddr(value);
  if (name == "PCDDR") return describe_pcddr(value);
  return std::nullopt;
}

}  // namespace vq::dsp56k
