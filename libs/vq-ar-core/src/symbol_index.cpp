#include "vq/ar/symbol_index.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "object_layout.hpp"
#include "vq/base/text.hpp"

namespace vq::ar {
namespace {

using namespace layout;

std::uint32_t be32_or_0(Bytes b, std::uint64_t off) { return off > b.size() ? 0 : read_be32(b, off).value_or(0); }
std::uint16_t be16_or_0(Bytes b, std::uint64_t off) { return off > b.size() ? 0 : read_be16(b, off).value_or(0); }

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
  const std::uint64_t shoff = be32_or_0(d, kElfShoff);
  const std::uint64_t entsize = be16_or_0(d, kElfShentsize);
  const std::uint64_t shnum = be16_or_0(d, kElfShnum);
  if (entsize < kElfSectionHeaderSize || shoff == 0 || shnum == 0) return {};
  // Offset of section header i when the whole header lies inside the data.
  const auto header_at = [&](std::uint64_t i) -> std::optional<std::uint64_t> {
    const std::uint64_t at = shoff + i * entsize;
    if (at > d.size() || d.size() - at < kElfSectionHeaderSize) return std::nullopt;
    return at;
  };
  // Headers lie at rising offsets: past the first one outside the data, all
  // are, so a tiny member claiming 65,535 sections costs nothing.
  const std::uint64_t inside = shoff > d.size() || d.size() - shoff < kElfSectionHeaderSize
                                   ? 0
                                   : (d.size() - shoff - kElfSectionHeaderSize) / entsize + 1;
  std::optional<std::uint64_t> symtab;
  for (std::uint64_t i = 0; i < std::min(shnum, inside); ++i) {
    const auto at = header_at(i);
    if (at && be32_or_0(d, *at + kElfShType) == kShtSymtab) symtab = at;
  }
  if (!symtab) return {};
  const std::uint64_t sym_offset = be32_or_0(d, *symtab + kElfShOffset);
  const std::uint64_t sym_size = be32_or_0(d, *symtab + kElfShSize);
  const std::uint64_t link = be32_or_0(d, *symtab + kElfShLink);
  const auto strtab = link < shnum ? header_at(link) : std::nullopt;
  const std::uint64_t str_offset = strtab ? be32_or_0(d, *strtab + kElfShOffset) : 0;
  if (sym_offset == 0 || str_offset == 0 || sym_offset > d.size()) return {};
  const std::uint64_t count = std::min(sym_size, d.size() - sym_offset) / kElfSymbolSize;
  for (std::uint64_t i = 0; i < count && !names.exhausted(); ++i) {
    const std::uint64_t rec = sym_offset + i * kElfSymbolSize;
    const std::uint8_t info = d[rec + kElfStInfo];
    if ((info & kElfBindMask) != kElfBindGlobal || be16_or_0(d, rec + kElfStShndx) == 0) continue;
    names.add_c_string(str_offset + be32_or_0(d, rec + kElfStName));
  }
  return names.take();
}

std::vector<std::string> dri_names(Bytes d) {
  NameCollector names(d);
  const std::uint64_t start =
      std::uint64_t{kDriHeaderSize} + be32_or_0(d, kDriText) + be32_or_0(d, kDriData);
  if (start > d.size()) return {};
  const std::uint64_t count = std::min<std::uint64_t>(be32_or_0(d, kDriSymbols), d.size() - start) / kDriSymbolSize;
  const auto record = [&](std::uint64_t i) { return d.subspan(start + i * kDriSymbolSize, kDriSymbolSize); };
  for (std::uint64_t i = 0; i < count;) {
    const Bytes rec = record(i++);
    const std::uint16_t type = be16_or_0(rec, kDriType);
    if ((type & kDriLongName) != 0) {
      // The rest of the name sits in the records that follow; they are no
      // symbols of their own. A record whose type byte has its top bit set
      // is one, and a record with a NUL anywhere ends the name.
      while (i < count) {
        const Bytes more = record(i);
        if (more[kDriType] >= 0x80) break;
        ++i;
        if (std::ranges::find(more, std::uint8_t{0}) != more.end()) break;
      }
    }
    if ((type & kDriExternal) != 0 || rec[0] == 0) continue;
    const auto* text = reinterpret_cast<const char*>(rec.data());
    names.add(std::string_view(text, std::find(text, text + kDriNameSize, '\0') - text));
  }
  return names.take();
}

std::vector<std::string> aout_names(Bytes d) {
  NameCollector names(d);
  const std::uint64_t start = std::uint64_t{kAoutHeaderSize} + be32_or_0(d, kAoutText) + be32_or_0(d, kAoutData) +
                              be32_or_0(d, kAoutTextRelocs) + be32_or_0(d, kAoutDataRelocs);
  if (start > d.size()) return {};
  const std::uint64_t syms = be32_or_0(d, kAoutSyms);
  const std::uint64_t count = std::min(syms, d.size() - start) / kAoutSymbolSize;
  // The string table follows the symbol records.
  const std::uint64_t strings = start + syms;
  for (std::uint64_t i = 0; i < count && !names.exhausted(); ++i) {
    const std::uint64_t rec = start + i * kAoutSymbolSize;
    if ((d[rec + kAoutType] & kAoutSectionBits) == 0) continue;
    names.add_c_string(strings + be32_or_0(d, rec + kAoutStrx));
  }
  return names.take();
}

}  // namespace

std::vector<std::string> defined_symbol_names(Bytes member) {
  static constexpr std::uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (member.size() >= kElfHeaderSize && std::equal(kElfMagic, kElfMagic + 4, member.begin()) &&
      member[kElfClassByte] == 1 && member[kElfDataByte] == 2) {
    return elf_names(member);
  }
  if (member.size() >= kDriHeaderSize && read_be16(member, 0) == kDriMagic) return dri_names(member);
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
