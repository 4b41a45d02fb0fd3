// The function contract files of a run (`--c-contracts`): read in the order
// the user gave them, checked to be UTF-8 text and handed to the contract
// reader of the C annotation.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_error.hpp"
#include "core/function_contract.hpp"

namespace vq::fs {
class FileSystem;
}

namespace zuviz::cli {

// The reader of one file's text; `source_name` names the file in its errors.
using ContractReader = std::expected<std::vector<FunctionContract>, DisError> (*)(std::string_view text,
                                                                                  std::string_view source_name);

// Every contract of every file, in file order and within a file in the
// reader's order. The first failure ends the loading: "PATH: REASON" for a
// file that cannot be read or is not UTF-8, the reader's own text for a
// refused contract.
std::expected<std::vector<FunctionContract>, std::string> load_contract_files(const vq::fs::FileSystem& fs,
                                                                              std::span<const std::string> paths,
                                                                              ContractReader reader);

// As above with the C annotation's contract reader.
std::expected<std::vector<FunctionContract>, std::string> load_contract_files(const vq::fs::FileSystem& fs,
                                                                              std::span<const std::string> paths);

}  // namespace zuviz::cli
