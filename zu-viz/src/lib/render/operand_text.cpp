/*
 * Turns one decoded operand into text by visiting its variant: registers and special registers are
 * spelled here, while memory modes and anything that may be a label first try a symbolic name and
 * then fall back to a number. Names that the look-ups put into the line are also noted in
 * labels.used_names, in the spelling that was written. Immediates take their own path, where the
 * special spellings of one instruction are tried before a name, and a name before the general
 * number format. Everything is appended to the caller's string, so text already there stays
 * untouched.
 */
#include "render/operand_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <optional>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "input/data_like.hpp"
#include "render/ea_syntax.hpp"
#include "render/insn_checks.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

namespace {

namespace m = vq::m68k;

// MOVEC codes $000-$008 and $800-$808.
constexpr std::array<std::string_view, 9> kControlLow = {"SFC",  "DFC",  "CACR", "TC",   "ITT0",
                                                         "ITT1", "DTT0", "DTT1", "BUSCR"};
// Chosen by bit 11 of the code and indexed by the rest, so the order is the code order: $801 is
// entry 1, VBR.
constexpr std::array<std::string_view, 9> kControlHigh = {"USP",   "VBR", "CAAR", "MSP", "ISP",
                                                          "MMUSR", "URP", "SRP",  "PCR"};

// An empty result means the code has no name here, and format_operand then writes it as two
// hexadecimal digits.
std::string_view mmu_register_name(std::uint8_t code) {
  switch (code) {
    case 2: return "TT0";
    case 3: return "TT1";
    case 16: return "TC";
    case 18: return "SRP";
    case 19: return "CRP";
    case 24: return "MMUSR";
    default: return {};
  }
}

// Appends `text`, lowering A-Z in lower-case listings. One append and a
// pass over what it wrote: a character at a time would grow the line once
// per character.
void put(std::string& out, std::string_view text, bool lower) {
  const std::size_t mark = out.size();
  out += text;
  if (lower) {
    for (std::size_t i = mark; i < out.size(); ++i) out[i] = vq::ascii_lower(out[i]);
  }
}

// The whole formatted text is lowered, symbol names and hexadecimal digits included, so format
// strings can use upper case throughout.
template <typename... Args>
void put_fmt(std::string& out, bool lower, fmt::format_string<Args...> format, Args&&... args) {
  put(out, fmt::format(format, std::forward<Args>(args)...), lower);
}

// "#" and the number in one append, as `append_decimal` and
// `append_bare_hex` write it: an immediate is on every few lines.
void append_immediate_decimal(std::string& out, std::int64_t value) {
  // Large enough for "#", a sign and the 19 digits of the longest 64-bit value, so to_chars cannot
  // run out of room.
  char text[24];
  text[0] = '#';
  const char* const end = std::to_chars(text + 1, text + sizeof text, value).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

void append_immediate_hex(std::string& out, std::uint32_t value, bool lower_case) {
  char text[10] = {'#', '$'};  // and up to 8 digits
  const char* const end = put_bare_hex(text + 2, value, lower_case);
  out.append(text, static_cast<std::size_t>(end - text));
}

// In any letter case.
bool is_line_mnemonic(std::string_view base) {
  static constexpr std::array<std::string_view, 4> kNames = {"LINEA", "LINE_A", "LINEF", "LINE_F"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&](std::string_view name) { return vq::equals_ascii_nocase(base, name); });
}

// Tries the spellings from most to least specific and returns at the first that fits: whole
// extension word, negative byte, bare line-opcode number, symbolic name, negative LINK frame,
// plain number. The first two must come first because they exist to reproduce exact bytes, which a
// name or a shortened number would lose.
void format_immediate(std::string& out, std::uint32_t value, const SymbolLabels& labels,
                      LabelTargetView symbol_index, const OperandContext& ctx) {
  const bool lower = ctx.lower_case;
  if (ctx.whole_word) {
    put_fmt(out, lower, "#${:04X}", ctx.extension_word);
    return;
  }
  if (ctx.negative_byte) {
    out += "#-";
    // The magnitude is taken from the low byte alone: an extension word of $FFFB gives $100 - $FB
    // = 5, written "#-5".
    append_decimal(out, 0x100u - (ctx.extension_word & 0xFFu));
    return;
  }
  // The line mnemonics begin with L: the others need not look for a suffix.
  if (const char first = ctx.mnemonic.empty() ? '\0' : ctx.mnemonic.front();
      (first == 'L' || first == 'l') &&
      is_line_mnemonic(ctx.mnemonic.substr(0, ctx.mnemonic.find('.')))) {
    // These take a bare decimal operand, without the "#" of a real immediate.
    fmt::format_to(std::back_inserter(out), "{}", value);
    return;
  }
  // For mnemonics whose immediate is just a number, the look-up is skipped, so a value that
  // happens to equal a label's address is not turned into that label.
  if (!immediate_is_plain_number(ctx.mnemonic)) {
    const ValueContext values{labels, symbol_index, ctx.line, ctx.lowest_target, lower, ctx.analysis};
    if (auto name = immediate_name(value, ctx.insn_address, values)) {
      note_operand_name(labels.used_names, *name);
      out += *name;
      return;
    }
  }
  // LINK's immediate is the frame's displacement, a signed 16-bit (or 32-bit)
  // field: -$228 is what it means, and what every assembler reads back to the
  // same word; the sign-extended $FFFFFDD8 is neither the field nor the size.
  if (const auto as_signed = static_cast<std::int32_t>(value);
      as_signed < 0 && ctx.imm_format != ImmFormat::Dec &&
      !(ctx.imm_format == ImmFormat::Auto && as_signed >= -128) &&
      vq::equals_ascii_nocase(ctx.mnemonic.substr(0, ctx.mnemonic.find('.')), "LINK")) {
    out += "#-";
    char text[9];
    // Unsigned negation yields the magnitude without overflow, even for $80000000: 0 - $FFFFFDD8
    // is $228. Eight digits at most fit the buffer. Decimal format, and Auto from -128 to -1, do
    // not come here; they go on to the general formatter, which gives forms such as "#-8".
    const char* const end = put_bare_hex(text, 0u - value, lower);
    out += '$';
    out.append(text, static_cast<std::size_t>(end - text));
    return;
  }
  format_int_immediate(out, value, ctx.size_code, ctx.imm_format, lower);
}

}  // namespace

