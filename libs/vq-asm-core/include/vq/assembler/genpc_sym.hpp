// The symbol files of the genpc dialect (LS, LST and their SY2 companions):
// records of a name, a zero byte and a little-endian long, which the LS and
// LST directives define as absolute symbols.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

// `is_lst`: the LST form, which with `companion_enabled` also reads the
// SY2 file beside it into the table's SY2 values. A damaged file defines
// the records before the damage.
void read_genpc_symbols(const vq::fs::FileSystem& fs, const std::filesystem::path& path, bool is_lst,
                        bool companion_enabled, AsmSymbolTable& symbols, std::string_view source_name,
                        std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);

}  // namespace vq::assembler
