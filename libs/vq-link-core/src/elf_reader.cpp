#include "vq/link/elf_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "reader_support.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/objfmt/elf32.hpp"

namespace vq::link {
namespace {

using namespace vq::objfmt;

// The first reservations that counts from the file may ask for; the lists
// grow past them only as records are really there.
constexpr std::uint64_t kSymbolReserveCap = 4096;
constexpr std::uint64_t kRelocReservePerSectionCap = 4096;
constexpr std::uint64_t kRelocReserveCap = 65536;

using SectionHeader = ElfSectionHeader;

bool is_power_of_two_or_zero(std::uint32_t v) { return (v & (v - 1)) == 0; }

// The text from `offset` up to the first NUL or the end of the table; empty
// when the offset lies outside the table or the bytes are not UTF-8.
std::string_view elf_string_at(Bytes table, std::uint32_t offset) {
  if (offset >= table.size()) return {};
  const auto rest = table.subspan(offset);
  const auto end = std::ranges::find(rest, std::uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), static_cast<std::size_t>(end - rest.begin()));
  return is_valid_utf8(text) ? text : std::string_view{};
}

class ElfReader {
 public:
  ElfReader(Bytes file, std::string_view name, std::vector<LinkDiagnostic>& diagnostics)
      : file_(file), name_(name), diagnostics_(diagnostics) {}

  std::optional<ObjectFile> read();

 private:
  void error(std::string_view message) { push_link_diagnostic(diagnostics_, link_error(name_, message)); }
  void warn(std::string&& message) {
    push_link_diagnostic(diagnostics_,
                         LinkDiagnostic{std::string(name_), std::move(message), DiagnosticSeverity::Warning});
  }

  SectionHeader section_header(std::size_t index) const {
    return decode_elf_section_header(file_.subspan(shoff_ + index * shentsize_, kElfSectionHeaderSize)).value();
  }

  // The contents of a section: empty for no-bits sections; nothing, with the
  // error appended, when they reach past the end of the file.
  std::optional<Bytes> section_data(const SectionHeader& h) {
    if (h.type == kShtNobits) return Bytes{};
    const std::uint64_t end = std::uint64_t{h.offset} + h.size;
    if (end > file_.size()) {
      push_link_diagnostic(diagnostics_,
                           link_error_owned(name_, fmt::format("section data out of bounds (off={} size={} file={})",
                                                               h.offset, h.size, file_.size())));
      return std::nullopt;
    }
    return file_.subspan(h.offset, h.size);
  }

  void add_section(ObjectFile& out, std::size_t elf_index, SectionKind kind, bool with_contents);
  void read_symbols(ObjectFile& out);
  void read_relocations(ObjectFile& out);

  Bytes file_;
  std::string_view name_;
  std::vector<LinkDiagnostic>& diagnostics_;

