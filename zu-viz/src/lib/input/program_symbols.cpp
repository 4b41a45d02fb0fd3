#include "input/program_symbols.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"
#include "vq/objfmt/dri_symbol.hpp"
#include "vq/objfmt/gemdos_program.hpp"

namespace zuviz {
namespace {

using vq::objfmt::dri_name_bytes;
constexpr std::size_t kDriRecord = vq::objfmt::kDriSymbolSize;
constexpr std::size_t kDriNameBytes = vq::objfmt::kDriNameSize;
constexpr std::size_t kDvpHead = 48;
constexpr std::size_t kDvpRecord = 22;
constexpr std::size_t kDvpNameBytes = 16;
constexpr std::uint16_t kContinuationType = vq::objfmt::kDriLongName;

constexpr std::string_view kNoteDvpShape =
    "DVP symtab region (0x0701 magic) is not 22-byte stride aligned or shorter than 48 bytes";
constexpr std::string_view kNoteMint =
    "MiNT/GCC symtab (not a DRI 14-byte symbol table; not parsed yet)";
constexpr std::string_view kNoteNlist =
    "sym_size is a multiple of 12 (MiNT/GCC 12-byte nlist \u2014 not a DRI 14-byte symbol table; "
    "not parsed yet)";
constexpr std::string_view kNoteNotDri = "sym_size is not a multiple of 14 (not a DRI symbol table)";
constexpr std::string_view kNoteNotDriShape = "sym region does not look like a DRI symbol table";

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t off) {
  return vq::read_be16(b, off).value_or(0);
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t off) {
  return vq::read_be32(b, off).value_or(0);
}

std::span<const std::uint8_t> trim_trailing_spaces(std::span<const std::uint8_t> s) {
  while (!s.empty() && s.back() == ' ') s = s.first(s.size() - 1);
  return s;
}

SymbolSegment dri_segment(std::uint16_t t) {
  namespace of = vq::objfmt;
  switch (t & of::kDriSectionBits) {
    case of::kDriBss: return SymbolSegment::Bss;
    case of::kDriText: return SymbolSegment::Text;
    case of::kDriData: return SymbolSegment::Data;
    default: return (t & of::kDriExternal) != 0 ? SymbolSegment::Abs : SymbolSegment::Unknown;
  }
}

SymbolSegment dvp_segment(std::uint16_t f) {
  if ((f & 0x0100) != 0) return SymbolSegment::Bss;
  if ((f & 0x0400) != 0) return SymbolSegment::Data;
  if ((f & 0x0800) != 0) return SymbolSegment::Abs;
  return SymbolSegment::Text;
}

// A first record whose name fills all eight bytes and whose type word
// carries $0048 announces GST long-name continuation records.
bool is_long_name_record(std::span<const std::uint8_t> rec) {
  const auto name = rec.first(kDriNameBytes);
  const bool full = std::none_of(name.begin(), name.end(), [](std::uint8_t c) { return c == 0; });
  return full && (be16(rec, vq::objfmt::kDriTypeOffset) & kContinuationType) == kContinuationType;
}

// Appends `bytes` to a name under construction with the rules of
// `clean_symbol_name`; a digit is escaped only where it would begin the name.
void append_cleaned(std::string& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t c : bytes) {
    if (vq::is_ascii_letter(c) || c == '.' || c == '@' || c == '_' ||
        (vq::is_ascii_digit(c) && !out.empty())) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("_x{:02X}", c);
    }
  }
}

// Appends one continuation piece of a long name. The piece continues the
// name, so its digits stay: "tst_add_" followed by "1" is tst_add_1.
void append_piece(std::string& name, std::span<const std::uint8_t> piece) {
  const auto trimmed = trim_trailing_spaces(piece);
  if (trimmed.empty()) {
    if (!piece.empty()) return;  // spaces only: nothing to add
    name += '_';                 // an empty piece still marks its record
    return;
  }
  append_cleaned(name, trimmed);
}

