// The files that statements name: the sizes "^^filesize" asks for, looked
// up before the statement runs (evaluation never touches the file system),
// the file of an incbin, and the include-once registry a caller hands in.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/splicer.hpp"

namespace vq::assembler {

// Looks up the sizes of the "^^filesize" paths of the statements and their
// bodies; without one the cache is left as it is.
void collect_statement_refs(Assembler& a, std::span<const AsmStatement> statements);

// Resolves each path like an include and stores its size (0 when it is not
// found or unreadable), in a private copy of the cache when it is shared.
void refresh_file_sizes(const vq::fs::FileSystem& fs, std::string_view source_name,
                        const std::vector<std::filesystem::path>& include_list,
                        const std::vector<PathMapping>& path_pairs, std::vector<std::string> paths,
                        std::shared_ptr<FileSizeCache>& slot);

// The file an incbin names, separators normalised, found like an include.
std::optional<std::filesystem::path> resolve_incbin_path(const Assembler& a, std::string_view name);

// Installs the caller's include-once registry: include-once is on from the
// first pass when it lists the main source.
void with_include_registry(Assembler& a, std::optional<PathSet> registry);

}  // namespace vq::assembler
