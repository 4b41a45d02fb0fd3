#include "vq/ar/symbol_index.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "vq/base/text.hpp"
#include "vq/objfmt/aout.hpp"
#include "vq/objfmt/dri_symbol.hpp"
#include "vq/objfmt/elf32.hpp"
#include "vq/objfmt/gemdos_program.hpp"

namespace vq::ar {
namespace {

using namespace vq::objfmt;

// Collects names, charging every byte it looks at against a budget of a
// few times the member's size: names of honest objects do not overlap, so
// they never come close, while a hostile member pointing thousands of
// symbols into one long run without a NUL would otherwise cost time and
// memory quadratic in its size.
class NameCollector {
 public:
  explicit NameCollector(Bytes data) : data_(data), budget_(4 * std::uint64_t{data.size()} + 4096) {}

  bool exhausted() const { return budget_ == 0; }

  // The NUL-ended name at `offset`, kept when it is non-empty and valid
  // UTF-8. A name whose NUL is missing from the data is skipped.
  void add_c_string(std::uint64_t offset) {
    if (offset >= data_.size()) return;
    const std::uint64_t limit = std::min<std::uint64_t>(data_.size() - offset, budget_);
    const auto* start = reinterpret_cast<const char*>(data_.data()) + offset;
    const void* nul = std::memchr(start, 0, limit);
    if (nul == nullptr) {
      // Either no NUL before the end (the name is skipped) or the budget is
      // spent; both charge what was read.
      budget_ -= limit;
      return;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
    budget_ -= std::min<std::uint64_t>(budget_, length + 1);
    add(std::string_view(start, length));
  }

  void add(std::string_view name) {
    if (!name.empty() && is_valid_utf8(name)) names_.emplace_back(name);
  }

  std::vector<std::string> take() { return std::move(names_); }

 private:
  Bytes data_;
  std::uint64_t budget_;
  std::vector<std::string> names_;
};

std::vector<std::string> elf_names(Bytes d) {
  NameCollector names(d);
  // The caller has seen the whole header.
  const ElfHeader header = decode_elf_header(d).value_or(ElfHeader{});
  const std::uint64_t shoff = header.shoff;
  const std::uint64_t entsize = header.shentsize;
  const std::uint64_t shnum = header.shnum;
  if (entsize < kElfSectionHeaderSize || shoff == 0 || shnum == 0) return {};
  // Section header i when the whole header lies inside the data.
  const auto header_at = [&](std::uint64_t i) -> std::optional<ElfSectionHeader> {
    const std::uint64_t at = shoff + i * entsize;
    if (at > d.size()) return std::nullopt;
    return decode_elf_section_header(d.subspan(static_cast<std::size_t>(at)));
  };
  // Headers lie at rising offsets: past the first one outside the data, all
  // are, so a tiny member claiming 65,535 sections costs nothing.
  const std::uint64_t inside = shoff > d.size() || d.size() - shoff < kElfSectionHeaderSize
                                   ? 0
                                   : (d.size() - shoff - kElfSectionHeaderSize) / entsize + 1;
  std::optional<ElfSectionHeader> symtab;
  for (std::uint64_t i = 0; i < std::min(shnum, inside); ++i) {
    const auto at = header_at(i);
    if (at && at->type == kShtSymtab) symtab = at;
  }
  if (!symtab) return {};
  const std::uint64_t sym_offset = symtab->offset;
  const std::uint64_t sym_size = symtab->size;
  const std::uint64_t link = symtab->link;
  const auto strtab = link < shnum ? header_at(link) : std::nullopt;
  const std::uint64_t str_offset = strtab ? strtab->offset : 0;
  if (sym_offset == 0 || str_offset == 0 || sym_offset > d.size()) return {};
  const std::uint64_t count = std::min(sym_size, d.size() - sym_offset) / kElfSymbolSize;
  for (std::uint64_t i = 0; i < count && !names.exhausted(); ++i) {
    const std::uint64_t at = sym_offset + i * kElfSymbolSize;
    const ElfSymbol rec = decode_elf_symbol(d.subspan(static_cast<std::size_t>(at), kElfSymbolSize)).value();
    if (rec.binding() != kStbGlobal || rec.shndx == kShnUndef) continue;
    names.add_c_string(str_offset + rec.name);
  }
  return names.take();
}

std::vector<std::string> dri_names(Bytes d) {
  NameCollector names(d);
  // The caller has seen the whole header.
  const GemdosHeader header = decode_gemdos_header(d).value_or(GemdosHeader{});
  const std::uint64_t start = std::uint64_t{kGemdosHeaderSize} + header.text_size + header.data_size;
  if (start > d.size()) return {};
  const std::uint64_t count = std::min<std::uint64_t>(header.symbol_size, d.size() - start) / kDriSymbolSize;
  const Bytes table = d.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count * kDriSymbolSize));
  for (std::uint64_t i = 0; i < count;) {
    const Bytes rec = table.subspan(static_cast<std::size_t>(i++ * kDriSymbolSize), kDriSymbolSize);
    const std::uint16_t type = decode_dri_symbol(rec).value().type;
    // The rest of the name sits in the records that follow; they are no
    // symbols of their own.
    if ((type & kDriLongName) != 0) i += dri_continuation_records(table, static_cast<std::size_t>(i * kDriSymbolSize));
    if ((type & kDriExternal) != 0 || rec[0] == 0) continue;
    const Bytes name = dri_name_bytes(rec.first(kDriNameSize));
    names.add(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  }
  return names.take();
}

std::vector<std::string> aout_names(Bytes d) {
  NameCollector names(d);
  // The caller has seen the whole header.
  const AoutHeader header = decode_aout_header(d).value_or(AoutHeader{});
  const std::uint64_t start = std::uint64_t{kAoutHeaderSize} + header.text_size + header.data_size +
                              header.text_reloc_size + header.data_reloc_size;
  if (start > d.size()) return {};
  const std::uint64_t syms = header.symbol_size;
  const std::uint64_t count = std::min(syms, d.size() - start) / kAoutSymbolSize;
  // The string table follows the symbol records.
  const std::uint64_t strings = start + syms;
  for (std::uint64_t i = 0; i < count && !names.exhausted(); ++i) {
    const std::uint64_t at = start + i * kAoutSymbolSize;
    const AoutSymbol rec = decode_aout_symbol(d.subspan(static_cast<std::size_t>(at), kAoutSymbolSize)).value();
    if ((rec.type & kAoutSectionBits) == 0) continue;
    names.add_c_string(strings + rec.name_offset);
  }
  return names.take();
}

}  // namespace

std::vector<std::string> defined_symbol_names(Bytes member) {
  if (member.size() >= kElfHeaderSize && std::ranges::equal(member.first(kElfMagic.size()), kElfMagic) &&
      member[kElfClassByte] == kElfClass32 && member[kElfDataByte] == kElfDataBigEndian) {
    return elf_names(member);
  }
  if (member.size() >= kGemdosHeaderSize && read_be16(member, 0) == kGemdosMagic) return dri_names(member);
  if (member.size() >= kAoutHeaderSize && read_be16(member, 2) == kAoutMagic) return aout_names(member);
  return {};
}

std::vector<ArSymbolList> collect_symbol_index(std::span<const ArMemberData> members) {
  std::vector<ArSymbolList> out;
  out.reserve(members.size());
  for (const ArMemberData& m : members) out.push_back({m.header_offset, defined_symbol_names(m.data)});
  return out;
}

std::expected<std::vector<std::uint8_t>, ArError> build_symbol_index(std::span<const ArSymbolList> members) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t total = 0;
  std::uint64_t name_bytes = 0;
  for (const ArSymbolList& m : members) {
    if (!m.names.empty() && m.header_offset > kMax32) {
      return std::unexpected(ArError::too_large("symbol index header offset", m.header_offset));
    }
    total += m.names.size();
    for (const std::string& name : m.names) {
      if (name.find('\0') != std::string::npos) {
        return std::unexpected(ArError::with_text(ArErrorKind::CorruptSymbolIndex, "symbol name holds a NUL byte"));
      }
      name_bytes += name.size() + 1;
    }
  }
  if (total > kMax32) return std::unexpected(ArError::too_large("symbol count", total));
  std::vector<std::uint8_t> out;
  out.reserve(4 + 4 * total + name_bytes);
  put_be32(out, static_cast<std::uint32_t>(total));
  for (const ArSymbolList& m : members) {
    for (std::size_t i = 0; i < m.names.size(); ++i) put_be32(out, static_cast<std::uint32_t>(m.header_offset));
  }
  for (const ArSymbolList& m : members) {
    for (const std::string& name : m.names) {
      out.insert(out.end(), name.begin(), name.end());
      out.push_back(0);
    }
  }
  return out;
}

}  // namespace vq::ar