  std::size_t shoff_ = 0;
  std::size_t shentsize_ = 0;
  std::size_t shnum_ = 0;
  Bytes section_names_;
  // ELF index of the sections chosen by name; 0 = none seen.
  std::size_t text_ = 0;
  std::size_t data_ = 0;
  std::size_t bss_ = 0;
  std::size_t symtab_ = 0;
  std::size_t strtab_ = 0;
  std::vector<std::size_t> other_sections_;
  std::vector<std::size_t> rela_sections_;
  // Model index of each ELF section that became a model section.
  std::vector<std::uint16_t> model_index_;
};

std::optional<ObjectFile> ElfReader::read() {
  const auto header = decode_elf_header(file_);
  if (!header) {
    error("ELF file too short");
    return std::nullopt;
  }
  if (!std::ranges::equal(std::span(header->ident).first(kElfMagic.size()), kElfMagic)) {
    error("not an ELF file (bad magic)");
    return std::nullopt;
  }
  if (header->ident[kElfClassByte] != kElfClass32) {
    error("not ELF32");
    return std::nullopt;
  }
  if (header->ident[kElfDataByte] != kElfDataBigEndian) {
    error("not big-endian ELF");
    return std::nullopt;
  }
  const std::uint16_t e_type = header->type;
  const std::uint16_t e_machine = header->machine;
  const std::uint32_t e_entry = header->entry;
  shoff_ = header->shoff;
  shentsize_ = header->shentsize;
  shnum_ = header->shnum;
  const std::uint16_t shstrndx = header->shstrndx;

  if (e_machine != kEm68k) {
    push_link_diagnostic(diagnostics_,
                         LinkDiagnostic{std::string(name_),
                                        fmt::format("unexpected e_machine {:#x} (expected EM_68K 0x0004)", e_machine),
                                        DiagnosticSeverity::Warning});
  }
  if (shentsize_ < kElfSectionHeaderSize) {
    error("ELF section header entry too small");
    return std::nullopt;
  }
  if (shoff_ == 0 || std::uint64_t{shoff_} + std::uint64_t{shnum_} * shentsize_ > file_.size()) {
    error("ELF section header table out of bounds");
    return std::nullopt;
  }
  if (shstrndx >= shnum_) {
    error("ELF shstrndx out of range");
    return std::nullopt;
  }
  const auto names = section_data(section_header(shstrndx));
  if (!names) return std::nullopt;
  section_names_ = *names;

  for (std::size_t i = 1; i < shnum_; ++i) {
    const SectionHeader h = section_header(i);
    if (h.type == kShtNull) continue;
    if (!is_power_of_two_or_zero(h.addralign)) {
      error(fmt::format("ELF section {} has invalid alignment {:#x}; expected zero or a power of two", i, h.addralign));
      return std::nullopt;
    }
    // A later section of one of these names replaces an earlier one, which
    // is then left out of the model: an object with both a ".text" and a
    // "CODE" section keeps only the later of the two.
    const std::string_view section_name = elf_string_at(section_names_, h.name);
    if (section_name == ".text" || section_name == "CODE") {
      text_ = i;
    } else if (section_name == ".data" || section_name == "DATA") {
      data_ = i;
    } else if (section_name == ".bss" || section_name == "BSS") {
      bss_ = i;
    } else if (section_name == ".symtab") {
      symtab_ = i;
    } else if (section_name == ".strtab") {
      strtab_ = i;
    } else if ((h.type == kShtProgbits || h.type == kShtNobits) && (h.flags & kShfAlloc) != 0) {
      other_sections_.push_back(i);
    } else if (h.type == kShtRela) {
      rela_sections_.push_back(i);
    }
  }

  ObjectFile out;
  out.sections.reserve(shnum_);
  model_index_.assign(shnum_, SectionIndex::kNoSection);
  if (text_ != 0) add_section(out, text_, SectionKind::Text, true);
  if (data_ != 0) add_section(out, data_, SectionKind::Data, true);
  if (bss_ != 0) add_section(out, bss_, SectionKind::Bss, false);
  for (const std::size_t i : other_sections_) {
    const SectionHeader h = section_header(i);
    const SectionKind kind = h.type == kShtNobits             ? SectionKind::Bss
                             : (h.flags & kShfExecinstr) != 0 ? SectionKind::Text
                                                              : SectionKind::Data;
    add_section(out, i, kind, true);
  }
  read_symbols(out);
  read_relocations(out);
  out.entry = e_entry;
  out.e_type = e_type;
  return out;
}

void ElfReader::add_section(ObjectFile& out, std::size_t elf_index, SectionKind kind, bool with_contents) {
  const SectionHeader h = section_header(elf_index);
  ObjectSection s;
  s.name = elf_string_at(section_names_, h.name);
  if (with_contents) s.data = section_data(h).value_or(Bytes{});
  s.size = h.size;
  s.align = h.addralign == 0 ? 1 : h.addralign;
  s.flags = h.flags;
  s.entsize = h.entsize;
  s.addr = h.addr;
  s.offset = h.type == kShtNobits ? 0 : h.offset;
  s.kind = kind;
  model_index_[elf_index] = static_cast<std::uint16_t>(out.sections.size());
  out.sections.push_back(s);
}

void ElfReader::read_symbols(ObjectFile& out) {
  // The string table is found by its name, whatever the symbol table's
  // link field says.
  Bytes strings;
  if (strtab_ != 0) strings = section_data(section_header(strtab_)).value_or(Bytes{});
  if (symtab_ == 0) return;
  const auto table = section_data(section_header(symtab_));
  if (!table) return;
  const std::size_t count = table->size() / kElfSymbolSize;
  out.symbols.reserve(std::min<std::uint64_t>(count, kSymbolReserveCap));
  for (std::size_t i = 0; i < count; ++i) {
    const ElfSymbol rec = decode_elf_symbol(table->subspan(i * kElfSymbolSize, kElfSymbolSize)).value();
    ObjectSymbol sym;
    sym.name = elf_string_at(strings, rec.name);
    sym.value = rec.value;
    sym.size = rec.size;
    const std::uint16_t shndx = rec.shndx;
    switch (rec.binding()) {
      case kStbGlobal:
        sym.bind = SymbolBinding::Global;
        break;
      case kStbWeak:
        sym.bind = SymbolBinding::Weak;
        break;
      default:
        sym.bind = SymbolBinding::Local;
        break;
    }
    if (shndx == kShnUndef) {
      sym.section = SectionIndex::undef();
    } else if (shndx == kShnAbs) {
      sym.section = rec.symbol_type() == kSttObject ? SectionIndex::abs_storage() : SectionIndex::abs();
    } else if (shndx == kShnCommon) {
      sym.section = SectionIndex::common();
    } else {
      sym.section = SectionIndex::idx(shndx < shnum_ ? model_index_[shndx] : SectionIndex::kNoSection);
    }
    out.symbols.push_back(sym);
  }
}

void ElfReader::read_relocations(ObjectFile& out) {
  std::uint64_t wanted = 0;
  for (const std::size_t i : rela_sections_) {
    wanted += std::min<std::uint64_t>(section_header(i).size / kElfRelaSize, kRelocReservePerSectionCap);
  }
  out.relocs.reserve(std::min(wanted, kRelocReserveCap));
  for (const std::size_t i : rela_sections_) {
    const SectionHeader h = section_header(i);
    // The whole 32-bit target index is compared: cut to 16 bits, a damaged
    // 0x10001 would hand these relocations to section 1.
    if (h.info >= shnum_ || model_index_[h.info] == SectionIndex::kNoSection) {
      // Relocations of debugging and other unallocated sections are no part
      // of the program's image and are left out quietly. Those of a section
      // that does not exist, or of an allocated one the model does not keep,
      // would vanish unseen: they are named in a warning.
      const std::uint32_t n = h.size / kElfRelaSize;
      const std::string_view ignored = n == 1 ? "relocation is" : "relocations are";
      if (h.info >= shnum_) {
        warn(fmt::format("relocation section {} targets section {}, which does not exist; its {} {} ignored", i,
                         h.info, n, ignored));
      } else if (const SectionHeader target = section_header(h.info); (target.flags & kShfAlloc) != 0) {
        warn(fmt::format("relocation section {} targets section {} ({}), which is not kept; its {} {} ignored", i,
                         h.info, elf_string_at(section_names_, target.name), n, ignored));
      }
      continue;
    }
    const auto table = section_data(h);
    if (!table) continue;
    const std::uint16_t target = model_index_[h.info];
    const std::size_t count = table->size() / kElfRelaSize;
    for (std::size_t k = 0; k < count; ++k) {
      const ElfRela rec = decode_elf_rela(table->subspan(k * kElfRelaSize, kElfRelaSize)).value();
      out.relocs.push_back(ObjectReloc{
          .offset = rec.offset,
          .symbol = rec.symbol,
          .addend = rec.addend,
          .section = target,
          .rtype = RelocKind::from_elf_type(rec.type),
      });
    }
  }
}

}  // namespace

std::optional<ObjectFile> read_elf_object(SharedBytes input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics) {
  return read_shared_input(
      std::move(input), name, diagnostics,
      [](Bytes file, std::string_view n, std::vector<LinkDiagnostic>& d) { return ElfReader(file, n, d).read(); });
}

std::optional<ObjectFile> read_elf_object(std::span<const std::uint8_t> input, std::string_view name,
                                          std::vector<LinkDiagnostic>& diagnostics) {
  return read_elf_object(share_bytes(input), name, diagnostics);
}

}  // namespace vq::link
