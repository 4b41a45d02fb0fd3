#include "render/ea_syntax.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "labels/symbol_labels.hpp"
#include "vq/m68k/extended.hpp"
#include "vq/m68k/fpu.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

namespace {

using vq::m68k::CpuModel;
using vq::m68k::Operand;

// Fields of a full-format extension word.
constexpr std::uint16_t kFullFormatBit = 0x0100;
constexpr std::uint16_t kBaseSuppressedBit = 0x0080;
constexpr std::uint16_t kIndexSuppressedBit = 0x0040;
constexpr std::uint16_t kReservedBit3 = 0x0008;
constexpr std::uint16_t kPostIndexBit = 0x0004;
// Kind, number, size and scale of the index register.
constexpr std::uint16_t kIndexFields = 0xFE00;

enum DisplacementSize : unsigned { kReserved = 0, kNull = 1, kWord = 2, kLong = 3 };

bool is_68020_class(CpuModel cpu) {
  return cpu == CpuModel::M68020 || cpu == CpuModel::M68030 || cpu == CpuModel::M68040 ||
         cpu == CpuModel::M68060;
}

// Reads the instruction's bytes only up to what the decoder stored.
struct ExtensionReader {
  const vq::m68k::DecodedInstruction& insn;
  std::uint32_t limit = std::min<std::uint32_t>(insn.length, vq::m68k::kMaxInstructionBytes);

  bool fits(std::uint32_t offset, std::uint32_t count) const {
    return std::uint64_t{offset} + count <= limit;
  }
  std::uint16_t u16(std::uint32_t offset) const {
    return static_cast<std::uint16_t>((insn.bytes[offset] << 8) | insn.bytes[offset + 1]);
  }
  std::uint32_t u32(std::uint32_t offset) const {
    return (std::uint32_t{u16(offset)} << 16) | u16(offset + 2);
  }
};

// Appends the characters in [first, last) by their count: the iterator-pair
// overload of append goes through the general replace, which costs several
// times a plain append for the few characters an operand part has.
void append_span(std::string& out, const char* first, const char* last) {
  out.append(first, static_cast<std::size_t>(last - first));
}

void append_hex8(std::string& out, std::uint32_t value, bool lower_case) {
  if (lower_case) {
    fmt::format_to(std::back_inserter(out), "${:08x}", value);
  } else {
    fmt::format_to(std::back_inserter(out), "${:08X}", value);
  }
}

// The register's two letters at `at`; answers the end.
char* put_address_register(char* at, bool sp_for_a7, bool lower_case, std::uint8_t reg) {
  if (sp_for_a7 && reg == 7) {
    *at++ = lower_case ? 's' : 'S';
    *at++ = lower_case ? 'p' : 'P';
  } else {
    *at++ = lower_case ? 'a' : 'A';
    *at++ = static_cast<char>('0' + (reg & 7));
  }
  return at;
}

}  // namespace

void append_address_register(std::string& out, bool sp_for_a7, bool lower_case, std::uint8_t reg) {
  char text[2];
  append_span(out, text, put_address_register(text, sp_for_a7, lower_case, reg));
}

// Displacements and offsets are written for most operands of a listing, so
// the digits go straight into the text rather than through a formatter's
// output iterator, one call per character.
char* put_bare_hex(char* at, std::uint32_t value, bool lower_case) {
  const char* const digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  char buf[8];
  std::size_t n = 0;
  do {
    buf[sizeof buf - 1 - n++] = digits[value & 0xFu];
    value >>= 4;
  } while (value != 0);
  return std::copy_n(buf + sizeof buf - n, n, at);
}

