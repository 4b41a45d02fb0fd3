// The assembler's interface to a host program: whole sources to object
// bytes or to the whole output record, the spliced source alone, the
// checkpoints captured at chosen statements, the size of one instruction,
// and the include resolvers a host can hand around.
//
// The entries that take a FileSystem read every include and INCBIN file
// through it, and that file system is the only confinement of those paths:
// a source names what it likes, so a host that must keep it inside a folder
// gives a file system that holds only that folder. The entries without one
// use a fresh, empty in-memory file system, over which nothing can be
// included.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/execute_state.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/output.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

using AsmBytesResult = std::expected<std::vector<std::uint8_t>, std::vector<AsmDiagnostic>>;
using AsmOutputResult = std::expected<AsmOutput, std::vector<AsmDiagnostic>>;

AsmBytesResult assemble_source(std::string_view source_text, std::string_view source_name, const AsmOptions& options);
AsmOutputResult assemble_source_full(std::string_view source_text, std::string_view source_name,
                                     const AsmOptions& options);
// The bytes of `assemble_and_emit`; its warnings are dropped.
AsmBytesResult assemble_to_bytes(std::string_view source_text, std::string_view source_name,
                                 const AsmOptions& options, const vq::fs::FileSystem& fs);

struct CaptureRequest {
  std::uint32_t start = 0;  // a statement's start offset in the source text
  std::int64_t id = 0;
};
struct CapturedSource {
  std::vector<std::pair<std::int64_t, AssemblerCheckpoint>> checkpoints;
  std::vector<AsmDiagnostic> diagnostics;  // positions are offsets; line and column 0
};
// The source as it is, without include splicing and without output; the
// checkpoints the final pass takes at the requested statements.
CapturedSource assemble_source_text(std::string_view source_text, std::string_view source_name,
                                    const AsmOptions& options, const vq::fs::FileSystem& fs,
                                    std::span<const CaptureRequest> captures);

struct PreprocessedSource {
  std::string text;
  SourceMap source_map;
  std::vector<AsmDiagnostic> diagnostics;  // positions resolved
  std::vector<std::filesystem::path> included_paths;
};
std::expected<PreprocessedSource, std::vector<AsmDiagnostic>> preprocess_source(const vq::fs::FileSystem& fs,
                                                                                std::string_view source_text,
                                                                                std::string_view source_name,
                                                                                const AsmOptions& options);

struct SplicedText {
  std::string text;
  SourceMap source_map;
};
// The spliced text even when the splice reported errors.
SplicedText splice_source_with_defaults(const vq::fs::FileSystem& fs, std::string_view source_text,
                                        std::string_view source_name,
                                        const std::vector<std::filesystem::path>& include_dirs, bool star_comments);
SplicedText splice_source_in_memory(std::string_view source_text, std::string_view source_name,
                                    const std::vector<std::filesystem::path>& include_dirs, bool star_comments);

// 0 for statements the probe does not size (vsync among them).
std::uint32_t instruction_size_for_options(const AsmStatement& statement, const AsmOptions& options);

// Resolve an include name in one directory of a file system; the first
// owns the directory text, the second refers to the caller's.
using IncludeResolver = std::function<std::optional<std::filesystem::path>(std::string_view)>;
IncludeResolver include_dir_resolver(const vq::fs::FileSystem& fs, std::filesystem::path directory);
IncludeResolver include_dir_resolver_borrowed(const vq::fs::FileSystem& fs, const std::filesystem::path& directory);

}  // namespace vq::assembler