void append_dri_records(std::span<const std::uint8_t> table, std::vector<ProgramSymbol>& out) {
  const std::size_t n = table.size();
  std::size_t off = 0;
  while (n - off >= kDriRecord) {
    const auto rec = table.subspan(off, kDriRecord);
    off += kDriRecord;
    const vq::objfmt::DriSymbolRecord record = *vq::objfmt::decode_dri_symbol(rec);
    const std::uint16_t t = record.type;
    if (t == kContinuationType || (t & 0x3700) == 0x2000) continue;

    const auto raw_name = dri_name_bytes(rec.first(kDriNameBytes));
    std::string name = clean_symbol_name(trim_trailing_spaces(raw_name));

    if ((t & kContinuationType) == kContinuationType && raw_name.size() == kDriNameBytes) {
      // GST long names: whole 14-byte records of name text, for as long as
      // each piece fills its record.
      const std::size_t run = vq::objfmt::dri_continuation_records(table, off);
      for (std::size_t i = 0; i < run; ++i, off += kDriRecord) {
        append_piece(name, dri_name_bytes(table.subspan(off, kDriRecord)));
      }
    } else {
      // DRI continuation records: eight more name bytes each.
      while (n - off >= kDriRecord && be16(table, off + vq::objfmt::kDriTypeOffset) == kContinuationType) {
        const auto piece = dri_name_bytes(table.subspan(off, kDriNameBytes));
        off += kDriRecord;
        append_piece(name, piece);
      }
    }

    out.push_back(ProgramSymbol{std::move(name), record.value, t, (t & vq::objfmt::kDriGlobal) != 0,
                                dri_segment(t)});
  }
}