namespace {

// What `write_asm_int` writes, at `at` (room for 11); answers the end.
char* put_asm_int(char* at, std::int32_t value) {
  if (value >= -9 && value <= 9) {
    if (value < 0) *at++ = '-';
    *at++ = static_cast<char>('0' + (value < 0 ? -value : value));
    return at;
  }
  if (value < 0) *at++ = '-';
  *at++ = '$';
  const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : value;
  return put_bare_hex(at, static_cast<std::uint32_t>(magnitude), false);
}

void append_index_text(std::string& out, const vq::m68k::IndexReg& index, bool lower_case,
                       std::string_view address_register) {
  if (index.kind != 0) {
    out += address_register;
  } else {
    out += lower_case ? 'd' : 'D';
    out += static_cast<char>('0' + (index.reg & 7));
  }
  out += lower_case ? (index.size != 0 ? ".l" : ".w") : (index.size != 0 ? ".L" : ".W");
  if (index.scale == 2 || index.scale == 4 || index.scale == 8) {
    out += '*';
    out += static_cast<char>('0' + index.scale);
  }
}

vq::m68k::IndexReg index_from_extension(std::uint16_t e) {
  return {static_cast<std::uint8_t>((e >> 15) & 1), static_cast<std::uint8_t>((e >> 12) & 7),
          static_cast<std::uint8_t>((e >> 11) & 1),
          static_cast<std::uint8_t>(1u << ((e >> 9) & 3)), (e & kIndexSuppressedBit) != 0};
}

// The name of a long absolute field, if the listing can give one. A
// relocated field holds an offset from the section base.
std::optional<std::string> absolute_field_name(const EaContext& ctx, std::uint32_t raw,
                                               std::uint32_t location) {
  const ValueContext& v = ctx.values;
  std::uint32_t value = raw;
  if (v.line.relocation_positions.contains(location)) value += v.lowest_target;
  auto name = symbolic_absolute_value(value, location, v);
  if (name) note_operand_name(v.labels.used_names, *name);
  return name;
}

bool format_full_format(const EaContext& ctx, std::optional<std::string>& text,
                        std::uint32_t offset, const Operand& operand, std::uint16_t e,
                        const ExtensionReader& reader) {
  const bool lower = ctx.values.lower_case;
  const auto bd_size = static_cast<unsigned>((e >> 4) & 3);
  const auto od_size = static_cast<unsigned>(e & 3);
  const bool memory_indirect = od_size != 0;
  const bool index_suppressed = (e & kIndexSuppressedBit) != 0;
  const bool base_suppressed = (e & kBaseSuppressedBit) != 0;

  // Displacements follow the extension word: base first, then outer.
  std::uint32_t cursor = offset + 2;
  std::int32_t bd = 0;
  std::uint32_t bd_bytes = 0;
  if (bd_size == kLong) {
    bd_bytes = 4;
  } else if (bd_size == kWord) {
    bd_bytes = 2;
  }
  if (!reader.fits(cursor, bd_bytes)) return false;
  if (bd_bytes == 4) bd = static_cast<std::int32_t>(reader.u32(cursor));
  if (bd_bytes == 2) bd = static_cast<std::int16_t>(reader.u16(cursor));
  const std::uint32_t bd_location = ctx.insn.address + offset + 2;
  // A relocated long base displacement is an address whatever register it
  // is added to: it is named, or kept as the number it holds.
  const bool bd_relocated = bd_bytes == 4 && ctx.values.line.relocation_positions.contains(bd_location);
  cursor += bd_bytes;

  std::uint32_t od_raw = 0;
  const std::uint32_t od_bytes = od_size == kLong ? 4 : od_size == kWord ? 2 : 0;
  if (!reader.fits(cursor, od_bytes)) return false;
  if (od_bytes == 4) od_raw = reader.u32(cursor);
  if (od_bytes == 2) od_raw = reader.u16(cursor);
  const std::uint32_t od_location = bd_location + bd_bytes;

  const auto* indexed = operand.get<vq::m68k::AddrIdx>();
  const bool pc_indexed = operand.is<vq::m68k::PcIdx>();
  if (indexed == nullptr && !pc_indexed) return false;
  if ((e & 7) == 4 || (e & kReservedBit3) != 0) return false;

  // Base register.
  if (pc_indexed && base_suppressed) return false;
  if (!pc_indexed && !base_suppressed && indexed->an > 7) return false;
  // Built in one expression: GCC -O3 takes a short literal assigned to an
  // empty string for a read of uninitialised bytes.
  const std::string base = pc_indexed        ? std::string(lower ? "pc" : "PC")
                           : base_suppressed ? std::string()
                                             : address_register_name(ctx.sp_for_a7, lower, indexed->an);
  const bool has_base = !base.empty();
  const bool address_register_base = has_base && !pc_indexed;

  const auto index = format_index_register(index_from_extension(e), lower);
  if (index_suppressed && memory_indirect && (e & (kIndexFields | kPostIndexBit)) != 0) return false;

  // Base displacement. Its size is always written: an assembler picks the
  // shortest form that holds the value, which need not be the one in the
  // bytes (a long displacement of $2300 comes back as a word).
  // The suffixes stay upper case in lower-case listings, as the base
  // displacement digits do.
  constexpr std::string_view word_suffix = ".W";
  constexpr std::string_view long_suffix = ".L";
  std::string bd_text;
  switch (bd_size) {
    case kReserved: return false;
    case kNull:
      if (!(index_suppressed || memory_indirect || base_suppressed)) return false;
      bd_text = "0";
      break;
    case kWord:
      if (address_register_base && index_suppressed && !memory_indirect) {
        bd_text = format_word_displacement(bd) + ".B";
      } else {
        bd_text = format_word_displacement(bd);
        bd_text += word_suffix;
      }
      break;
    default:  // kLong
      if (has_base && !bd_relocated) {
        if (bd == 0 && !memory_indirect && !(index_suppressed && address_register_base)) {
          return false;
        }
        bd_text = format_long_displacement(bd);
      } else {
        const auto raw = static_cast<std::uint32_t>(bd);
        if (auto name = absolute_field_name(ctx, raw, bd_location)) {
          bd_text = std::move(*name);
        } else {
          // The explicit size keeps a relocated zero (an object's
          // placeholder) a long field.
          if (!memory_indirect && raw == 0 && !bd_relocated) return false;
          append_hex8(bd_text, raw, lower);
        }
      }
      bd_text += long_suffix;
      break;
  }

  std::string out;
  if (!memory_indirect) {
    if (has_base && index_suppressed) {
      if (bd_size == kNull || pc_indexed || (e & kIndexFields) != 0) return false;
      if (ctx.name_suppressed_index) {
        // (d16,An) and (d8,An,Xn) would take a value that fits them: with
        // ZD0 as its index the operand can be the full format alone, and
        // the word form takes its own size name.
        if (bd_size == kWord) bd_text = format_word_displacement(bd) + std::string(word_suffix);
        out = fmt::format("({},{},{})", bd_text, base, lower ? "zd0" : "ZD0");
      } else {
        out = fmt::format("({},{})", bd_text, base);
      }
    } else if (has_base) {
      out = fmt::format("({},{},{})", bd_text, base, *index);
    } else if (index) {
      out = fmt::format("({},{})", *index, bd_text);
    } else {
      return false;
    }
    text = std::move(out);
    return true;
  }

  // Outer displacement, sized like the base displacement.
  std::string od_text;
  if (od_size == kWord) {
    od_text = format_word_displacement(static_cast<std::int16_t>(od_raw));
    od_text += word_suffix;
  } else if (od_size == kLong) {
    if (auto name = absolute_field_name(ctx, od_raw, od_location)) {
      od_text = std::move(*name);
    } else {
      append_hex8(od_text, od_raw, lower);
    }
    od_text += long_suffix;
  }
  const std::string base_part = has_base ? "," + base : std::string();
  const std::string outer_part = od_text.empty() ? std::string() : "," + od_text;
  if (index_suppressed) {
    out = fmt::format("([{}{}]{})", bd_text, base_part, outer_part);
  } else if ((e & kPostIndexBit) == 0) {
    out = fmt::format("([{}{},{}]{})", bd_text, base_part, *index, outer_part);
  } else {
    out = fmt::format("([{}{}],{}{})", bd_text, base_part, *index, outer_part);
  }
  text = std::move(out);
  return true;
}

void append_suffixed(std::string& out, bool lower_case, bool parenthesised, std::string_view text,
                     char size) {
  if (parenthesised) {
    out += '(';
    out += text;
    out += ')';
  } else {
    out += text;
  }
  out += '.';
  out += lower_case ? static_cast<char>(size - 'A' + 'a') : size;
}

// Shortest decimal that reads back as `value`, written out without an
// exponent. The shortest digits come from the scientific form; fixed
// conversion would print every digit of a large value's exact integer part.
bool append_plain_decimal(std::string& out, double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc{}) return false;
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_pos = sci.find('e');
  if (e_pos == std::string_view::npos) return false;
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_pos + 1);
  const char* exp_begin = exp_text.data() + (exp_text.starts_with('+') ? 1 : 0);
  if (std::from_chars(exp_begin, exp_text.data() + exp_text.size(), exponent).ec != std::errc{}) {
    return false;
  }
  std::string_view mantissa = sci.substr(0, e_pos);
  if (mantissa.starts_with('-')) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // digits = d1 d2 ... dn, value = 0.d1...dn * 10^(exponent + 1)
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return true;
}

}  // namespace

