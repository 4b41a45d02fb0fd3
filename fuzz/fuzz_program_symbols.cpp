// The symbol-table readers on arbitrary tables: the program's own table
// (input: 20 bytes of header fields - text, data, bss and symbol sizes and
// the reserved long - then the table) and the same bytes as a `--sym` file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.hpp"
#include "input/program_symbols.hpp"
#include "input/symbol_files.hpp"
#include "input/tos_loader.hpp"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '@' || c == '_';
}

void check_symbols(const std::vector<zuviz::ProgramSymbol>& symbols) {
  for (const zuviz::ProgramSymbol& symbol : symbols) FUZZ_CHECK(!symbol.name.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFields = 20;
  if (size < kFields) return 0;
  zuviz::SymtabHeaderFields header;
  header.text_size = be32(data);
  header.data_size = be32(data + 4);
  header.bss_size = be32(data + 8);
  header.symbol_size = be32(data + 12);
  header.reserved = be32(data + 16);
  const std::span<const std::uint8_t> table(data + kFields, size - kFields);

  for (std::uint32_t base : {zuviz::kDefaultLoadBase, 0xFFFFFFF0u}) {
    const zuviz::ProgramSymbolTable read = zuviz::read_program_symbols(table, header, base);
    check_symbols(read.symbols);
    if (!read.symbols.empty()) FUZZ_CHECK(!read.symtab_discard.has_value());
  }
  check_symbols(zuviz::decode_dri_symbol_records(table));
  check_symbols(zuviz::decode_dvp_symbol_records(table));
  (void)zuviz::has_dvp_table_shape(table);
  (void)zuviz::looks_like_dri_record(table);

  const std::string cleaned = zuviz::clean_symbol_name(table.first(std::min<std::size_t>(table.size(), 64)));
  FUZZ_CHECK(!cleaned.empty());
  FUZZ_CHECK(!(cleaned[0] >= '0' && cleaned[0] <= '9'));
  for (char c : cleaned) FUZZ_CHECK(is_name_char(c));

  // The same bytes as a `--sym` file, for a program and for a raw image.
  if (zuviz::check_symtab_file(table)) {
    zuviz::TosProgram program = zuviz::raw_image_program(0x00FC0000u, 0x30000u);
    zuviz::parse_symtab_file(program, table);
    check_symbols(program.symbols);
    program.kind = zuviz::InputKind::Tos;
    program.text_size = header.text_size;
    program.data_size = header.data_size;
    program.bss_size = header.bss_size;
    zuviz::parse_symtab_file(program, table);
    check_symbols(program.symbols);
  }
  return 0;
}
