// Sidecar symbol tables (`--sym FILE`): DRI/GST or DVP symbol files whose
// symbols take the place of a program's own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace zuviz {

struct TosProgram;

// Whether the bytes can be a symbol file: a DVP table, or whole 14-byte DRI
// records whose names hold only zero bytes and printable ASCII. The message
// names the first problem.
std::expected<void, std::string> check_symtab_file(std::span<const std::uint8_t> bytes);

// Replaces the program's symbols with those of the file (decoded like the
// program's own table, without its shape guesses) and clears the discard
// note. A file that yields no symbols leaves the program as it was. Values
// are moved to the text start for a GEMDOS program and kept as stored for a
// raw image.
void parse_symtab_file(TosProgram& program, std::span<const std::uint8_t> bytes);

}  // namespace zuviz