bool format_effective_address(const EaContext& ctx, std::optional<std::string>& text,
                              std::uint32_t extension_offset, const Operand& operand) {
  text.reset();
  const ExtensionReader reader{ctx.insn};
  if (!reader.fits(extension_offset, 2)) return false;
  const std::uint16_t e = reader.u16(extension_offset);

  if ((e & kFullFormatBit) == 0) {
    const bool scaled = ((e >> 9) & 3) != 0;
    if (scaled && (ctx.cpu == CpuModel::M68000 || ctx.cpu == CpuModel::M68010)) return false;
    if (const auto* pc = operand.get<vq::m68k::PcIdx>()) {
      std::string out;
      format_pc_index_operand(out, *pc, ctx.insn.address, ctx.values.lower_case, ctx.sp_for_a7);
      text = std::move(out);
    }
    return true;
  }
  if (!is_68020_class(ctx.cpu)) return false;
  return format_full_format(ctx, text, extension_offset, operand, e, reader);
}

std::optional<std::string> format_index_register(const vq::m68k::IndexReg& index,
                                                 bool lower_case) {
  if (index.suppressed) return std::nullopt;
  std::string out;
  append_index_text(out, index, lower_case, address_register_name(false, lower_case, index.reg));
  return out;
}

std::string format_word_displacement(std::int32_t value) {
  if (value >= 0) return fmt::format("${:04X}", static_cast<std::uint16_t>(value));
  return fmt::format("-${:04X}", static_cast<std::uint32_t>(-std::int64_t{value}));
}

