// Include names as sources write them (DOS backslashes, drive letters, any
// letter case) turned into paths of the assembler's file system, and the
// recognition of include and INCDIR lines in source text.
//
// The names come from the sources being assembled. ".." may climb above
// a directory and absolute or mapped names are taken as they are, as
// sources expect: the only confinement is the FileSystem the caller hands
// in. Nothing here touches the host's files except through it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/options.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

// '\' as '/', and a run of separators as one '/'.
std::string normalize_path_separators(std::string_view text);
// The name inside `directory`, tolerating letter case component by
// component; leading separators are dropped (the name is relative).
std::optional<std::filesystem::path> read_source_file(const vq::fs::FileSystem& fs,
                                                      const std::filesystem::path& directory, std::string_view name);
// Through the first matching mapping, then as written in the base and the
// include directories, then without a drive letter.
std::optional<std::filesystem::path> find_include_file(const vq::fs::FileSystem& fs,
                                                       const std::filesystem::path& base,
                                                       const std::vector<std::filesystem::path>& include_dirs,
                                                       const std::vector<PathMapping>& mappings,
                                                       std::string_view name);
// Lexical: "." and empty parts dropped, ".." taken back where it can be.
std::filesystem::path normalize_include_path(const std::filesystem::path& path);

struct LoadedInclude {
  std::string path;
  std::string text;
};
// Resolves and reads an include for a directive; a missing or unreadable
// file is a file-io error in the sink.
std::optional<LoadedInclude> load_include_file(const vq::fs::FileSystem& fs, std::string_view current_file,
                                               std::string_view name,
                                               const std::vector<std::filesystem::path>& include_dirs,
                                               const std::vector<PathMapping>& mappings, std::uint32_t start,
                                               std::uint32_t end, DiagnosticSink& sink);

struct IncludeDirective {
  std::string name;                  // unquoted, separators normalised
  std::optional<std::string> label;  // the labels written before it
  bool hash_form = false;
  bool get_form = false;
};

std::optional<IncludeDirective> parse_include_line(std::string_view line, bool star_comments);
std::optional<IncludeDirective> parse_include_directive(std::string_view text);
// A leading label (with its colons and the blanks before them) and the rest.
std::optional<std::pair<std::string_view, std::string_view>> split_leading_label(std::string_view text);
std::optional<std::string> parse_incdir_line(std::string_view line, bool star_comments);
bool text_has_include_line(std::string_view text, bool star_comments);

}  // namespace vq::assembler
