#include "hd6301/hd6301.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/dis_options.hpp"

namespace zuviz {
namespace {

using vq::hd63xx::Hd63Instruction;
using vq::hd63xx::Hd63Mnemonic;
using vq::hd63xx::Hd63Mode;

struct VectorSlot {
  std::uint32_t address;
  std::string_view name;
};
constexpr std::array<VectorSlot, 9> kVectorSlots{{
    {0xFFEE, "VEC_TRAP"},
    {0xFFF0, "VEC_SCI"},
    {0xFFF2, "VEC_TIMER_OVF"},
    {0xFFF4, "VEC_TIMER_OC"},
    {0xFFF6, "VEC_TIMER_IC"},
    {0xFFF8, "VEC_IRQ1"},
    {0xFFFA, "VEC_SWI"},
    {0xFFFC, "VEC_NMI"},
    {0xFFFE, "VEC_RESET"},
}};
constexpr std::uint32_t kVectorArea = 0xFFEE;
// The IKBD ROM's command table: 48 handler words, dispatched by the
// LDX #$F930 / JMP 0,X pair the ROM is recognised by.
constexpr std::uint32_t kCommandTable = 0xF930;
constexpr std::uint32_t kCommandTableEnd = 0xF990;
constexpr std::uint32_t kRomEntry = 0xF00B;

// Addresses are linear: origin + offset, which passes $FFFF for an image
// that wraps (and never wraps back onto the image's own start). Only what
// is shown is taken modulo $10000.
struct Image {
  std::span<const std::uint8_t> bytes;
  std::uint64_t origin;
  std::uint64_t end;