std::string format_long_displacement(std::int32_t value) {
  if (value >= 0) return fmt::format("${:08X}", static_cast<std::uint32_t>(value));
  return fmt::format("-${:08X}", static_cast<std::uint32_t>(-std::int64_t{value}));
}

std::string address_register_name(bool sp_for_a7, bool lower_case, std::uint8_t reg) {
  std::string name;
  append_address_register(name, sp_for_a7, lower_case, reg);
  return name;
}

std::string data_register_name(bool lower_case, std::uint8_t reg) {
  return {lower_case ? 'd' : 'D', static_cast<char>('0' + (reg & 7))};
}

std::string fp_register_name(bool lower_case, std::uint8_t reg) {
  return {lower_case ? 'f' : 'F', lower_case ? 'p' : 'P', static_cast<char>('0' + (reg & 7))};
}

std::string format_pack_operand(bool lower_case, bool sp_for_a7, const Operand& operand) {
  if (const auto* d = operand.get<vq::m68k::DataReg>()) return data_register_name(lower_case, d->reg);
  if (const auto* p = operand.get<vq::m68k::AddrPreDec>()) {
    return "-(" + address_register_name(sp_for_a7, lower_case, p->reg) + ")";
  }
  return {};
}

void with_abs_short_suffix(std::string& out, bool lower_case, bool parenthesised,
                           std::string_view text) {
  append_suffixed(out, lower_case, parenthesised, text, 'W');
}

