/*
 * Builds a DRI object in memory in one of three flavours: GEMDOS header, text, data, symbol
 * records, then one relocation word for each 16-bit word of text and data. write_dri_object
 * gathers candidate names, lets add_dri_symbol choose and type the records, and then has
 * write_relocations fill the relocation words and store addends into the image copies.
 * DriWorkingLists is shared by these steps and maps a name to its record position and, separately,
 * to its external number. Symbols must be settled before relocations, which look up both.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "object_image.hpp"
#include "vq/assembler/data_values.hpp"
#include "vq/assembler/dri.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/base/bytes.hpp"
#include "vq/objfmt/dri_object.hpp"
#include "vq/objfmt/dri_symbol.hpp"
#include "vq/objfmt/gemdos_program.hpp"

namespace vq::assembler {

namespace {

using objfmt::kDriBss;
using objfmt::kDriData;
using objfmt::kDriDefined;
using objfmt::kDriEquated;
using objfmt::kDriExternal;
using objfmt::kDriGlobal;
using objfmt::kDriText;

// The type bit of an absolute symbol whose value is an address inside the
// program image.
constexpr std::uint16_t kDriImageAddress = 0x0020;

bool is_external(const AsmSymbol& s) { return s.section.tag == SymbolSection::kExternal; }

// The value of the symbol under the layout displaced by the image marker,
// when the assembly recorded one.
std::optional<std::uint32_t> shadow_value(const AsmSymbolTable& table, const std::string& name) {
  const auto it = table.shadow_values.find(name);
  if (it == table.shadow_values.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it->second);
}

// An absolute symbol that moves with the image: its shadow differs from its
// value by the marker, as the data emitter tests it.
bool has_image_shadow(const AsmSymbolTable& table, const std::string& name, const AsmSymbol& s) {
  // A name without a shadow, or one listed as excluded, does not move with the image.
  const auto it = table.shadow_values.find(name);
  if (it == table.shadow_values.end() || table.shadow_excluded.contains(name)) return false;
  // The value is read as signed 32 bits before widening, so 0xFFFFFFFE counts as -2 in the 64-bit
  // difference.
  return it->second - static_cast<std::int64_t>(static_cast<std::int32_t>(s.value)) == kShadowDelta;
}

// The flavour-2 written name: a scope-qualified local ("scope .name") from
// its dot on.
std::string written_name(DriFlavour flavour, const std::string& name) {
  // "main .loop" is written as ".loop". The indexes still use the full name, so locals of
  // different scopes stay apart.
  if (flavour == DriFlavour::Madmac) {
    if (const auto space = name.find(' '); space != std::string::npos) return name.substr(space + 1);
  }
  return name;
}

// Decides which table symbols get a record. Plain keeps globals and externals, Alcyon everything.
// Madmac drops just the private absolute symbols that nothing refers to and that have neither an
// offset label nor an image shadow.
bool keeps(DriFlavour flavour, const AsmSymbolTable& table, const std::string& name, const AsmSymbol& s) {
  switch (flavour) {
    case DriFlavour::Plain: return s.global || is_external(s);
    case DriFlavour::Alcyon: return true;
    case DriFlavour::Madmac:
      return s.global || is_external(s) || s.section.tag != SymbolSection::kAbsolute || s.offset_label != 0 ||
             symbol_is_referenced(table, name) || has_image_shadow(table, name, s);
  }
  return false;
}

// Gives a name its external number, the next free one at first sight and the same one on later
// calls.
std::uint32_t note_external(DriWorkingLists& lists, const std::string& name) {
  const auto [it, added] = lists.external_index.try_emplace(name, static_cast<std::uint32_t>(lists.externals.size()));
  if (added) lists.externals.push_back(name);
  return it->second;
}

// Indexes the record under its source name, whatever name is written. The caller must have checked
// that the name is new, since emplace would keep the old position while the record is still
// appended.
void push_output(DriWorkingLists& lists, const std::string& name, std::string written, std::uint16_t type,
                 std::uint32_t value) {
  lists.symbol_index.emplace(name, static_cast<std::uint32_t>(lists.symbols.size()));
  lists.symbols.push_back({std::move(written), type, value});
}

// Sorting gives a repeatable order that does not depend on the map.
std::vector<std::string> sorted_names(const AsmSymbolTable& table, const std::unordered_set<std::string>& skip) {
  std::vector<std::string> out;
  for (const auto& [name, s] : table.symbols) {
    if (!skip.contains(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Joins three sources without repeats, the earliest place winning: the recorded order, table names
// it lacks, and names that occur in relocations alone. This order decides the order of the symbol
// records.
std::vector<std::string> candidate_names(const Assembler& a, const AsmSymbolTable& table) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  const auto add = [&](const std::string& n) {
    if (seen.insert(n).second) names.push_back(n);
  };
  if (!table.order.empty()) {
    for (const std::string& n : table.order) add(n);
  } else {
    // sorted_names returns a finished list before the loop runs, so add may change the set it was
    // filtered with. The second sorted pass then finds nothing left.
    for (const std::string& n : sorted_names(table, seen)) add(n);
  }
  for (const std::string& n : sorted_names(table, seen)) add(n);
  for (const AsmSection* s : {&a.text, &a.data}) {
    for (const AsmReloc& r : s->relocations) {
      if (r.symbol && !r.symbol->empty()) add(*r.symbol);
    }
  }
  return names;
}

// A copy of one section's bytes, with its start in text followed by data: 0 for text, the text
// size for data.
struct Image {
  std::vector<std::uint8_t> bytes;
  std::uint32_t base = 0;  // where it starts in the combined image
};


// The relocation stream. Word k describes the two image bytes at 2k, counted through text and on
// into data; words nobody sets keep the value for no relocation.
class RelocWords {
 public:
  explicit RelocWords(std::uint64_t count) : words_(count, objfmt::kDriRelocNone) {}
  std::uint64_t size() const { return words_.size(); }
  // Does no range check, so the caller must know that k is below size().
  void set(std::uint64_t k, std::uint16_t v) { words_[k] = v; }
  // The two words of a long whose high word is `k`; false when the second
  // would lie past the stream.
  bool mark_long(std::uint64_t k, std::uint16_t second) {
    // Tested before either word is written, so a refused long leaves the stream unchanged.
    if (k + 1 >= words_.size()) return false;
    words_[k] = objfmt::kDriRelocLongHigh;
    words_[k + 1] = second;
    return true;
  }
  void append_to(std::vector<std::uint8_t>& out) const {
    for (const std::uint16_t w : words_) put_be16(out, w);
  }

 private:
  std::vector<std::uint16_t> words_;
};

using Result = std::expected<void, PureCObjectError>;

// Marks the places the assembler noted in its own lists. It runs before write_relocations, which
// then overwrites the words that have a real relocation.
Result mark_alcyon_words(const Assembler& a, std::uint32_t text_size, RelocWords& words) {
  for (const std::uint32_t x : a.text.section_values) {
    if (x / 2 >= words.size()) return std::unexpected(PureCObjectError::reloc_offset_out_of_range(x));
    words.set(x / 2, objfmt::kDriRelocMarked);
  }
  for (const std::uint32_t x : a.text.long_offsets) {
    if (!words.mark_long(x / 2, objfmt::kDriRelocNone)) {
      return std::unexpected(PureCObjectError::reloc_offset_out_of_range(x));
    }
  }
  for (const std::uint32_t x : a.data.long_offsets) {
    // Data words follow the text words: with 0x100 bytes of text, a long at data offset 6 starts
    // at word 0x80 + 3 = 0x83. The error reports the joined offset, here 0x106.
    if (!words.mark_long(std::uint64_t{text_size / 2} + x / 2, objfmt::kDriRelocNone)) {
      return std::unexpected(PureCObjectError::reloc_offset_out_of_range(
          static_cast<std::uint32_t>(std::uint64_t{x} + text_size)));
    }
  }
  return {};
}

// On failure sets fault and returns a 0 that must not be used; on success leaves fault alone, so
// the caller passes in a Result that holds success.
std::uint16_t reloc_word(std::uint16_t code, std::uint32_t symbol, AsmRelocKind kind,
                         std::expected<void, PureCObjectError>& fault) {
  if (symbol > objfmt::kDriRelocMostSymbol) {
    fault = std::unexpected(PureCObjectError::unsupported_relocation(kind));
    return 0;
  }
  // The range check above is what lets the encoder's result be dereferenced without a test.
  return *objfmt::encode_dri_reloc_word({code, static_cast<std::uint16_t>(symbol)});
}

// One section's relocations into its image copy and the word stream.
Result write_relocations(const AsmSection& section, Image& image, DriFlavour flavour, DriWorkingLists& lists,
                         RelocWords& words) {
  // Addresses run text, data, bss, so these are the bases for references into data and bss.
  const std::uint64_t data_base = lists.text_size;
  const std::uint64_t bss_base = std::uint64_t{lists.text_size} + lists.data_size;
  for (const AsmReloc& r : section.relocations) {
    const auto refuse = [&] { return std::unexpected(PureCObjectError::unsupported_relocation(r.kind)); };
    // Position in the joined image, used for the word stream and for errors. The section's own
    // bytes are addressed by r.offset.
    const std::uint64_t at = std::uint64_t{image.base} + r.offset;
    const auto out_of_range = [&] {
      return std::unexpected(PureCObjectError::reloc_offset_out_of_range(static_cast<std::uint32_t>(at)));
    };
    // An empty symbol name counts as none, in line with candidate_names, which skips it.
    const bool symbol_target = r.symbol && !r.symbol->empty();
    // A word of the stream stands for an aligned word of the image: a field
    // that starts mid-word, or does not fit its section, cannot be marked.
    const auto field_fits = [&](std::uint32_t width) {
      // Added in 64 bits so that an offset near 2^32 cannot wrap round and appear to fit.
      return at % 2 == 0 && std::uint64_t{r.offset} + width <= image.bytes.size();
    };
    switch (r.kind) {
      case AsmRelocKind::Abs32: {
        if (!field_fits(4)) return out_of_range();
        std::uint32_t value = static_cast<std::uint32_t>(r.addend);
        std::uint16_t second = 0;
        Result fault;
        // A section reference stores its address in the joined layout. With 0x100 bytes of text
        // and 0x40 of data, addend 4 into bss becomes 0x144; text needs no base.
        if (!symbol_target) {
          if (r.section.code == 1) value += static_cast<std::uint32_t>(data_base);
          if (r.section.code == 2) value += static_cast<std::uint32_t>(bss_base);
          // The second word depends on the flavour and not on the section the reference points
          // into.
          second = flavour == DriFlavour::Plain ? objfmt::kDriRelocData : objfmt::kDriRelocText;
        } else if (flavour == DriFlavour::Madmac) {
          // Madmac numbers a symbol by its record position, so a symbol without a record cannot be
          // expressed. The other flavours use the external number.
          const auto it = lists.symbol_index.find(*r.symbol);
          if (it == lists.symbol_index.end()) return refuse();
          second = reloc_word(objfmt::kDriRelocExternal, it->second, r.kind, fault);
        } else {
          second = reloc_word(objfmt::kDriRelocExternal, note_external(lists, *r.symbol), r.kind, fault);
        }
        // fault starts out as success, so this is true just when reloc_word refused the number.
        if (!fault) return std::unexpected(fault.error());
        store_field_bytes(image.bytes, r.offset, 4, value);
        if (!words.mark_long(at / 2, second)) return out_of_range();
        break;
      }
      case AsmRelocKind::Pc16: {
        // Only a reference to an external symbol has an encoding: the word
        // names the symbol's record, and the field keeps its displacement.
        if (!symbol_target) return refuse();
        // This form uses the record position in all flavours, and the record must carry the
        // external bit.
        const auto it = lists.symbol_index.find(*r.symbol);
        if (it == lists.symbol_index.end() || (lists.symbols[it->second].type & kDriExternal) == 0) return refuse();
        if (!field_fits(2)) return out_of_range();
        Result fault;
        const std::uint16_t word = reloc_word(objfmt::kDriRelocPcExternal, it->second, r.kind, fault);
        if (!fault) return std::unexpected(fault.error());
        store_field_bytes(image.bytes, r.offset, 2, static_cast<std::uint32_t>(r.addend));
        // Needs no range test of its own: field_fits has shown that both bytes lie inside this
        // section's image.
        words.set(at / 2, word);
        break;
      }
      default:
        // A 16-bit absolute field, a 32-bit PC-relative one and the byte
        // fields have no relocation word.
        return refuse();
    }
  }
  return {};
}

}  // namespace

// Adds the record for a name if it belongs to the current pass: externals when the flag is true,
// definitions when it is false. A name that already has a record is left alone, so names can be
// offered repeatedly.
void add_dri_symbol(DriWorkingLists& lists, DriFlavour flavour, const std::string& name, bool externals) {
  if (lists.symbol_index.contains(name)) return;
  const AsmSymbolTable& table = *lists.table;
  const auto it = table.symbols.find(name);
  // A name the table does not know is treated as an undefined external with value 0, and waits for
  // the external pass.
  if (it == table.symbols.end()) {
    if (!externals) return;
    note_external(lists, name);
    push_output(lists, name, written_name(flavour, name),
                flavour == DriFlavour::Alcyon ? kDriDefined | kDriGlobal | kDriExternal : kDriDefined | kDriExternal,
                0);
    return;
  }
  const AsmSymbol& s = it->second;
  if (!keeps(flavour, table, name, s)) return;
  const bool external = is_external(s);
  if (external != externals) return;
  // The global bit for definitions. Alcyon uses it for symbols in sections alone; its absolute
  // types below leave it out.
  const std::uint16_t g = flavour == DriFlavour::Plain || s.global ? kDriGlobal : 0;
  const bool alcyon = flavour == DriFlavour::Alcyon;
  std::uint16_t type = 0;
  std::uint32_t value = s.value;
  if (external) {
    note_external(lists, name);
    const bool common = s.common_size.has_value();
    // Alcyon marks a plain import global and a common not, madmac the other
    // way round; the plain flavour marks neither.
    const bool marked = alcyon ? !common : flavour == DriFlavour::Madmac && common;
    type = marked ? kDriDefined | kDriGlobal | kDriExternal : kDriDefined | kDriExternal;
    // A common symbol carries its size as its value, a plain import 0.
    value = s.common_size.value_or(0);
  } else if (s.section.tag != SymbolSection::kAbsolute) {
    // Values become addresses in the joined layout. Named sections fall under the default and are
    // written as text with no base added.
    switch (s.section.tag) {
      case SymbolSection::kData:
        type = kDriDefined | kDriData;
        value += lists.text_size;
        break;
      case SymbolSection::kBss:
        type = kDriDefined | kDriBss;
        value += lists.text_size + lists.data_size;
        break;
      default: type = kDriDefined | kDriText; break;
    }
    type |= g;
  } else if (has_image_shadow(table, name, s)) {
    // The type says the value is an image address, and the shadow value is written in place of the
    // symbol's own.
    type = kDriDefined | kDriEquated | kDriImageAddress | (alcyon ? 0 : g);
    value = shadow_value(table, name).value_or(s.value);
  } else if (s.offset_label != 0) {
    // A symbol tied to an offset label is defined but, unlike other absolute symbols, not marked
    // as equated.
    type = kDriDefined | (alcyon ? 0 : g);
  } else {
    type = kDriDefined | kDriEquated | (alcyon ? 0 : g);
  }
  push_output(lists, name, written_name(flavour, name), type, value);
}

// Stops at the first relocation that has no encoding or does not fit, and returns that error
// without any output.
std::expected<std::vector<std::uint8_t>, PureCObjectError> write_dri_object(const Assembler& a,
                                                                           const AsmSymbolTable& table,
                                                                           DriFlavour flavour) {
  Image text{copy_section_image(a.text), 0};
  const auto text_size = static_cast<std::uint32_t>(text.bytes.size());
  Image data{copy_section_image(a.data), text_size};
  const auto data_size = static_cast<std::uint32_t>(data.bytes.size());
  const std::uint32_t bss_size = section_size(a.bss);

  DriWorkingLists lists{.table = &table, .text_size = text_size, .data_size = data_size};
  lists.names = candidate_names(a, table);
  // Flavours 0 and 1 put the externals first, so that an external's number
  // is also its record's position.
  const bool externals_first = flavour != DriFlavour::Madmac;
  // Each name is offered in both passes and add_dri_symbol takes it in one of them. Madmac thus
  // gets definitions first, the other flavours externals first.
  for (const bool pass : {externals_first, !externals_first}) {
    for (const std::string& n : lists.names) add_dri_symbol(lists, flavour, n, pass);
  }

  // Rounded up so that an odd last byte still has a word: 6 bytes of text and 5 of data give 6
  // words.
  RelocWords words((std::uint64_t{text_size} + data_size + 1) / 2);
  if (flavour == DriFlavour::Alcyon) {
    if (auto marked = mark_alcyon_words(a, text_size, words); !marked) return std::unexpected(marked.error());
  }
  // Runs after the symbol passes, whose indexes it reads, and before the images are copied out,
  // since it changes them. Text goes first, so externals first met in a relocation are numbered
  // from text on.
  if (auto r = write_relocations(a.text, text, flavour, lists, words); !r) return std::unexpected(r.error());
  if (auto r = write_relocations(a.data, data, flavour, lists, words); !r) return std::unexpected(r.error());

  std::vector<std::uint8_t> out;
  objfmt::append_gemdos_header(
      out, {.text_size = text_size,
            .data_size = data_size,
            .bss_size = bss_size,
            .symbol_size = static_cast<std::uint32_t>(lists.symbols.size() * objfmt::kDriSymbolSize)});
  out.insert(out.end(), text.bytes.begin(), text.bytes.end());
  out.insert(out.end(), data.bytes.begin(), data.bytes.end());
  for (const DriOutputSymbol& s : lists.symbols) {
    const auto encoded = source_text_to_bytes(s.name);
    objfmt::append_dri_symbol(out, {.name = objfmt::dri_name_field(encoded.bytes()), .type = s.type, .value = s.value});
  }
  words.append_to(out);
  return out;
}

}  // namespace vq::assembler
