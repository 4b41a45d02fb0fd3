/*
 * Vets the bytes of a symbol file and then swaps its names into a loaded program. Both steps ask
 * has_dvp_table_shape, so they agree on which of the two formats the bytes have. The parse cannot
 * report an error, so the check has to come first if a bad file is to be refused with a message.
 */
#include "input/symbol_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "core/text_fields.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kRecordSize = 14;
constexpr std::size_t kNameBytes = 8;

bool is_printable_or_zero(std::uint8_t c) { return c == 0 || (c >= 0x20 && c <= 0x7E); }

}  // namespace

std::expected<void, std::string> check_symtab_file(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n == 0) return std::unexpected(std::string("empty file: a DRI/GST symbol table has no records"));
  // A DVP table is accepted at once; the 14-byte and name rules below apply to DRI records alone.
  if (has_dvp_table_shape(bytes)) return {};
  if (n % kRecordSize != 0) {
    return std::unexpected(fmt::format(
        "not a DRI/GST symbol table: {} bytes is not a whole number of 14-byte records", n));
  }
  for (std::size_t index = 0; index < n / kRecordSize; ++index) {
    // Record 2 starts at offset 28, so bytes 28 to 35 are tested and the record's other six are
    // not.
    const auto name = bytes.subspan(index * kRecordSize, kNameBytes);
    if (!std::all_of(name.begin(), name.end(), is_printable_or_zero)) {
      return std::unexpected(fmt::format(
          "not a DRI/GST symbol table: record {} (offset ${:X}) has a non-printable name", index,
          index * kRecordSize));
    }
  }
  return {};
}

void parse_symtab_file(TosProgram& program, std::span<const std::uint8_t> bytes) {
  const bool dvp = has_dvp_table_shape(bytes);
  std::vector<ProgramSymbol> symbols =
      dvp ? decode_dvp_symbol_records(bytes) : decode_dri_symbol_records(bytes);
  // A file that names nothing must not take away the program's own names.
  if (symbols.empty()) return;
  if (program.kind == InputKind::Tos) {
    SymtabHeaderFields sizes;
    sizes.text_size = program.text_size;
    sizes.data_size = program.data_size;
    sizes.bss_size = program.bss_size;
    rebase_program_symbols(symbols, sizes, program.text_start);
  }
  program.symbols = std::move(symbols);
  // The note was about the table just replaced.
  program.symtab_discard.reset();
  program.dvp_table = dvp;
}

}  // namespace zuviz