void with_abs_long_suffix(std::string& out, bool lower_case, bool parenthesised,
                          std::string_view text) {
  append_suffixed(out, lower_case, parenthesised, text, 'L');
}

void with_abs_short_suffix_lowered(std::string& out, bool lower_case, bool parenthesised,
                                   std::string_view text) {
  if (!lower_case) {
    with_abs_short_suffix(out, lower_case, parenthesised, text);
    return;
  }
  with_abs_short_suffix(out, lower_case, parenthesised, vq::ascii_lowercase(text));
}

void write_absolute_address(std::string& out, std::uint32_t address, bool lower_case) {
  out += '$';
  append_bare_hex(out, address, lower_case);
}

bool format_register_ranges(std::string& out, std::span<const std::uint8_t> registers,
                            std::string_view prefix) {
  if (registers.empty()) return false;
  std::size_t i = 0;
  bool first_group = true;
  while (i < registers.size()) {
    std::size_t j = i;
    while (j + 1 < registers.size() && registers[j + 1] == registers[j] + 1) ++j;
    if (!first_group) out += '/';
    first_group = false;
    const auto put = [&](std::uint8_t reg) {
      out += prefix;
      append_decimal(out, reg);
    };
    put(registers[i]);
    if (j > i) {
      out += '-';
      put(registers[j]);
    }
    i = j + 1;
  }
  return true;
}

std::optional<double> fpu_immediate_as_float(const vq::m68k::FpuImmediate& immediate) {
  // Extended and packed immediates have a double too, but a double would not
  // give them back: the listing keeps their words.
  if (immediate.format != vq::m68k::FpuFormat::Single && immediate.format != vq::m68k::FpuFormat::Double) {
    return std::nullopt;
  }
  return vq::m68k::fpu_immediate_as_f64(immediate);
}

void format_fpu_immediate(std::string& out, const vq::m68k::FpuImmediate& immediate, bool raw,
                          FpuRawForm raw_form) {
  using vq::m68k::FpuFormat;
  const auto& b = immediate.bytes;
  if (!raw) {
    if (const auto value = fpu_immediate_as_float(immediate); value && std::isfinite(*value)) {
      const std::size_t mark = out.size();
      out += '#';
      if (append_plain_decimal(out, *value)) {
        // Assemblers read a number without a point as an integer: "#1" would
        // come back as the bit pattern 1 (a denormal), "#-0" as +0.
        if (out.find('.', mark) == std::string::npos) out += ".0";
        return;
      }
      out.resize(mark);
    }
  }
  const auto long_at = [&](std::size_t i) {
    return (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) |
           (std::uint32_t{b[i + 2]} << 8) | std::uint32_t{b[i + 3]};
  };
  auto it = std::back_inserter(out);
  const bool floating = immediate.format == FpuFormat::Single || immediate.format == FpuFormat::Double ||
                        immediate.format == FpuFormat::Extended || immediate.format == FpuFormat::Packed;
  if (floating && raw_form == FpuRawForm::BitPattern) {
    // One hexadecimal number as wide as the operand, which GNU as stores as
    // the operand's bits.
    const std::size_t count = immediate.format == FpuFormat::Single   ? 4
                              : immediate.format == FpuFormat::Double ? 8
                                                                      : 12;
    out += "#$";
    for (std::size_t i = 0; i < count; ++i) fmt::format_to(it, "{:02X}", b[i]);
    return;
  }
  switch (immediate.format) {
    case FpuFormat::Byte:
      if (b[0] != 0) {
        fmt::format_to(it, "#${:02X}{:02X}", b[0], b[1]);
      } else {
        fmt::format_to(it, "#${:02X}", b[1]);
      }
      break;
    case FpuFormat::Word: fmt::format_to(it, "#${:02X}{:02X}", b[0], b[1]); break;
    case FpuFormat::Long: fmt::format_to(it, "#${:08X}", long_at(0)); break;
    case FpuFormat::Single: fmt::format_to(it, "#{{${:08X}}}", long_at(0)); break;
    case FpuFormat::Double:
      fmt::format_to(it, "#{{${:08X},${:08X}}}", long_at(0), long_at(4));
      break;
    case FpuFormat::Extended:
    case FpuFormat::Packed:
      fmt::format_to(it, "#{{${:08X},${:08X},${:08X}}}", long_at(0), long_at(4), long_at(8));
      break;
  }
}

