/*
 * Locates an included file and feeds its lines back into the preprocessor. The search tries the
 * name as given, then the including file's directory and the include directories, and finally a
 * looser match that ignores case. The file is then checked against the open includes, read,
 * decoded and processed recursively, with the include stack and expansion depth in the shared
 * state tracking the nesting.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "preprocess/internal.hpp"
#include "vq/atari_text/codec.hpp"
#include "vq/dsp_asm/tables.hpp"
#include "vq/fs/path.hpp"

namespace vq::dsp_asm {

namespace {

// A directory that happens to have the right name does not count.
bool is_regular_file(const fs::FileSystem& files, const std::filesystem::path& p) {
  const auto m = files.metadata(p);
  return m && m->is_file;
}

std::vector<std::filesystem::path> candidate_directories(const DspPreprocessorState& state,
                                                         std::string_view including_file) {
  std::vector<std::filesystem::path> out;
  const bool has_separator = including_file.find_first_of("/\\") != std::string_view::npos;
  if (!has_separator) {
    // An empty path stands for the current directory, and both search loops treat it specially.
    out.emplace_back();
  } else if (const auto parent = fs::parent_path(including_file)) {
    out.emplace_back(*parent);
  }
  for (const std::string& d : state.include_directories) out.emplace_back(d);
  return out;
}

// Compares the paths by their parts as written.
bool same_path(std::string_view a, std::string_view b) {
  return fs::is_absolute_path(a) == fs::is_absolute_path(b) &&
         fs::split_path_components(a) == fs::split_path_components(b);
}

}  // namespace

std::optional<std::string> resolve_include(const DspPreprocessorState& state, std::string_view name,
                                           std::string_view including_file) {
  const fs::FileSystem& files = state.file_system;
  // An absolute name that does not exist is not final; the searches below still run.
  if (fs::is_absolute_path(name) && is_regular_file(files, std::filesystem::path(std::string(name)))) {
    return std::string(name);
  }
  const auto directories = candidate_directories(state, including_file);
  // Exact names are tried in all directories first, so an exact hit in a later one beats a loose
  // match in an earlier one.
  for (const auto& d : directories) {
    const std::filesystem::path joined = d.empty() ? std::filesystem::path(std::string(name)) : d / std::string(name);
    if (is_regular_file(files, joined)) return joined.string();
  }
  std::string_view base = name;
  // Strips a volume prefix and folders in either slash style: "DH1:INC\Sine.ASM" is reduced to
  // "Sine.ASM".
  if (const auto colon = base.rfind(':'); colon != std::string_view::npos) base = base.substr(colon + 1);
  if (const auto slash = base.find_last_of("/\\"); slash != std::string_view::npos) base = base.substr(slash + 1);
  base = dsp_trim(base);
  if (base.empty()) return std::nullopt;
  const std::string lower = dsp_lower(base);
  const std::string stem = lower.substr(0, lower.rfind('.'));
  // For "sine.asm" this also accepts "sine.inc" and "sine.s56". A name without a dot is its own
  // stem, which merely repeats entries.
  const std::array<std::string, 7> accepted = {lower,          lower + ".asm", lower + ".inc", lower + ".s56",
                                               stem + ".asm", stem + ".inc",  stem + ".s56"};
  for (const auto& d : directories) {
    const auto entries = files.read_dir(d.empty() ? std::filesystem::path(".") : d);
    // A directory that cannot be listed is passed over.
    if (!entries) continue;
    // The first fitting entry in listing order wins; the order of the accepted names sets no
    // priority.
    for (const fs::DirEntry& e : *entries) {
      const std::string entry_name = dsp_lower(fs::dir_entry_file_name(e));
      if (std::find(accepted.begin(), accepted.end(), entry_name) == accepted.end()) continue;
      if (!e.metadata.is_file) continue;
      return fs::dir_entry_path(e).string();
    }
  }
  return std::nullopt;
}

void dsp_run_include(DspPreprocessorState& state, std::string_view name, const DspSourceLine& directive) {
  const std::string file = directive.file ? *directive.file : std::string();
  const auto path = resolve_include(state, name, file);
  if (!path) {
    push_dsp_error_owned(state.diagnostics, file, directive.line, fmt::format("include file not found: {}", name));
    return;
  }
  // The stack holds only files still being processed, so including one file twice in a row is
  // allowed while including it from within itself is refused.
  for (const std::string& open : state.include_stack) {
    if (same_path(open, *path)) {
      push_dsp_error_owned(state.diagnostics, file, directive.line, fmt::format("circular include: {}", name));
      return;
    }
  }
  const auto bytes = state.file_system.read(std::filesystem::path(*path));
  if (!bytes) {
    push_dsp_error_owned(state.diagnostics, file, directive.line,
                         fmt::format("cannot read include {}: {}", *path, bytes.error().message()));
    return;
  }
  const auto decoded = atari_text::decode_atari_text(*bytes);
  if (!decoded) {
    push_dsp_error_owned(state.diagnostics, file, directive.line,
                         fmt::format("cannot read include {}: {}", *path, decoded.error().message()));
    return;
  }
  const std::vector<DspSourceLine> lines = split_source_lines(decoded->text(), *path);
  // Pushed before the recursion so that nested includes can see this file, and popped below on
  // both branches.
  state.include_stack.push_back(*path);
  // The counter bounds the recursion and must be restored after it, or sibling includes would use
  // up the limit.
  if (state.expansion_depth < kDspMaxExpansionDepth) {
    ++state.expansion_depth;
    dsp_preprocess(state, lines);
    --state.expansion_depth;
  } else {
    push_dsp_error(state.diagnostics, *path, 1, "macro/dup expansion too deep");
  }
  state.include_stack.pop_back();
}

}  // namespace vq::dsp_asm
