/*
 * Finds the files that statements name and records what the assembler needs of them.
 * collect_statement_refs gathers the names whose sizes are asked for and hands them to
 * refresh_file_sizes, which updates a shared size cache. Lookups start from the directory of the
 * source file and go through find_include_file with the include list and the path mappings.
 * with_include_registry separately sets the include-once state of the execution.
 */
#include "vq/assembler/file_refs.hpp"

#include <limits>

#include "vq/assembler/includes.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {

namespace {

std::filesystem::path directory_of(std::string_view source_name) {
  return std::filesystem::path(source_name).parent_path();
}

}  // namespace

void collect_statement_refs(Assembler& a, std::span<const AsmStatement> statements) {
  std::vector<std::string> paths;
  for (const AsmStatement& s : statements) collect_statement_filesize_paths(s, paths);
  // With no names gathered the cache is not touched, not even created.
  if (paths.empty()) return;
  refresh_file_sizes(*a.file_system, a.source_name, a.include_list, a.include_path_pairs, std::move(paths),
                     a.file_sizes);
}

void refresh_file_sizes(const vq::fs::FileSystem& fs, std::string_view source_name,
                        const std::vector<std::filesystem::path>& include_list,
                        const std::vector<PathMapping>& path_pairs, std::vector<std::string> paths,
                        std::shared_ptr<FileSizeCache>& slot) {
  const std::filesystem::path directory = directory_of(source_name);
  if (!slot) {
    slot = std::make_shared<FileSizeCache>();
  } else if (slot.use_count() > 1) {
    // Contexts taken earlier keep the sizes they were given.
    slot = std::make_shared<FileSizeCache>(*slot);
  }
  for (std::string& path : paths) {
    // A file that is not found, or whose metadata cannot be read, is entered with size 0 and
    // without a diagnostic.
    std::int64_t size = 0;
    if (const std::optional<std::filesystem::path> found = find_include_file(fs, directory, include_list, path_pairs, path)) {
      if (const auto metadata = fs.metadata(*found)) {
        // Lengths above 2^63-1 are clamped, since the cast would turn them negative.
        constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        size = static_cast<std::int64_t>(std::min(metadata->len, kLargest));
      }
    }
    // The name is moved after the lookup has used it; an older entry under it is overwritten.
    slot->insert_or_assign(std::move(path), size);
  }
}

std::optional<std::filesystem::path> resolve_incbin_path(const Assembler& a, std::string_view name) {
  const std::string normalised = normalize_path_separators(name);
  return find_include_file(*a.file_system, directory_of(a.source_name), a.include_list, a.include_path_pairs,
                           normalised);
}

void with_include_registry(Assembler& a, std::optional<PathSet> registry) {
  ExecutionState& e = a.exec;
  if (registry) {
    const bool lists_main = registry->contains(std::filesystem::path(a.source_name));
    e.include_once_flag = lists_main;
    e.include_once_active = lists_main;
    if (e.include_once) {
      e.include_once->insert(registry->begin(), registry->end());
    } else {
      // Copied, not moved: the registry itself goes to include_once_working below.
      e.include_once = *registry;
    }
  } else {
    e.include_once_flag = false;
    e.include_once_active = false;
    e.include_once.reset();
  }
  e.include_once_working = std::move(registry);
}

}  // namespace vq::assembler