void append_bare_hex(std::string& out, std::uint32_t value, bool lower_case) {
  char text[8];
  append_span(out, text, put_bare_hex(text, value, lower_case));
}

void append_decimal(std::string& out, std::int64_t value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  append_span(out, buf, result.ptr);
}

void write_asm_int(std::string& out, std::int32_t value) {
  char text[11];
  append_span(out, text, put_asm_int(text, value));
}

void format_relative_offset(std::string& out, std::uint32_t target, std::uint32_t insn_address) {
  // The distance as the processor adds it, modulo 2^32: a displacement that
  // reaches below address 0 is a small step back, not a step of 4 GB.
  const auto distance = static_cast<std::int32_t>(target - insn_address);
  if (distance < 0) {
    out.append("*-");
    append_decimal(out, -std::int64_t{distance});
  } else {
    out.append("*+");
    append_decimal(out, distance);
  }
}

void format_pc_index_operand(std::string& out, const vq::m68k::PcIdx& operand,
                             std::uint32_t insn_address, bool lower_case, bool sp_for_a7) {
  format_relative_offset(out, operand.addr, insn_address);
  out += lower_case ? "(pc," : "(PC,";
  append_index_text(out, operand.idx, lower_case,
                    address_register_name(sp_for_a7, lower_case, operand.idx.reg));
  out += ')';
}

bool format_register_memory_operand(std::string& out, const Operand& operand, bool lower_case,
                                    bool sp_for_a7,
                                    std::optional<std::string_view> displacement_name) {
  // The register forms are made up on the stack and appended in one piece
  // ("-$80000000(SP)" at the longest); a displacement name goes in first.
  // One switch on the kind: these are the memory operands of most lines.
  char text[24];
  char* at = text;
  const auto an = [&](std::uint8_t reg) {
    *at++ = '(';
    at = put_address_register(at, sp_for_a7, lower_case, reg);
    *at++ = ')';
  };
  switch (operand.tag()) {
    case Operand::kAddrInd: an(operand.get<vq::m68k::AddrInd>()->reg); break;
    case Operand::kAddrPostInc:
      an(operand.get<vq::m68k::AddrPostInc>()->reg);
      *at++ = '+';
      break;
    case Operand::kAddrPreDec:
      *at++ = '-';
      an(operand.get<vq::m68k::AddrPreDec>()->reg);
      break;
    case Operand::kAddrDisp: {
      const auto* disp = operand.get<vq::m68k::AddrDisp>();
      if (displacement_name) {
        out += *displacement_name;
      } else {
        at = put_asm_int(at, disp->disp);
      }
      an(disp->an);
      break;
    }
    case Operand::kAddrIdx: {
      const auto* idx = operand.get<vq::m68k::AddrIdx>();
      if (idx->disp != 0) write_asm_int(out, idx->disp);
      out += '(';
      if (idx->an <= 7) {
        append_address_register(out, sp_for_a7, lower_case, idx->an);
        out += ',';
      }
      append_index_text(out, idx->idx, lower_case,
                        address_register_name(sp_for_a7, lower_case, idx->idx.reg));
      out += ')';
      return true;
    }
    default: return false;
  }
  append_span(out, text, at);
  return true;
}

}  // namespace zuviz
