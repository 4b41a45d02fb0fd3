#include "render/dialects.hpp"

#include <array>
#include <cstddef>

namespace zuviz {
namespace {

struct DialectRow {
  std::string_view name;
  // Further accepted names; the empty name ends the list. Code 5 leaves its
  // name out of the look-up: devpac3 selects code 4.
  std::array<std::string_view, 3> aliases;
  bool name_selects;
  CpuDirectiveStyle style;
  bool has_dcb;
  // The assembler of the dialect picks its own, shorter encoding for some
  // forms whatever the listing asks (GNU as in MRI mode ignores OPT O-).
  bool shortens;
  // Strings go between single quotes, an apostrophe doubled inside.
  bool single_quotes;
  // The assembler knows the LINEA mnemonic.
  bool has_linea;
  // The assembler writes relocatable objects and leaves the placing of
  // sections to a linker: an ORG names no absolute address there.
  bool linked_sections = false;
};

using S = CpuDirectiveStyle;

constexpr std::array<DialectRow, kDialectCount> kDialects{{
    {"vq-asm", {"vqasm"}, true, S::DotCpu, true, false, false, true},
    {"vasm", {}, true, S::Opt, true, false, false, true},
    {"devpac1", {"genst1"}, true, S::None, false, false, false, true},
    {"devpac2", {"genst2"}, true, S::None, true, false, false, true},
    {"devpac3", {"devpac", "genst", "genst3"}, true, S::Opt, true, false, false, true},
    {"devpac3", {}, false, S::Opt, true, false, false, true},
    {"lattice", {"lc", "lc5"}, true, S::DotCpu, false, false, false, true},
    {"purec", {"pure-c", "pcc"}, true, S::Opt, true, false, false, true},
    {"turboasm", {"turbo-ass", "turbo"}, true, S::Opt, true, false, false, true},
    {"gas", {"gnu"}, true, S::DotCpu, false, false, false, false, true},
    {"madmac", {}, true, S::DotName, true, false, false, true},
    {"rmac", {}, true, S::DotName, true, false, false, true},
    {"alcyon", {"as68"}, true, S::DotCpu, true, false, false, true},
    {"sozobon", {"jas"}, true, S::DotCpu, false, false, false, true},
    {"josy", {}, true, S::DotCpu, false, false, false, true},
    {"mwc", {"markwilliams"}, true, S::DotCpu, false, false, false, true},
    {"assempro", {}, true, S::DotCpu, true, false, false, true},
    {"gfaasm", {"gfa-asm", "gfa-assembler"}, true, S::Opt, true, false, false, true},
    {"brainstorm", {"assemble"}, true, S::Opt, true, false, false, true},
    {"metacomco", {}, true, S::Opt, true, false, false, true},
    {"gstasm", {"gst"}, true, S::Opt, true, false, false, true},
    {"seka", {"k-seka"}, true, S::Opt, true, false, false, true},
    {"aztec", {"manx"}, true, S::DotCpu, false, false, false, true},
    {"mri", {"microtec"}, true, S::Opt, true, true, true, false, true},
    {"genpc", {"sc68"}, true, S::DotCpu, true, false, false, true},
}};

// Compares a user-typed name with a table name, reading A-Z as a-z and "_"
// as "-" on the user's side.
bool same_dialect_name(std::string_view typed, std::string_view known) {
  if (typed.size() != known.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    char c = typed[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
    if (c != known[i]) return false;
  }
  return true;
}

// The row of a dialect; null for codes beyond the table.
const DialectRow* row_of(ListingDialect dialect) {
  const auto code = static_cast<std::size_t>(dialect);
  return code < kDialects.size() ? &kDialects[code] : nullptr;
}

}  // namespace

std::optional<std::string_view> listing_dialect_name(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  if (row == nullptr) return std::nullopt;
  return row->name;
}

std::optional<ListingDialect> parse_listing_dialect(std::string_view name) {
  for (std::size_t code = 0; code < kDialects.size(); ++code) {
    const DialectRow& row = kDialects[code];
    if (!row.name_selects) continue;
    bool hit = same_dialect_name(name, row.name);
    for (std::string_view alias : row.aliases) {
      if (!alias.empty() && same_dialect_name(name, alias)) hit = true;
    }
    if (hit) return static_cast<ListingDialect>(code);
  }
  return std::nullopt;
}

CpuDirectiveStyle cpu_directive_style(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  return row != nullptr ? row->style : CpuDirectiveStyle::DotCpu;
}

bool dialect_has_dcb(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  return row == nullptr || row->has_dcb;
}

bool dialect_assembler_shortens(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  return row != nullptr && row->shortens;
}

bool dialect_single_quotes(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  return row != nullptr && row->single_quotes;
}

bool dialect_has_linea(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  return row == nullptr || row->has_linea;
}

bool dialect_sections_linked(ListingDialect dialect) {
  const DialectRow* row = row_of(dialect);
  return row != nullptr && row->linked_sections;
}

}  // namespace zuviz
