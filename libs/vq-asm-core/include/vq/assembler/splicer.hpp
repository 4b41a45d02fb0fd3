// The include pass that runs before a source is parsed: the main text read
// line by line, include lines replaced by the lines of the files they name,
// with the map of where every stretch of the result came from. It follows
// conditionals with plain integer operands, repeat blocks, macro
// definitions, INCDIR lines and block comments just far enough to decide
// which includes it expands and which it leaves to the assembler.
//
// Names come from the sources; the FileSystem handed in is the only
// confinement (see includes.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/includes.hpp"
#include "vq/assembler/lexer_options.hpp"
#include "vq/assembler/options.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

using PathSet = std::set<std::filesystem::path>;  // compared component by component

// True when the path was there already; inserts it otherwise.
bool note_included_path(PathSet& paths, const std::filesystem::path& path);

// At most this many files are open: the main file and 32 nested includes.
inline constexpr std::size_t kMaxIncludeFrames = 33;
// The spliced text stays below this, so that its 32-bit offsets never wrap
// however often files include each other.
inline constexpr std::uint64_t kMaxSplicedText = 256ull * 1024 * 1024;

struct IncludeFrame {
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::string> name;
  std::uint64_t next_offset = 0;
  std::uint32_t line = 0;
  bool in_block_comment = false;
  bool in_string = false;
  bool rewrite_mode = false;
};

struct SplicerCondition {
  bool taken = false;
  bool undecided = false;
  std::uint8_t state = 0;  // 0 active, 1 skipping, 2 undecided
};

struct SplicedLine {
  std::shared_ptr<const std::string> text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::shared_ptr<const std::string> name;
  std::uint32_t line = 0;
};
std::string_view spliced_line_text(const SplicedLine& line);

struct IncludeSplicer {
  std::vector<std::filesystem::path> include_dirs;
  std::vector<PathMapping> path_mappings;
  std::vector<IncludeFrame> frames;
  std::vector<SplicerCondition> conditions;
  std::vector<bool> repeat_blocks;
  SourceMap source_map;
  DiagnosticSink sink;
  const vq::fs::FileSystem* fs = nullptr;
  PathSet deferred_includes;
  PathSet deferred_copy;
  std::shared_ptr<const std::string> last_file;
  std::uint32_t last_line = 0;
  std::optional<PathSet> include_once;
  PathSet included_paths;
  std::uint32_t output_offset = 0;
  std::uint64_t output_total = 0;  // bytes handed out, unwrapped
  bool overflowed = false;
  std::uint32_t condition_depth = 0;
  std::int32_t macro_depth = 0;
  LexerOptions options;
};

IncludeSplicer new_include_splicer(const vq::fs::FileSystem& fs, std::string_view main_text,
                                   std::string_view main_name, std::vector<std::filesystem::path> include_dirs,
                                   std::vector<PathMapping> path_mappings, const LexerOptions& options,
                                   DiagnosticSink sink, std::optional<PathSet> include_once = std::nullopt);
IncludeSplicer new_include_splicer_for_options(const vq::fs::FileSystem& fs, std::string_view main_text,
                                               std::string_view main_name, const AsmOptions& options);

// The next line of the spliced text; none once every file is read.
std::optional<SplicedLine> process_includes(IncludeSplicer& splicer, bool detect_includes);

struct FinishedSplicer {
  SourceMap source_map;
  DiagnosticSink sink;
  std::optional<PathSet> include_once;
};
FinishedSplicer finish_include_splicer(IncludeSplicer&& splicer);

struct SplicedSource {
  std::string text;
  SourceMap source_map;
  PathSet included_paths;
  std::optional<PathSet> include_once;
};
// `sink` gets every message of the pass after what it already held.
SplicedSource splice_includes(const vq::fs::FileSystem& fs, std::string_view main_text, std::string_view main_name,
                              const std::vector<std::filesystem::path>& include_dirs,
                              const std::vector<PathMapping>& path_mappings, const LexerOptions& options,
                              DiagnosticSink& sink);

// As splice_includes without path mappings, from and back into the
// caller's include-once set; the included paths are dropped.
struct OnceSplice {
  std::string text;
  SourceMap source_map;
};
OnceSplice splice_includes_with_once_set(std::optional<PathSet>& include_once, const vq::fs::FileSystem& fs,
                                         std::string_view main_text, std::string_view main_name,
                                         const std::vector<std::filesystem::path>& include_dirs,
                                         const LexerOptions& options, DiagnosticSink& sink);

struct StrictSplice {
  std::string text;
  SourceMap source_map;
  DiagnosticSink sink;
  std::vector<std::filesystem::path> included_paths;
};
// The messages with their positions resolved when the sink holds an error;
// the result otherwise.
std::variant<std::vector<AsmDiagnostic>, StrictSplice> finish_include_splicer_strict(IncludeSplicer&& splicer,
                                                                                     std::string text);

// The prepass's own readings.
bool is_comment_line(std::string_view trimmed, const LexerOptions& options);
bool is_if_keyword(std::string_view word);
// 0 false, 1 true, 2 undecided.
std::uint8_t eval_prepass_condition(std::string_view keyword, std::string_view operand);
std::optional<std::int64_t> parse_plain_integer(std::string_view text);
bool has_inconce_option(std::string_view text);
std::optional<std::string> comment_close_prefix(bool close, const std::optional<std::string>& label);

}  // namespace vq::assembler
