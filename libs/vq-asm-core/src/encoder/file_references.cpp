// The name resolution of the files INCBIN and the symbol-file directives
// read.
#include "vq/assembler/directives_files.hpp"
#include "vq/assembler/includes.hpp"

namespace vq::assembler {

std::optional<std::filesystem::path> resolve_incbin_path(const Assembler& a, std::string_view name) {
  return find_include_file(*a.file_system, std::filesystem::path(a.source_name).parent_path(), a.include_list,
                           a.include_path_pairs, normalize_path_separators(name));
}

}  // namespace vq::assembler