namespace {

// Magic numbers of the system whose bytes happen to be printable: TOS compares
// them as numbers, and a reader looks them up by their hexadecimal value
// ($31415926 is the reset vector's resvalid magic), never as four letters.
bool is_numeric_magic(std::uint32_t value) {
  static constexpr std::array<std::uint32_t, 1> kMagic = {0x31415926u};
  return std::find(kMagic.begin(), kMagic.end(), value) != kMagic.end();
}

}  // namespace

// Prefers four printable characters, then decimal where the format asks for it or the value is
// small, then hexadecimal. The value is taken as 32 bits, and size_code decides how much of it
// counts and whether it is signed.
void format_int_immediate(std::string& out, std::uint32_t value, std::uint8_t size_code,
                          ImmFormat format, bool lower_case) {
  // Only long or unsized values can hold four characters: $54455854 becomes 'TEXT'. Decimal format
  // rules this out, and so does a numeric magic, which would otherwise read '1AY&'.
  if (format != ImmFormat::Dec && (size_code == kSizeLong || size_code == kSizeNone) &&
      !is_numeric_magic(value)) {
    std::array<char, 4> chars{};
    bool text = true;
    for (int i = 0; i < 4; ++i) {
      const auto c = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
      chars[static_cast<std::size_t>(i)] = c;
      // A quote would end the literal early and a backslash may be read as an escape, so either
      // one sends the whole value on to a number, as does any byte outside printable ASCII.
      if (c < 0x20 || c > 0x7E || c == '\\' || c == '\'') text = false;
    }
    if (text) {
      out += "#'";
      out.append(chars.data(), chars.size());
      out += '\'';
      return;
    }
  }
  const auto as_signed = static_cast<std::int32_t>(value);
  if (format == ImmFormat::Auto) {
    // Bytes are written unsigned in Auto, so $C8 is "#200" and not "#-56". A byte-sized value
    // above 255 matches neither decimal case and ends up in hexadecimal.
    if (size_code == kSizeByte && value < 256) {
      append_immediate_decimal(out, value);
      return;
    }
    // The test is on the full 32 bits, so a word value is negative only if it arrives
    // sign-extended: $FFFFFFFB gives "#-5", while $0000FFFB stays "#$FFFB".
    if (size_code != kSizeByte && as_signed >= -128 && as_signed <= 127) {
      append_immediate_decimal(out, as_signed);
      return;
    }
  } else if (format == ImmFormat::Dec) {
    if (size_code == kSizeByte) {
      append_immediate_decimal(out, value & 0xFF);
    } else if (size_code == kSizeWord) {
      // Here the word is cut to 16 bits and read as signed, so $FFFB is "#-5" with or without sign
      // extension; a byte in the branch above stays unsigned, $FB being 251.
      append_immediate_decimal(out, static_cast<std::int16_t>(value & 0xFFFF));
    } else {
      append_immediate_decimal(out, as_signed);
    }
    return;
  }
  // Reached by the hexadecimal format and by Auto values outside the small decimal ranges.
  append_immediate_hex(out, value, lower_case);
}

