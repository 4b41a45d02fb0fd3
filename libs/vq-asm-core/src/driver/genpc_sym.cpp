/*
 * Loads a binary symbol file into the assembler's symbol table as absolute values. One parser
 * decodes both the main file and the optional SY2 companion. Companion values go only into
 * sy2_values, and only for names that the main file lists; the main records are defined last.
 * Problems are reported at the caller's source range, and records decoded ahead of a damaged one
 * are still used.
 */
#include "vq/assembler/genpc_sym.hpp"

#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {
namespace {

// In the file an entry is the name's bytes, a zero byte, then the value as four little-endian
// bytes.
struct SymbolRecord {
  std::string name;
  std::uint32_t value = 0;
};

// The records up to the first empty name, the end, or the first damaged
// record (reported with the kind of file in its message).
std::vector<SymbolRecord> parse_records(std::span<const std::uint8_t> data, std::string_view kind,
                                        std::string_view source_name, std::uint32_t start, std::uint32_t end,
                                        DiagnosticSink& sink) {
  std::vector<SymbolRecord> out;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t stop = at;
    while (stop < data.size() && data[stop] != 0) ++stop;
    if (stop == at) break;
    const std::string name(reinterpret_cast<const char*>(data.data() + at), stop - at);
    if (!is_valid_utf8(name)) {
      push_diagnostic(sink, diag_error_owned(DiagnosticCategory::SyntaxError, source_name, start, end,
                                             fmt::format("invalid symbol name in {} file", kind)));
      break;
    }
    // A name that runs to the end of the data has no terminator, so it counts as truncated without
    // a read.
    const std::optional<std::uint32_t> value = stop < data.size() ? read_le32(data, stop + 1) : std::nullopt;
    if (!value) {
      push_diagnostic(sink, diag_error_owned(DiagnosticCategory::SyntaxError, source_name, start, end,
                                             fmt::format("truncated value for symbol '{}' in {} file", name, kind)));
      break;
    }
    out.push_back({name, *value});
    // One byte for the terminator and four for the value: a name AB at offset 0 has stop 2, so the
    // next record starts at 7.
    at = stop + 5;
  }
  return out;
}

}  // namespace

void read_genpc_symbols(const vq::fs::FileSystem& fs, const std::filesystem::path& path, bool is_lst,
                        bool companion_enabled, AsmSymbolTable& symbols, std::string_view source_name,
                        std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  const auto data = fs.read(path);
  if (!data) {
    push_diagnostic(sink, diag_error_owned(DiagnosticCategory::FileIo, source_name, start, end,
                                           fmt::format("can't open file <{}>: {}", path.string(),
                                                       data.error().message())));
    return;
  }
  const std::vector<SymbolRecord> records = parse_records(*data, "LS/LST", source_name, start, end, sink);

  if (is_lst && companion_enabled) {
    std::filesystem::path companion = path;
    companion.replace_extension("SY2");
    const auto extra = fs.read(companion);
    if (!extra) {
      // A missing companion is reported, but the main records are still defined below.
      push_diagnostic(sink, diag_error_owned(DiagnosticCategory::FileIo, source_name, start, end,
                                             fmt::format("can't open file <{}>", companion.string())));
    } else {
      // The keys are views of the names held in records, so that vector must stay unchanged while
      // this map is in use.
      std::unordered_map<std::string_view, bool> listed;
      for (const SymbolRecord& r : records) listed.emplace(r.name, true);
      for (const SymbolRecord& r : parse_records(*extra, "SY2", source_name, start, end, sink)) {
        if (!listed.contains(r.name)) {
          push_diagnostic(sink, diag_warning_owned(DiagnosticCategory::FileIo, source_name, start, end,
                                                   fmt::format("SY2 symbol '{}' not present in sym file — ignored",
                                                               r.name)));
          continue;
        }
        // If the companion repeats a name, its last value wins.
        symbols.sy2_values.insert_or_assign(r.name, r.value);
      }
    }
  }

  // What define_symbol reports goes into this local sink and is dropped with it, so the caller
  // does not see it.
  DiagnosticSink quiet = new_diagnostic_sink(kDefaultDiagnosticLevels);
  for (const SymbolRecord& r : records) {
    // A fresh entry: flags of an earlier definition do not survive.
    symtab_insert(symbols, r.name, r.value, SymbolSection::absolute(), false);
    define_symbol(symbols, r.name, r.value, SymbolSection::absolute(), 0, start, end, quiet, source_name, true, true);
  }
}

}  // namespace vq::assembler
