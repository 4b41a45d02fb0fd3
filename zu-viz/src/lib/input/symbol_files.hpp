// Sidecar symbol tables (`--sym FILE`): DRI/GST or DVP symbol files whose
// symbols take the place of a program's own, and the lookup of reference
// symbol-table files in a fixture corpus that tests use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/dis_error.hpp"

namespace vq::fs {
class Environment;
class FileSystem;
}  // namespace vq::fs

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

// VQ_DIS_REQUIRE_FIXTURES holds an "on" value: anything but nothing, "0",
// "no", "off" or "false" (trimmed, any ASCII case).
bool fixtures_required(const vq::fs::Environment& env);

// VQ_ASM_FIXTURES when it is set and not blank (used as set), else
// "../di-rov-odova/fixtures".
std::string fixture_corpus_root(const vq::fs::Environment& env);

// Whether the fixture `path` is a file. A missing fixture gives false, which
// the caller reports with `fixture_skip_note`, unless fixtures are required:
// then it is an error naming the path and the corpus root.
std::expected<bool, DisError> fixture_present(const vq::fs::FileSystem& fs,
                                              const vq::fs::Environment& env,
                                              const std::filesystem::path& path);

// "SKIP: symtab fixture absent: {}" for a fixture that was not found.
std::string fixture_skip_note(const std::filesystem::path& path);

}  // namespace zuviz