// Looks at bits 0-7 only; the address half of the mask is ignored, so $0301 gives just register 0.
std::vector<std::uint8_t> collect_data_register_names(std::uint16_t mask) {
  std::vector<std::uint8_t> regs;
  for (std::uint8_t r = 0; r < 8; ++r) {
    if ((mask >> r) & 1u) regs.push_back(r);
  }
  return regs;
}

// Shifts the upper byte down and reuses the data register walk, so the result holds numbers 0-7
// and not 8-15: $0300 gives 0 and 1.
std::vector<std::uint8_t> collect_address_register_names(std::uint16_t mask) {
  return collect_data_register_names(static_cast<std::uint16_t>(mask >> 8));
}

// Builds the data and address parts separately and joins them with "/" only when both exist. Mask
// $070F has $0F for data and $07 for addresses, which gives "D0-D3/A0-A2".
void format_register_list(std::string& out, std::uint16_t mask, bool lower_case, bool sp_for_a7) {
  // The register numbers of one byte of the mask, kept on the stack.
  const auto numbers = [](unsigned bits, std::array<std::uint8_t, 8>& regs) {
    std::size_t n = 0;
    for (std::uint8_t r = 0; r < 8; ++r) {
      if ((bits >> r) & 1u) regs[n++] = r;
    }
    // The span points into the caller's array, so that array has to outlive its use; both live to
    // the end of the function.
    return std::span<const std::uint8_t>(regs.data(), n);
  };
  std::array<std::uint8_t, 8> data_regs{};
  std::array<std::uint8_t, 8> address_regs{};
  std::string data;
  format_register_ranges(data, numbers(mask & 0xFFu, data_regs), lower_case ? "d" : "D");
  std::string address;
  format_register_ranges(address, numbers(mask >> 8, address_regs), lower_case ? "a" : "A");
  // Only a lone A7 becomes SP: "A5-A7" names a range, not the stack pointer.
  const std::string_view a7 = lower_case ? "a7" : "A7";
  // A7 is the highest register and so can only stand last. It is alone when it is the whole text
  // or follows "/", as in "A0/A7". The index is valid because a text that ends in "A7" and is not
  // two characters long has at least three.
  if (sp_for_a7 && address.ends_with(a7) &&
      (address.size() == 2 || address[address.size() - 3] == '/')) {
    address.replace(address.size() - 2, 2, lower_case ? "sp" : "SP");
  }
  if (data.empty() && address.empty()) {
    // An empty list would leave the instruction without an operand, so the mask is written as an
    // immediate zero.
    out += "#0";
    return;
  }
  out += data;
  if (!data.empty() && !address.empty()) out += '/';
  out += address;
}

