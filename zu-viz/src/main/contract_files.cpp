/*
 * Reads contract files in the order given and joins their contracts into one list, stopping at the
 * first file that fails. The reader is a parameter, and the shorter overload supplies
 * parse_c_contracts.
 */
#include "main/contract_files.hpp"

#include <filesystem>
#include <iterator>
#include <utility>

#include <fmt/core.h>
#include <vq/base/text.hpp>
#include <vq/fs/traits.hpp>

#include "core/text_fields.hpp"
#include "crt/c_contracts.hpp"

namespace zuviz::cli {

// No paths give an empty list. A path given twice is read twice and its contracts appear twice. An
// error discards what earlier files gave.
std::expected<std::vector<FunctionContract>, std::string> load_contract_files(const vq::fs::FileSystem& fs,
                                                                              std::span<const std::string> paths,
                                                                              ContractReader reader) {
  std::vector<FunctionContract> contracts;
  for (const std::string& path : paths) {
    // Paths stay raw bytes for the read; messages need valid text.
    const std::string shown = vq::utf8_lossy(path);
    const auto bytes = fs.read(std::filesystem::path(path));
    if (!bytes) return std::unexpected(fmt::format("{}: {}", shown, bytes.error().message()));
    // A view into `bytes`, which ends with this turn of the loop, so the contracts must not point
    // into it.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto bad = utf8_error_text(text)) return std::unexpected(fmt::format("{}: {}", shown, *bad));
    auto read = reader(text, shown);
    // No path is added here; the reader received `shown` for its own messages.
    if (!read) return std::unexpected(fmt_dis_error(read.error()));
    contracts.insert(contracts.end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  }
  return contracts;
}

std::expected<std::vector<FunctionContract>, std::string> load_contract_files(const vq::fs::FileSystem& fs,
                                                                              std::span<const std::string> paths) {
  return load_contract_files(fs, paths, &parse_c_contracts);
}

}  // namespace zuviz::cli