  bool inside(std::uint64_t a) const { return a >= origin && a < end; }
  std::span<const std::uint8_t> from(std::uint64_t a) const {
    return bytes.subspan(static_cast<std::size_t>(a - origin));
  }
  std::optional<std::uint8_t> byte(std::uint64_t a) const {
    if (!inside(a)) return std::nullopt;
    return bytes[static_cast<std::size_t>(a - origin)];
  }
  std::optional<std::uint16_t> word(std::uint64_t a) const {
    const auto hi = byte(a);
    const auto lo = byte(a + 1);
    if (!hi || !lo) return std::nullopt;
    return static_cast<std::uint16_t>(*hi << 8 | *lo);
  }
  bool bytes_are(std::uint64_t a, std::initializer_list<std::uint8_t> want) const {
    for (const std::uint8_t w : want) {
      if (byte(a++) != w) return false;
    }
    return true;
  }
};

std::uint16_t shown(std::uint64_t a) { return static_cast<std::uint16_t>(a & 0xFFFF); }

bool is_ikbd_rom(const Image& img) {
  if (img.origin != 0xF000 || img.end - img.origin != 4096) return false;
  const auto reset = img.word(0xFFFE);
  if (!reset || *reset < 0xF000) return false;
  for (const std::uint32_t slot : {0xFFF0u, 0xFFF2u, 0xFFF4u, 0xFFF6u, 0xFFF8u, 0xFFFAu, 0xFFFCu}) {
    const auto high = img.byte(slot);
    if (!high || *high < 0xF0) return false;
  }
  if (!decode_hd6301_instruction(img.from(*reset), *reset)) return false;
  return img.bytes_are(0xF8FE, {0xCE, 0xF9, 0x30}) && img.bytes_are(0xF914, {0x6E, 0x00});
}

bool labels_extended_operand(Hd63Mnemonic m) {
  using enum Hd63Mnemonic;
  return m == JSR || m == JMP || m == CPX || m == LDX || m == STX || m == LDS || m == STS;
}

bool ends_walk(Hd63Mnemonic m) {
  using enum Hd63Mnemonic;
  return m == BRA || m == JMP || m == RTS || m == RTI;
}

struct Analysis {
  bool vectors = false;
  bool table = false;
  std::map<std::uint64_t, std::string> names;
  std::map<std::uint64_t, std::uint16_t> table_words;
  std::map<std::uint64_t, Hd63Instruction> instructions;
};

Analysis analyse(const Image& img) {
  Analysis an;
  std::set<std::uint64_t> labelled;
  std::vector<std::uint64_t> entries;
  const bool rom = is_ikbd_rom(img);
  an.vectors = img.origin < 0xFFEF && img.end > 0xFFFF;

  if (rom && img.end >= kCommandTableEnd && img.origin < kCommandTable + 1) {
    an.table = true;
    labelled.insert(kCommandTable);
    for (std::uint64_t a = kCommandTable; a < kCommandTableEnd; a += 2) {
      const auto value = img.word(a);
      if (!value) continue;
      an.table_words[a] = *value;
      if (*value != 0 && img.inside(*value)) labelled.insert(*value);
    }
  }
  if (an.vectors) {
    for (const VectorSlot& slot : kVectorSlots) {
      const auto target = img.word(slot.address);
      if (!target) continue;
      // A handler below the origin is not in the image: listed, not followed.
      if (img.inside(*target)) {
        labelled.insert(*target);
        entries.push_back(*target);
        an.names[*target] = fmt::format("{}_HANDLER", slot.name.substr(4));
      }
      labelled.insert(slot.address);
      an.names[slot.address] = std::string(slot.name);
    }
  }
  if (rom) {
    if (img.inside(kRomEntry)) {
      labelled.insert(kRomEntry);
      entries.push_back(kRomEntry);
    }
    for (const auto& [at, value] : an.table_words) {
      if (value != 0 && img.inside(value)) entries.push_back(value);
    }
  }
  if (entries.empty() && img.end > img.origin) {
    labelled.insert(img.origin);
    entries.push_back(img.origin);
  }

  const auto in_table = [&](std::uint64_t a) { return an.table && a >= kCommandTable && a < kCommandTableEnd; };
  std::set<std::uint64_t> visited;
  while (!entries.empty()) {
    std::uint64_t a = entries.back();
    entries.pop_back();
    while (img.inside(a)) {
      if (an.vectors && a >= kVectorArea) break;
      if (in_table(a)) break;
      if (!visited.insert(a).second) break;
      const auto insn = decode_hd6301_instruction(img.from(a), shown(a));
      if (!insn) break;
      const std::uint64_t next = a + insn->length;
      // An instruction that runs into the vectors or the command table is
      // data read as code; one that ends where they begin is not.
      if (an.vectors && next > kVectorArea) break;
      if (an.table && a < kCommandTableEnd && next > kCommandTable) break;
      if (insn->mode == Hd63Mode::Extended && labels_extended_operand(insn->mnemonic) &&
          img.inside(insn->first.value)) {
        labelled.insert(insn->first.value);
        if (insn->mnemonic == Hd63Mnemonic::JSR || insn->mnemonic == Hd63Mnemonic::JMP) {
          entries.push_back(insn->first.value);
        }
      }
      // BRN never branches: its target is no code.
      if (insn->mode == Hd63Mode::Relative && insn->mnemonic != Hd63Mnemonic::BRN &&
          img.inside(insn->first.value)) {
        labelled.insert(insn->first.value);
        entries.push_back(insn->first.value);
      }
      an.instructions.emplace(a, *insn);
      if (ends_walk(insn->mnemonic)) break;
      a = next;
    }
  }
  for (const std::uint64_t a : labelled) an.names.try_emplace(a, fmt::format("L_{:04X}", shown(a)));
  return an;
}

std::string operand_text(const Hd63Instruction& insn, const Analysis& an) {
  using enum Hd63Mnemonic;
  const auto name_of = [&](std::uint16_t a) -> const std::string* {
    const auto it = an.names.find(a);
    return it == an.names.end() ? nullptr : &it->second;
  };
  if (insn.mode == Hd63Mode::Extended && (insn.mnemonic == JSR || insn.mnemonic == JMP)) {
    if (const std::string* name = name_of(insn.first.value)) return *name;
  }
  if (insn.mode == Hd63Mode::Relative) {
    if (const std::string* name = name_of(insn.first.value)) return *name;
    return fmt::format("${:04X}", insn.first.value);
  }
  const std::string text = vq::hd63xx::fmt_hd63_instruction(insn);
  const auto blank = text.find(' ');
  return blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

void write_vector_section(std::string& out, const Image& img, const Analysis& an) {
  out += "\n; \u2500\u2500 Hardware Interrupt Vectors ";
  for (int i = 0; i < 31; ++i) out += "\u2500";
  out += '\n';
  for (const VectorSlot& slot : kVectorSlots) {
    const auto target = img.word(slot.address);
    if (!target) continue;
    if (const auto it = an.names.find(slot.address); it != an.names.end()) out += fmt::format("{}:\n", it->second);
    if (const auto it = an.names.find(*target); it != an.names.end()) {
      out += fmt::format("        .dc.w   {:<16} ; {} (${:04X})\n", it->second, slot.name, *target);
    } else {
      out += fmt::format("        .dc.w   ${:04X}       ; {}\n", *target, slot.name);
    }
  }
}

}  // namespace

std::expected<vq::hd63xx::Hd63Instruction, vq::hd63xx::Hd63DecodeError> decode_hd6301_instruction(
    std::span<const std::uint8_t> bytes, std::uint16_t address) {
  return vq::hd63xx::hd63_decode(bytes, address);
}

std::string_view hd6301_mnemonic(std::uint8_t opcode) {
  const vq::hd63xx::Hd63Opcode& entry = vq::hd63xx::hd63_opcode_table()[opcode];
  if (entry.part_class == vq::hd63xx::kHd63ClassUndefined) return {};
  return vq::hd63xx::hd63_mnemonic_name(entry.mnemonic);
}

std::expected<std::string, std::string> disassemble_hd6301(std::span<const std::uint8_t> window,
                                                           std::uint16_t origin, const DisOptions& options) {
  if (window.empty()) return std::string();
  const Image img{window, origin, std::uint64_t{origin} + window.size()};
  const Analysis an = analyse(img);

  std::string out = "; zu-viz: Hitachi HD6301 / HD63xx disassembly\n";
  out += fmt::format("; CPU: HD6301V1 (IKBD) \u00B7 Org: ${:04X} \u00B7 Size: {} bytes\n\n", origin, window.size());
  out += fmt::format("        .org    ${:04X}\n\n", origin);
  // Offsets, not 16-bit addresses: an image of more than 64 KiB would turn
  // a 16-bit walk into an endless one.
  for (std::uint64_t offset = 0; offset < window.size();) {
    const std::uint64_t a = img.origin + offset;
    if (an.vectors && a >= kVectorArea) {
      write_vector_section(out, img, an);
      break;
    }
    if (const auto it = an.names.find(a); it != an.names.end()) out += fmt::format("{}:\n", it->second);
    if (const auto it = an.table_words.find(a); it != an.table_words.end()) {
      out += options.annotate_offsets ? fmt::format("{:04X}:         ", shown(a)) : std::string(8, ' ');
      const std::uint16_t value = it->second;
      const auto named = value != 0 ? an.names.find(value) : an.names.end();
      if (named != an.names.end()) {
        out += fmt::format(".dc.w   {:<16} ; (${:04X})\n", named->second, value);
      } else {
        out += fmt::format(".dc.w   ${:04X}\n", value);
      }
      offset += 2;
      continue;
    }
    if (const auto it = an.instructions.find(a); it != an.instructions.end()) {
      const Hd63Instruction& insn = it->second;
      out += options.annotate_offsets ? fmt::format("{:04X}: ", shown(a)) : std::string(8, ' ');
      const std::string_view mnemonic = hd6301_mnemonic(window[static_cast<std::size_t>(offset)]);
      const std::string operand = operand_text(insn, an);
      out += operand.empty() ? fmt::format("{:<7}", mnemonic) : fmt::format("{:<7} {}", mnemonic, operand);
      if (options.annotate_cycles) out += fmt::format("{:<30}; [{} cyc]", "", insn.cycles);
      out += '\n';
      offset += insn.length;
      continue;
    }
    const std::uint8_t b = window[static_cast<std::size_t>(offset)];
    out += options.annotate_offsets ? fmt::format("{:04X}:         .dc.b   ${:02X}\n", shown(a), b)
                                    : fmt::format("        .dc.b   ${:02X}\n", b);
    offset += 1;
  }
  return out;
}

Hd6301Placement place_hd6301_image(std::uint64_t origin, std::uint64_t size) {
  constexpr std::uint64_t kSpace = 0x10000;
  Hd6301Placement placed;
  placed.origin = static_cast<std::uint16_t>(origin & 0xFFFF);
  if (size == 0) {
    // Where nothing is would be listed is no matter.
    placed.warnings.push_back("nothing was listed: the HD6301 image selected holds no bytes");
    return placed;
  }
  if (origin >= kSpace) {
    placed.warnings.push_back(fmt::format(
        "HD6301 origin ${:X} is past the 16-bit address space ($0000-$FFFF); the image is listed from ${:04X}", origin,
        placed.origin));
  }
  if (size > kSpace) {
    placed.refusal = fmt::format("HD6301 image of {} bytes is larger than the 64 KiB address space ($0000-$FFFF)", size);
    return placed;
  }
  const std::uint64_t end = placed.origin + size;
  if (end > kSpace) {
    if (placed.origin <= kVectorArea) {  // the vector area would end the listing at $FFFF
      placed.refusal = fmt::format(
          "HD6301 image of {} bytes at ${:04X} runs {} bytes past $FFFF, the top of the 64 KiB address space", size,
          placed.origin, end - kSpace);
      return placed;
    }
    placed.warnings.push_back(fmt::format(
        "HD6301 image of {} bytes at ${:04X} runs {} bytes past $FFFF; the addresses past it are shown wrapped to "
        "$0000",
        size, placed.origin, end - kSpace));
  }
  return placed;
}

}  // namespace zuviz
