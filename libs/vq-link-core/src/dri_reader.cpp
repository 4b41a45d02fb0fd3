/*
 * Turns DRI objects and a.out objects into the linker's object model, and names the flags of a
 * program header. Both readers check the declared sizes against the file first, then enter three
 * fixed sections with their unnamed symbols, then the named symbols, and last the relocations,
 * which refer to symbols by the numbers given before. Symbol values and addends that are image
 * addresses are turned into offsets from their section's start. Section contents and names are
 * views into the input bytes, so those bytes must outlive the object.
 */
#include "vq/link/dri_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "reader_support.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/objfmt/aout.hpp"
#include "vq/objfmt/dri_object.hpp"
#include "vq/objfmt/dri_symbol.hpp"
#include "vq/objfmt/gemdos_program.hpp"

namespace vq::link {
namespace {

using namespace vq::objfmt;

std::string_view as_text(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The three sections of both formats. Text and data contents follow the
// header back to back; bss has none.
void add_sections(ObjectFile& out, Bytes file, std::size_t header, std::uint32_t text, std::uint32_t data,
                  std::uint32_t bss) {
  // The vector's order is a rule for the whole file: 0 is text, 1 is data, 2 is bss, and the
  // readers use these numbers directly. The caller must have checked that the header, text and
  // data fit in the file, since subspan does not check.
  out.sections = {
      ObjectSection{.name = ".text",
                    .data = file.subspan(header, text),
                    .size = text,
                    .align = 2,
                    .flags = 6,
                    .offset = static_cast<std::uint32_t>(header),
                    .kind = SectionKind::Text},
      ObjectSection{.name = ".data",
                    .data = file.subspan(header + text, data),
                    .size = data,
                    .align = 2,
                    .flags = 2,
                    .offset = static_cast<std::uint32_t>(header + text),
                    .kind = SectionKind::Data},
      ObjectSection{.name = ".bss", .size = bss, .align = 2, .flags = 2, .kind = SectionKind::Bss},
  };
  // One unnamed symbol per section, at the same number as the section. Local relocations name
  // symbols 0 to 2 on the strength of this, so nothing may enter the symbol list earlier.
  for (std::uint16_t i = 0; i < 3; ++i) out.symbols.push_back(ObjectSymbol{.section = SectionIndex::idx(i)});
}

void warn(std::vector<LinkDiagnostic>& diagnostics, std::string_view file, std::string message) {
  push_link_diagnostic(diagnostics, LinkDiagnostic{std::string(file), std::move(message), DiagnosticSeverity::Warning});
}

// ---- DRI --------------------------------------------------------------------

// The 8 name bytes up to the first NUL, without trailing spaces.
// (A view into the file's record, which the model keeps.)
std::string_view dri_name(Bytes record) {
  std::string_view name = as_text(dri_name_bytes(record.first(kDriNameSize)));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // A name that is not valid UTF-8 becomes empty, but its symbol still enters the list, so the
  // numbering of the others holds.
  return is_valid_utf8(name) ? name : std::string_view{};
}

// Reads header, text, data, symbol table and relocation words, which lie in the file in that
// order. A broken size or an invalid PC-relative relocation refuses the whole object, while a
// symbol table of uneven length only gives a warning and loses its incomplete last record.
std::optional<ObjectFile> dri_object(Bytes file, std::string_view name, std::vector<LinkDiagnostic>& diagnostics) {
  auto fail = [&](std::string message) { return refuse(diagnostics, name, std::move(message)); };
  const auto header = decode_gemdos_header(file);
  if (!header) return fail("DRI file too short");
  if (!header->has_magic()) return fail(fmt::format("not a DRI object (magic {:#06x})", header->magic));
  const std::uint32_t text = header->text_size;
  const std::uint32_t data = header->data_size;
  const std::uint32_t bss = header->bss_size;
  const std::uint32_t sym_size = header->symbol_size;
  const bool relocatable = header->has_relocations();
  // In 64 bits: four sizes of up to 4 GiB each must not wrap past the check.
  const std::uint64_t image = std::uint64_t{text} + data;
  const std::uint64_t symbols_end = kGemdosHeaderSize + image + sym_size;
  if (symbols_end > file.size()) {
    return fail(fmt::format("DRI sections exceed file size (need {}, have {})", symbols_end, file.size()));
  }
  const bool has_relocs = image != 0 && relocatable;
  // The relocation table has one word for each word of text and data, so it is as long as the
  // image itself.
  if (has_relocs && symbols_end + image > file.size()) {
    return fail(fmt::format("DRI reloc table out of bounds (need {}, have {})", symbols_end + image, file.size()));
  }

  ObjectFile out;
  add_sections(out, file, kGemdosHeaderSize, text, data, bss);

  if (sym_size % kDriSymbolSize != 0) {
    warn(diagnostics, name, fmt::format("DRI sym_size {} not a multiple of 14; truncated", sym_size));
  }
  const Bytes table = file.subspan(kGemdosHeaderSize + image, sym_size);
  const std::size_t count = sym_size / kDriSymbolSize;
  auto record = [&](std::size_t i) { return table.subspan(i * kDriSymbolSize, kDriSymbolSize); };
  // Model symbol of each record that begins a symbol; continuation records
  // of long names hold none.
  constexpr std::uint32_t kNoSymbol = 0xFFFFFFFF;
  // PC-relative relocations count table records, continuations included, while the model counts
  // symbols. If record 0 has one continuation, record 0 maps to symbol 3, record 1 to none and
  // record 2 to symbol 4.
  std::vector<std::uint32_t> symbol_of(count, kNoSymbol);
  std::vector<std::uint32_t> externals;
  out.symbols.reserve(3 + count);
  for (std::size_t i = 0; i < count;) {
    const DriSymbolRecord rec = *decode_dri_symbol(record(i));
    const std::uint16_t type = rec.type;
    const std::uint32_t value = rec.value;
    std::size_t next = i + 1;
    // The name goes on in the records that follow; they hold no symbol.
    if ((type & kDriLongName) != 0) next += dri_continuation_records(table.first(count * kDriSymbolSize), next * kDriSymbolSize);
    const auto index = static_cast<std::uint32_t>(out.symbols.size());
    symbol_of[i] = index;
    ObjectSymbol sym{.name = dri_name(record(i))};
    if ((type & kDriExternal) != 0) {
      sym.section = SectionIndex::undef();
      sym.bind = SymbolBinding::Global;
      // Long relocations number the external symbols alone, in table order, so they need a list of
      // their own.
      externals.push_back(index);
    } else {
      sym.value = value;
      if ((type & kDriSectionBits) != 0) {
        // When several section bits are set, bss wins over data and data over text.
        const std::uint16_t in = (type & kDriBss) != 0 ? 2 : (type & kDriData) != 0 ? 1 : 0;
        sym.section = SectionIndex::idx(in);
        // A DRI object is one image, text then data then bss, and its
        // addresses count from the start of the text: the long fields above
        // and the symbol values alike. The model counts from the start of each
        // section, as the relocations' addends do. A value below its
        // section's start cannot be an image address; it is taken as an
        // offset already, as some writers store it.
        const std::uint64_t start = in == 0 ? 0 : in == 1 ? text : image;
        // With 0x100 bytes of text and 0x40 of data, a bss symbol at 0x150 becomes offset 0x10,
        // and one with value 0x20 stays 0x20.
        if (value >= start) sym.value = static_cast<std::uint32_t>(value - start);
      } else {
        sym.section = (type & kDriEquated) != 0 ? SectionIndex::abs() : SectionIndex::abs_storage();
      }
      sym.bind = (type & kDriGlobal) != 0 ? SymbolBinding::Global : SymbolBinding::Local;
    }
    out.symbols.push_back(sym);
    i = next;
  }

  if (has_relocs) {
    const Bytes words = file.subspan(symbols_end, image);
    const std::size_t n = image / 2;
    for (std::size_t j = 0; j < n;) {
      // Word j describes the two image bytes at 2 * j. With 0x10 bytes of text, word 9 stands for
      // image offset 0x12, which is offset 2 of the data.
      const std::uint16_t word = be16_at(words, 2 * j);
      const std::uint64_t p = 2 * std::uint64_t{j};
      const std::uint16_t section = p < text ? 0 : 1;
      const auto offset = static_cast<std::uint32_t>(p < text ? p : p - text);
      const Bytes contents = out.sections[section].data;
      if (const DriRelocWord code = decode_dri_reloc_word(word); code.code == kDriRelocPcExternal) {
        const std::size_t r = code.symbol;
        // A number past the table or one that lands on a continuation record has no symbol to
        // refer to.
        if (r >= count || symbol_of[r] == kNoSymbol) {
          return fail("DRI PC-relative relocation references invalid symbol record");
        }
        if (std::uint64_t{offset} + 2 > contents.size()) return fail("DRI PC-relative field crosses section boundary");
        // The field's own 16 bits become the addend, sign-extended, so 0xFFFE counts as -2.
        out.relocs.push_back({.offset = offset,
                              .symbol = symbol_of[r],
                              .addend = static_cast<std::int16_t>(be16_at(contents, offset)),
                              .section = section,
                              .rtype = {RelocKind::kPc16, 0}});
        j += 1;
      } else if (word == kDriRelocLongHigh) {
        // A long field takes two words: the first marks it and the second says what it refers to.
        // That is why this branch moves on by two; reading the second word as an entry of its own
        // would misplace the relocation.
        const std::uint16_t w2 = j + 1 < n ? be16_at(words, 2 * (j + 1)) : 0;
        std::uint32_t symbol = 0;
        std::uint32_t addend = 0;
        if (w2 == kDriRelocData || w2 == kDriRelocText) {
          const std::uint32_t v = be32_at(contents, offset);
          // The field holds an image address, and its range picks the section. With 0x100 bytes of
          // text and 0x40 of data, 0x120 becomes data plus 0x20 and 0x148 becomes bss plus 8.
          if (v < text) {
            symbol = 0, addend = v;
          } else if (v < image) {
            symbol = 1, addend = v - text;
          } else {
            symbol = 2, addend = static_cast<std::uint32_t>(v - image);
          }
        } else if (!externals.empty()) {
          const std::size_t k = w2 < kDriRelocExternal ? 0 : (w2 - kDriRelocExternal) >> kDriRelocSymbolShift;
          symbol = externals[k < externals.size() ? k : 0];
          // The field of an external reference holds what is added to the
          // symbol (the 4 of `_ext+4`); the relocation carries it from here
          // on, since the link writes the field whole.
          addend = be32_at(contents, offset);
        }
        out.relocs.push_back({.offset = offset,
                              .symbol = symbol,
                              .addend = static_cast<std::int32_t>(addend),
                              .section = section,
                              .rtype = {RelocKind::k32, 0}});
        j += 2;
      } else {
        // Any other word asks for no relocation here, and the walk moves on to the next image
        // word.
        j += 1;
      }
    }
  }
  return out;
}

// ---- a.out ------------------------------------------------------------------

// `v` cut to `width` bytes and sign-extended.
std::int32_t sign_extend(std::uint32_t v, unsigned width) {
  switch (width) {
    case 1:
      return static_cast<std::int8_t>(v);
    case 2:
      return static_cast<std::int16_t>(v);
    default:
      return static_cast<std::int32_t>(v);
  }
}

// Reads a file laid out as header, text, data, text relocations, data relocations, symbols and
// strings. The symbols are read before the relocations, although they follow them in the file,
// because an external relocation needs its symbol's model number.
std::optional<ObjectFile> aout_object(Bytes file, std::string_view name, std::vector<LinkDiagnostic>& diagnostics) {
  auto fail = [&](std::string message) { return refuse(diagnostics, name, std::move(message)); };
  const auto header = decode_aout_header(file);
  if (!header) return fail("VBCC DRI file too short");
  if (header->magic != kAoutMagic) {
    return fail(fmt::format("not an a.out OMAGIC object (magic_lo {:#06x})", header->magic));
  }
  const std::uint32_t a_text = header->text_size;
  const std::uint32_t a_data = header->data_size;
  const std::uint32_t a_bss = header->bss_size;
  const std::uint32_t a_syms = header->symbol_size;
  const std::uint32_t a_trsize = header->text_reloc_size;
  const std::uint32_t a_drsize = header->data_reloc_size;
  const std::uint64_t rsum = std::uint64_t{a_trsize} + a_drsize;
  // A sum above 32 bits stays at the maximum instead of wrapping, so the size check below cannot
  // mistake an oversized table for a small one.
  const std::uint32_t relocs_size = rsum > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(rsum);
  const std::uint64_t image = std::uint64_t{a_text} + a_data;
  const std::uint64_t need = kAoutHeaderSize + image + relocs_size + a_syms;
  if (need > file.size()) {
    return fail(fmt::format("VBCC DRI sections exceed file size (need {}, have {})", need, file.size()));
  }

  ObjectFile out;
  add_sections(out, file, kAoutHeaderSize, a_text, a_data, a_bss);

  if (a_syms % kAoutSymbolSize != 0) {
    warn(diagnostics, name, fmt::format("VBCC DRI sym_size {} not a multiple of 12", a_syms));
  }
  const std::size_t relocs_at = kAoutHeaderSize + image;
  const std::size_t symbols_at = relocs_at + relocs_size;
  // The strings run from the end of the symbol table to the end of the file, and name offsets
  // count from their first byte.
  const Bytes strings = file.subspan(symbols_at + a_syms);
  const std::size_t count = a_syms / kAoutSymbolSize;
  // Model index of each record's symbol. An external relocation may name a
  // symbol the object defines (a global of its own): the relocation is
  // against that symbol, whose value the link adds to the field's addend.
  std::vector<std::uint32_t> model_symbol(count, 0);
  out.symbols.reserve(3 + count);
  for (std::size_t i = 0; i < count; ++i) {
    const AoutSymbol rec = *decode_aout_symbol(file.subspan(symbols_at + i * kAoutSymbolSize, kAoutSymbolSize));
    const std::uint32_t strx = rec.name_offset;
    const std::uint8_t type = rec.type;
    const std::uint32_t value = rec.value;
    ObjectSymbol sym;
    // An offset outside the strings leaves the name empty. The symbol is entered all the same,
    // because relocations refer to records by position.
    if (strx < strings.size()) {
      const std::string_view rest = as_text(strings.subspan(strx));
      const std::string_view text = rest.substr(0, rest.find('\0'));
      if (is_valid_utf8(text)) sym.name = text;
    }
    const unsigned segment = type & kAoutSectionBits;
    if (segment == 0) {
      // Undefined and absolute symbols alike: a linker resolves both by name.
      sym.section = SectionIndex::undef();
      sym.bind = SymbolBinding::Global;
    } else {
      if (segment == kAoutBss) {
        const std::uint32_t base = static_cast<std::uint32_t>(image);
        sym.section = SectionIndex::idx(2);
        // The value is an image address: with 0x140 bytes of text and data, 0x150 becomes offset
        // 0x10. Unlike in the DRI reader, a value below the section's start becomes 0.
        sym.value = value >= base ? value - base : 0;
      } else if ((type & kAoutData) == kAoutData) {
        sym.section = SectionIndex::idx(1);
        sym.value = value >= a_text ? value - a_text : 0;
      } else {
        sym.section = SectionIndex::idx(0);
        sym.value = value;
      }
      sym.bind = (type & kAoutExternal) != 0 ? SymbolBinding::Global : SymbolBinding::Local;
    }
    model_symbol[i] = static_cast<std::uint32_t>(out.symbols.size());
    out.symbols.push_back(sym);
  }

  const std::size_t reloc_count = relocs_size / kAoutRelocSize;
  const std::size_t text_relocs = a_trsize / kAoutRelocSize;
  out.relocs.reserve(reloc_count);
  for (std::size_t i = 0; i < reloc_count; ++i) {
    const AoutReloc rec = *decode_aout_reloc(file.subspan(relocs_at + i * kAoutRelocSize, kAoutRelocSize));
    const std::uint32_t address = rec.address;
    const std::uint32_t symbolnum = rec.symbol_number;
    const std::uint8_t flags = rec.flags;
    const unsigned length = rec.length_code();
    // This must come before the two tables below are indexed, as they have entries for codes 0 to
    // 2 only, for widths of 1, 2 and 4 bytes.
    if (length == 3) {
      return fail(fmt::format("a.out relocation {} has r_length code 3, which no 68k a.out writer emits", i));
    }
    const bool pcrel = rec.pc_relative();
    const bool external = rec.external();
    static constexpr std::uint8_t kAbsolute[3] = {RelocKind::k8, RelocKind::k16, RelocKind::k32};
    static constexpr std::uint8_t kPcRelative[3] = {RelocKind::kPc8, RelocKind::kPc16, RelocKind::kPc32};
    const RelocKind rtype{pcrel ? kPcRelative[length] : kAbsolute[length], 0};
    const unsigned width = 1u << length;
    // Only this relocation is dropped, with a warning; the rest of the object is still read.
    if (external && symbolnum >= count) {
      warn(diagnostics, name,
           fmt::format("a.out external reloc references out-of-bounds symbol index {} (total symbols {})", symbolnum,
                       count));
      continue;
    }
    std::uint16_t section = 0;
    std::uint32_t offset = address;
    // Without data relocations the address alone decides: with 0x100 bytes of text, address 0x120
    // is data offset 0x20. Otherwise the record's place in the table decides, and the address
    // already counts from its section's start.
    if (a_drsize == 0) {
      if (address >= a_text) section = 1, offset = address - a_text;
    } else if (i >= text_relocs) {
      section = 1;
    }
    const std::uint64_t field = kAoutHeaderSize + (section == 0 ? 0 : std::uint64_t{a_text}) + offset;
    std::uint32_t v = 0;
    // The bytes are put together in big-endian order, so 12 34 gives 0x1234. A field that would
    // run past the end of the file counts as 0.
    if (field + width <= file.size()) {
      for (unsigned b = 0; b < width; ++b) v = (v << 8) | file[field + b];
    }
    ObjectReloc reloc{.offset = offset, .section = section, .rtype = rtype};
    if (external) {
      reloc.symbol = model_symbol[symbolnum];
      reloc.addend = sign_extend(v, width);
    } else {
      // The segment of a local relocation: from the symbol number field,
      // else from the flag byte, else from where the field's value points.
      auto segment_code = [](std::uint32_t bits) -> std::optional<std::uint32_t> {
        // The mask drops the lowest bit, so 5 reads as 4. Other codes give none, which lets the
        // next source be tried.
        const std::uint32_t s = bits & 0x0E;
        if (s == 4 || s == 6 || s == 8) return s;
        return std::nullopt;
      };
      std::uint32_t segment = segment_code(symbolnum).value_or(segment_code(flags).value_or(0));
      if (segment == 0) segment = v < a_text ? 4 : v < image ? 6 : 8;
      const std::uint32_t base = segment == 4 ? 0 : segment == 6 ? a_text : static_cast<std::uint32_t>(image);
      reloc.symbol = segment == 4 ? 0 : segment == 6 ? 1 : 2;
      // The field holds an image address, so the section's base is taken off: 0x120 against a data
      // base of 0x100 leaves 0x20. An address just before the base, such as 0xF0, wraps in the
      // subtraction and comes back from the sign extension as -0x10.
      reloc.addend = sign_extend(v - base, width);
    }
    out.relocs.push_back(reloc);
  }
  return out;
}

}  // namespace

std::optional<ObjectFile> read_dri_object(SharedBytes input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics) {
  return read_shared_input(std::move(input), name, diagnostics, dri_object);
}

std::optional<ObjectFile> read_dri_object(std::span<const std::uint8_t> input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics) {
  return read_dri_object(share_bytes(input), name, diagnostics);
}

std::optional<ObjectFile> read_aout_object(SharedBytes input, std::string_view name,
                                           std::vector<LinkDiagnostic>& diagnostics) {
  return read_shared_input(std::move(input), name, diagnostics, aout_object);
}

std::optional<ObjectFile> read_aout_object(std::span<const std::uint8_t> input, std::string_view name,
                                           std::vector<LinkDiagnostic>& diagnostics) {
  return read_aout_object(share_bytes(input), name, diagnostics);
}

// The names come out in a fixed order, whatever combination is set: fastload with protection 2
// gives "fastload", "super". Protection 0 adds no name, and a value above 3 is shown as
// "mp-other".
std::vector<std::string> prg_flag_names(const PrgFlags& flags) {
  std::vector<std::string> out;
  if (flags.fastload) out.emplace_back("fastload");
  if (flags.ttramload) out.emplace_back("ttramload");
  if (flags.ttrammem) out.emplace_back("ttrammem");
  if (flags.shlib) out.emplace_back("shlib");
  switch (flags.protection) {
    case 0:
      break;
    case 1:
      out.emplace_back("global");
      break;
    case 2:
      out.emplace_back("super");
      break;
    case 3:
      out.emplace_back("readable");
      break;
    default:
      out.emplace_back("mp-other");
      break;
  }
  if (flags.sharedtext) out.emplace_back("sharedtext");
  if (flags.tpa) out.emplace_back("tpa");
  return out;
}

}  // namespace vq::link
