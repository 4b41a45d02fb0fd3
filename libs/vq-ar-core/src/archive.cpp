#include "vq/ar/archive.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "decimal.hpp"
#include "vq/ar/symbol_index.hpp"
#include "vq/base/text.hpp"

namespace vq::ar {
namespace {

std::string_view as_text(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// N of a raw name "/N" whose N lies inside the long-name table.
std::optional<std::uint64_t> long_name_offset(std::string_view raw, const ArArchive& archive) {
  raw = trim_white_space(raw);
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  const auto n = parse_decimal(trim_white_space(raw.substr(1)), PlusSign::Refused);
  if (!n || *n >= archive.long_names.size()) return std::nullopt;
  return n;
}

// The end of the long name at `offset`: its "/" or the table's end.
std::uint64_t long_name_end(std::string_view table, std::uint64_t offset) {
  const auto slash = table.find('/', offset);
  return slash == std::string_view::npos ? table.size() : slash;
}

constexpr bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Resolves every "/N" that a member uses, in time linear in the table plus
// n log n in the members. Offsets that share one name's run are checked
// back to front: a run [a, e) is valid UTF-8 exactly when [a, b) and [b, e)
// are, for any b in it that starts a character, so each byte of the table is
// decoded once.
void resolve_long_names(ArArchive& archive) {
  std::vector<std::uint64_t> offsets;
  for (const ArMemberEntry& m : archive.members) {
    if (const auto n = long_name_offset(m.raw_name, archive)) offsets.push_back(*n);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  const std::string_view table = as_text(archive.long_names);
  std::vector<std::uint64_t> ends(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    ends[i] = i > 0 && ends[i - 1] >= offsets[i] ? ends[i - 1] : long_name_end(table, offsets[i]);
  }
  // For each run end: the nearest offset after the current one that starts
  // a character, and whether the text from there to the end is valid.
  std::uint64_t run_end = UINT64_MAX;
  std::uint64_t checked_from = 0;
  bool checked_valid = true;
  for (std::size_t k = offsets.size(); k-- > 0;) {
    const std::uint64_t a = offsets[k];
    const std::uint64_t e = ends[k];
    if (e != run_end) {
      run_end = e;
      checked_from = e;
      checked_valid = true;
    }
    std::optional<std::string_view> name;
    if (a == e || !is_continuation(table[a])) {
      const bool valid = checked_valid && is_valid_utf8(table.substr(a, checked_from - a));
      checked_from = a;
      checked_valid = valid;
      if (valid) name = table.substr(a, e - a);
    }
    archive.resolved_long_names.emplace(a, name);
  }
}

// Reads the "/" member into the symbol-index map; problems become warnings
// and leave the map as it was.
void read_symbol_index(ArArchive& archive, Bytes data) {
  const auto count = read_be32(data, 0);
  if (!count) {
    archive.warnings.emplace_back("symbol index member too short");
    return;
  }
  const std::uint64_t names_at = 4 + 4 * std::uint64_t{*count};
  if (names_at > data.size()) {
    archive.warnings.push_back(fmt::format("symbol index truncated (count={})", *count));
    return;
  }
  const std::string_view names = as_text(data.subspan(names_at));
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < *count && pos < names.size(); ++i) {
    const auto nul = names.find('\0', pos);
    const std::string_view name = names.substr(pos, nul == std::string_view::npos ? names.npos : nul - pos);
    pos = nul == std::string_view::npos ? names.size() : nul + 1;
    if (!is_valid_utf8(name) || archive.symbol_index.contains(name)) continue;
    archive.symbol_index.emplace(std::string(name), *read_be32(data, 4 + 4 * i));
  }
}

}  // namespace

std::expected<ArArchive, ArError> parse_archive(Bytes bytes, bool scan_members) {
  if (bytes.size() < kArMagic.size() || as_text(bytes.first(kArMagic.size())) != kArMagic) {
    return std::unexpected(ArError::plain(ArErrorKind::BadMagic));
  }
  ArArchive archive;
  archive.bytes = bytes;
  const std::uint64_t length = bytes.size();
  std::uint64_t pos = kArMagic.size();
  while (pos <= length && length - pos >= kArHeaderSize) {
    auto header = parse_member_header(bytes, pos);
    if (!header) {
      const ArError& e = header.error();
      if (e.kind == ArErrorKind::BadEndMarker) {
        archive.warnings.push_back(fmt::format("bad header marker at offset {}; stopping scan", pos));
        break;
      }
      if (e.kind == ArErrorKind::BadSize) {
        archive.warnings.push_back(fmt::format("bad member size at offset {}; stopping scan", pos));
        break;
      }
      return std::unexpected(e);
    }
    const std::uint64_t data_at = pos + kArHeaderSize;
    if (header->size > length - data_at) {
      archive.warnings.push_back(
          fmt::format("member at offset {} extends past end of file (size={})", pos, header->size));
      break;
    }
    const Bytes data = bytes.subspan(data_at, header->size);
    if (header->name == "/") {
      read_symbol_index(archive, data);
    } else if (header->name == "//") {
      archive.long_names = data;
    } else {
      archive.members.push_back({std::move(header->name), pos, header->size, header->mtime});
    }
    const std::uint64_t end = data_at + header->size;
    pos = end + (end & 1);
  }

  if (scan_members && archive.symbol_index.empty()) {
    for (const ArMemberEntry& m : archive.members) {
      for (std::string& name : defined_symbol_names(bytes.subspan(m.header_offset + kArHeaderSize, m.size))) {
        archive.scanned_symbols.try_emplace(std::move(name), m.header_offset);
      }
    }
  }
  resolve_long_names(archive);
  return archive;
}

std::expected<ArArchive, ArError> parse_ar_archive(Bytes bytes) { return parse_archive(bytes, false); }
std::expected<ArArchive, ArError> parse_ar_archive_indexed(Bytes bytes) { return parse_archive(bytes, true); }

ArMember member_view(const ArArchive& archive, const ArMemberEntry& entry) {
  ArMember out{.name = {}, .data = {}, .size = entry.size, .header_offset = entry.header_offset, .mtime = entry.mtime};
  // An entry that does not come from this archive's scan sees no data rather
  // than bytes outside the archive.
  if (entry.header_offset <= archive.bytes.size() &&
      archive.bytes.size() - entry.header_offset >= kArHeaderSize &&
      entry.size <= archive.bytes.size() - entry.header_offset - kArHeaderSize) {
    out.data = archive.bytes.subspan(entry.header_offset + kArHeaderSize, entry.size);
  }
  std::optional<std::string_view> long_name;
  if (const auto n = long_name_offset(entry.raw_name, archive)) {
    if (const auto it = archive.resolved_long_names.find(*n); it != archive.resolved_long_names.end()) {
      long_name = it->second;
    } else {
      const std::string_view table = as_text(archive.long_names);
      const std::string_view name = table.substr(*n, long_name_end(table, *n) - *n);
      if (is_valid_utf8(name)) long_name = name;
    }
  }
  if (long_name) {
    out.name = *long_name;
  } else {
    // Point into the header's name field rather than the entry's own copy,
    // so that the view lives as long as the archive's bytes.
    std::string_view name = entry.raw_name;
    const std::string_view field =
        as_text(sub_bytes(archive.bytes, entry.header_offset, kArNameFieldSize).value_or(Bytes{}));
    if (field.starts_with(name)) name = field.substr(0, name.size());
    name = trim_white_space(name);
    while (!name.empty() && (name.back() == '/' || name.back() == ' ')) name.remove_suffix(1);
    out.name = name;
  }
  return out;
}

std::optional<ArMember> find_member_defining(const ArArchive& archive, std::string_view symbol) {
  const ArSymbolMap& map = archive.symbol_index.empty() ? archive.scanned_symbols : archive.symbol_index;
  const auto hit = map.find(symbol);
  if (hit == map.end()) return std::nullopt;
  const auto it = std::lower_bound(archive.members.begin(), archive.members.end(), hit->second,
                                   [](const ArMemberEntry& m, std::uint64_t off) { return m.header_offset < off; });
  if (it == archive.members.end() || it->header_offset != hit->second) return std::nullopt;
  return member_view(archive, *it);
}

}  // namespace vq::ar