// Dispatches on the operand's type at compile time, with one branch per alternative. A look-up
// that finds no name is not an error: its branch writes a number or a relative offset instead.
void format_operand(std::string& out, const m::Operand& operand, const SymbolLabels& labels,
                    LabelTargetView symbol_index, const OperandContext& ctx) {
  const bool lower = ctx.lower_case;
  const ValueContext values{labels, symbol_index, ctx.line, ctx.lowest_target, lower, ctx.analysis};
  const auto an = [&](std::uint8_t reg) { return address_register_name(ctx.sp_for_a7, lower, reg); };

  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, m::DataReg>) {
          // Both letters in one append: the most common operand of all.
          const char name[2] = {lower ? 'd' : 'D', static_cast<char>('0' + (v.reg & 7))};
          out.append(name, sizeof name);
        } else if constexpr (std::is_same_v<T, m::RegPair>) {
          out += data_register_name(lower, v.hi);
          out += ':';
          out += data_register_name(lower, v.lo);
        } else if constexpr (std::is_same_v<T, m::AddrReg>) {
          append_address_register(out, ctx.sp_for_a7, lower, v.reg);
        } else if constexpr (std::is_same_v<T, m::AddrDisp>) {
          const auto& named = labels.register_displacement_names;
          // With no names registered, the key is not even computed; most of the cost of this
          // common mode is then the plain formatting.
          if (const auto it = named.empty() ? named.end()
                                            : named.find(register_displacement_key(v.an, v.disp));
              it != named.end()) {
            // Lowered before it is noted, so the noted spelling and the one in the listing are the
            // same.
            const std::string name = ascii_lowered(std::string(it->second), lower);
            note_operand_name(labels.used_names, name);
            format_register_memory_operand(out, operand, lower, ctx.sp_for_a7, name);
          } else {
            format_register_memory_operand(out, operand, lower, ctx.sp_for_a7);
          }
        } else if constexpr (std::is_same_v<T, m::AddrInd> || std::is_same_v<T, m::AddrPostInc> ||
                             std::is_same_v<T, m::AddrPreDec> || std::is_same_v<T, m::AddrIdx>) {
          format_register_memory_operand(out, operand, lower, ctx.sp_for_a7);
        } else if constexpr (std::is_same_v<T, m::AbsShort>) {
          // Name or number, the operand gets the same short suffix, which keeps the addressing
          // mode visible in the text.
          if (auto name = abs_short_name(v.addr, values)) {
            note_operand_name(labels.used_names, *name);
            with_abs_short_suffix(out, lower, ctx.abs_parens, *name);
          } else {
            std::string number;
            write_absolute_address(number, v.addr, lower);
            with_abs_short_suffix(out, lower, ctx.abs_parens, number);
          }
        } else if constexpr (std::is_same_v<T, m::AbsLong>) {
          std::string text;
          // Unlike the short form, this look-up also gets the mnemonic, the instruction's address
          // and length, and the offset of the extension words, so it can tell which bytes of the
          // instruction hold this address.
          if (auto name =
                  abs_long_name(v.addr, ctx.mnemonic, ctx.insn_address, ctx.insn_length, values,
                                ctx.extension_offset)) {
            note_operand_name(labels.used_names, *name);
            text = std::move(*name);
          } else {
            write_absolute_address(text, v.addr, lower);
          }
          with_abs_long_suffix(out, lower, ctx.abs_parens, text);
        } else if constexpr (std::is_same_v<T, m::Sym>) {
          // The bare symbol is noted, without its displacement, because only the symbol is a name.
          // The text carries a sign in every case: a displacement of 4 adds "+4" and zero adds
          // "+0".
          note_used_name(labels.used_names, ascii_lowered(std::string(v.name.view()), lower));
          with_abs_long_suffix(out, lower, ctx.abs_parens,
                               ascii_lowered(fmt::format("{}{:+}", v.name.view(), v.disp), lower));
        } else if constexpr (std::is_same_v<T, m::SymPc>) {
          note_used_name(labels.used_names, ascii_lowered(std::string(v.name.view()), lower));
          put_fmt(out, lower, "({}{:+})(PC)", v.name.view(), v.disp);
        } else if constexpr (std::is_same_v<T, m::SymBase>) {
          note_used_name(labels.used_names, ascii_lowered(std::string(v.name.view()), lower));
          // Written as the symbol's distance from __sda_base, with the base register in the second
          // pair of parentheses.
          put_fmt(out, lower, "({}{:+}-__sda_base)({})", v.name.view(), v.disp, an(v.an));
        } else if constexpr (std::is_same_v<T, m::PcDisp>) {
          if (auto name = pc_displacement_name(v.addr, values)) {
            note_operand_name(labels.used_names, *name);
            out += *name;
          } else {
            // Without a name the target is expressed relative to this instruction's address; the
            // "(PC)" that follows is shared by both cases.
            format_relative_offset(out, v.addr, ctx.insn_address);
          }
          out += lower ? "(pc)" : "(PC)";
        } else if constexpr (std::is_same_v<T, m::PcIdx>) {
          format_pc_index_operand(out, v, ctx.insn_address, lower, ctx.sp_for_a7);
        } else if constexpr (std::is_same_v<T, m::PcIdxEnc>) {
          // Shows only the low 16 bits of the displacement as raw digits, with "..." in place of
          // the index part.
          fmt::format_to(std::back_inserter(out), "${:04X}({},...)",
                         static_cast<std::uint16_t>(v.disp), lower ? "pc" : "PC");
        } else if constexpr (std::is_same_v<T, m::BranchTarget>) {
          // The look-up appends straight to the line, so the length is taken beforehand; the tail
          // from that point on is the name to note. The early return leaves the visitor only, with
          // the operand complete.
          if (const std::size_t from = out.size(); append_branch_target_name(out, v.addr, values)) {
            note_operand_name(labels.used_names, std::string_view(out).substr(from));
            return;
          }
          // A numeric address is used only when the lowest target is 0 and the assembler accepts
          // absolute branch targets; it is padded to at least six digits, as in "$001234".
          if (ctx.lowest_target != 0 || ctx.relative_branch_targets) {
            format_relative_offset(out, v.addr, ctx.insn_address);
          } else if (lower) {
            fmt::format_to(std::back_inserter(out), "${:06x}", v.addr);
          } else {
            fmt::format_to(std::back_inserter(out), "${:06X}", v.addr);
          }
        } else if constexpr (std::is_same_v<T, m::Immediate>) {
          format_immediate(out, v.value, labels, symbol_index, ctx);
        } else if constexpr (std::is_same_v<T, m::Sr>) {
          put(out, "SR", lower);
        } else if constexpr (std::is_same_v<T, m::Ccr>) {
          put(out, "CCR", lower);
        } else if constexpr (std::is_same_v<T, m::Usp>) {
          put(out, "USP", lower);
        } else if constexpr (std::is_same_v<T, m::RegList>) {
          format_register_list(out, v.mask, lower, ctx.sp_for_a7);
        } else if constexpr (std::is_same_v<T, m::FpReg>) {
          out += fp_register_name(lower, v.reg);
        } else if constexpr (std::is_same_v<T, m::CtrlReg>) {
          const unsigned index = v.code & 0x07FFu;
          // Clearing bit 11 folds both code ranges onto 0-8, and any other set bit makes the value
          // too large, so this test also keeps the index inside the nine-entry tables. $002 gives
          // CACR, $801 gives VBR, and $80F has no name and is written "$080F".
          if ((v.code & ~0x0800u) <= 8) {
            put(out, ((v.code & 0x0800u) != 0 ? kControlHigh : kControlLow)[index], lower);
          } else {
            put_fmt(out, lower, "${:04X}", v.code);
          }
        } else if constexpr (std::is_same_v<T, m::MmuReg>) {
          if (const auto name = mmu_register_name(v.code); !name.empty()) {
            put(out, name, lower);
          } else {
            put_fmt(out, lower, "${:02X}", v.code);
          }
        } else if constexpr (std::is_same_v<T, m::MmuFc>) {
          // One number encodes three kinds of function code: 0 and 1 are the SFC and DFC
          // registers, 8-15 a data register and 16-23 an immediate 0-7. So 10 is "D2" and 17 is
          // "#$1"; values outside these ranges are written unchanged.
          if (v.fc == 0) {
            put(out, "SFC", lower);
          } else if (v.fc == 1) {
            put(out, "DFC", lower);
          } else if (v.fc >= 8 && v.fc <= 15) {
            out += data_register_name(lower, static_cast<std::uint8_t>(v.fc - 8));
          } else if (v.fc >= 16 && v.fc <= 23) {
            put_fmt(out, lower, "#${:X}", v.fc - 16);
          } else {
            put_fmt(out, lower, "#${:X}", v.fc);
          }
        } else if constexpr (std::is_same_v<T, m::CacheSpec>) {
          static constexpr std::array<std::string_view, 4> kCaches = {"NC", "DC", "IC", "BC"};
          // The mask keeps the index within the four names.
          put(out, kCaches[v.cache & 3u], lower);
        } else if constexpr (std::is_same_v<T, m::RawWord>) {
          put_fmt(out, lower, "#${:04X}", v.word);
        } else if constexpr (std::is_same_v<T, m::Acc>) {
          put_fmt(out, lower, "ACC{}", v.n);
        } else if constexpr (std::is_same_v<T, m::Macsr>) {
          put(out, "MACSR", lower);
        } else if constexpr (std::is_same_v<T, m::Mask>) {
          put(out, "MASK", lower);
        } else if constexpr (std::is_same_v<T, m::AccExt01>) {
          put(out, "ACCEXT01", lower);
        } else if constexpr (std::is_same_v<T, m::AccExt23>) {
          put(out, "ACCEXT23", lower);
        } else if constexpr (std::is_same_v<T, m::MacRegHalf>) {
          // The half letter is lower case in both letter cases.
          out += v.is_an ? (lower ? 'a' : 'A') : (lower ? 'd' : 'D');
          out += static_cast<char>('0' + (v.reg & 7));
          out += v.upper ? 'u' : 'l';
        } else {
          // NoOperand writes nothing. The assertion makes a new variant alternative without a
          // branch of its own fail to compile rather than vanish from the listing.
          static_assert(std::is_same_v<T, m::NoOperand>);
        }
      },
      operand.value());
}

}  // namespace zuviz