void append_dvp_records(std::span<const std::uint8_t> table, std::vector<ProgramSymbol>& out) {
  if (table.size() < kDvpHead) return;
  for (std::size_t off = kDvpHead; table.size() - off >= kDvpRecord; off += kDvpRecord) {
    const auto rec = table.subspan(off, kDvpRecord);
    const std::uint16_t f = be16(rec, 16);
    if (f == kContinuationType) continue;
    out.push_back(ProgramSymbol{clean_symbol_name(dri_name_bytes(rec.first(kDvpNameBytes))),
                                be32(rec, 18), f, (f & 0x1000) != 0, dvp_segment(f)});
  }
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

// Some tool chains store data and bss values relative to their own segment.
// They are taken so only when every value fits the segment's size while the
// values do not all read as addresses counted from the text start.
std::uint32_t segment_offset(const std::vector<ProgramSymbol>& symbols, SymbolSegment segment,
                             std::uint32_t size, std::uint32_t range_start) {
  if (size == 0) return 0;
  const std::uint32_t range_end = saturating_add(range_start, size);
  bool any = false;
  bool all_below_size = true;
  bool all_in_range = true;
  for (const ProgramSymbol& s : symbols) {
    if (s.segment != segment) continue;
    any = true;
    all_below_size = all_below_size && s.value < size;
    all_in_range = all_in_range && s.value >= range_start && s.value < range_end;
  }
  return any && all_below_size && !all_in_range ? range_start : 0;
}

void rebase_symbols(std::vector<ProgramSymbol>& symbols, const SymtabHeaderFields& h,
                    std::uint32_t load_base) {
  const std::uint32_t data_offset = segment_offset(symbols, SymbolSegment::Data, h.data_size, h.text_size);
  const std::uint32_t bss_offset =
      segment_offset(symbols, SymbolSegment::Bss, h.bss_size, h.text_size + h.data_size);
  for (ProgramSymbol& s : symbols) {
    switch (s.segment) {
      case SymbolSegment::Data: s.value += load_base + data_offset; break;
      case SymbolSegment::Bss: s.value += load_base + bss_offset; break;
      case SymbolSegment::Text:
      case SymbolSegment::Unknown: s.value += load_base; break;
      case SymbolSegment::Abs: break;
    }
  }
}

ProgramSymbolTable discarded(std::string_view note) {
  ProgramSymbolTable t;
  t.symtab_discard = note;
  return t;
}

// Which shape the table has: a note when it is not one this reader reads.
std::optional<std::string_view> dri_shape_refusal(std::span<const std::uint8_t> table,
                                                  const SymtabHeaderFields& header) {
  const std::size_t n = table.size();
  if (header.reserved == vq::objfmt::kMintMarker) return kNoteMint;
  if (n % kDriRecord != 0) return header.symbol_size % 12 == 0 ? kNoteNlist : kNoteNotDri;
  if (!looks_like_dri_record(table.first(10))) return kNoteNotDriShape;
  if (n >= 2 * kDriRecord) {
    if (is_long_name_record(table.first(kDriRecord))) {
      if (table[kDriRecord + 8] >= 0x80) return kNoteNotDriShape;
    } else if (!looks_like_dri_record(table.subspan(kDriRecord, 10))) {
      return kNoteNotDriShape;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string clean_symbol_name(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_cleaned(out, bytes);
  if (out.empty()) out.push_back('_');
  return out;
}

bool looks_like_dri_record(std::span<const std::uint8_t> r) {
  if (r.size() < 10) return false;
  static constexpr std::array<std::uint8_t, 4> kGcc{'G', 'C', 'C', ':'};
  static constexpr std::array<std::uint8_t, 4> kGnu{'G', 'N', 'U', ' '};
  if (std::equal(kGcc.begin(), kGcc.end(), r.begin()) ||
      std::equal(kGnu.begin(), kGnu.end(), r.begin())) {
    return false;
  }
  const auto name = r.first(kDriNameBytes);
  if (std::any_of(name.begin(), name.end(),
                  [](std::uint8_t c) { return c != 0 && !vq::is_ascii_printable(c); })) {
    return false;
  }
  if (std::none_of(name.begin(), name.end(), [](std::uint8_t c) {
        return c == '_' || vq::is_ascii_digit(c) || vq::is_ascii_letter(c);
      })) {
    return false;
  }
  namespace of = vq::objfmt;
  const std::uint16_t t = be16(r, of::kDriTypeOffset);
  if ((t & of::kDriExternal) != 0 || ((t & of::kDriDefined) != 0 && (t & of::kDriGlobal) != 0)) return true;
  if ((t & of::kDriGlobal) != 0 && (t & of::kDriSectionBits) != 0) return true;
  // A type word whose high byte reads as an upper-case letter and whose low
  // byte is a letter too is more likely name text than a DRI type.
  const std::uint16_t masked = t & 0xD700;
  if (masked >= 0x4100 && masked <= 0x5AFF)
    return !vq::is_ascii_letter(static_cast<std::uint8_t>(t));
  return true;
}

ProgramSymbolTable read_program_symbols(std::span<const std::uint8_t> table,
                                        const SymtabHeaderFields& header, std::uint32_t load_base) {
  ProgramSymbolTable result;
  const std::size_t n = table.size();
  if (n == 0) return result;

  if (n >= 2 && table[0] == 0x07 && table[1] == 0x01) {
    if (!has_dvp_table_shape(table)) return discarded(kNoteDvpShape);
    result.dvp_table = true;
    append_dvp_records(table, result.symbols);
  } else {
    if (const auto note = dri_shape_refusal(table, header)) return discarded(*note);
    append_dri_records(table, result.symbols);
  }
  rebase_symbols(result.symbols, header, load_base);
  return result;
}

std::vector<ProgramSymbol> decode_dri_symbol_records(std::span<const std::uint8_t> table) {
  std::vector<ProgramSymbol> symbols;
  append_dri_records(table, symbols);
  return symbols;
}

std::vector<ProgramSymbol> decode_dvp_symbol_records(std::span<const std::uint8_t> table) {
  std::vector<ProgramSymbol> symbols;
  append_dvp_records(table, symbols);
  return symbols;
}

bool has_dvp_table_shape(std::span<const std::uint8_t> table) {
  return table.size() >= kDvpHead && table[0] == 0x07 && table[1] == 0x01 &&
         (table.size() - kDvpHead) % kDvpRecord == 0;
}

void rebase_program_symbols(std::vector<ProgramSymbol>& symbols, const SymtabHeaderFields& header,
                            std::uint32_t load_base) {
  rebase_symbols(symbols, header, load_base);
}

ProgramSymbolTable read_program_symbols_at_default_base(std::span<const std::uint8_t> table,
                                                        const SymtabHeaderFields& header) {
  return read_program_symbols(table, header, kDefaultLoadBase);
}

}  // namespace zuviz
