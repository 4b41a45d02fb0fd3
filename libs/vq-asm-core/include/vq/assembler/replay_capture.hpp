// What a definition's later replay needs of the state it was made in: the
// scope, place and section it stood at, the values its names had, the
// string variables and symbols it read, and the include list and file
// sizes it saw. Kept apart from the evaluation context so that the
// assembler state can hold the records that carry it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// The sizes "^^filesize" reads, by the path as written; 0 for a file that
// was not found. Shared with the evaluation contexts taken from the state
// and copied before a change while they hold it.
using FileSizeCache = std::unordered_map<std::string, std::int64_t>;

struct StringDependency {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t kind = 255;  // 1 a list value, 0 a text value, 255 no string variable
  std::optional<StringValue> value;
};

struct SymbolDependency {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<AsmSymbol> symbol;  // none: not in the table
};

// The value a name or function of a replayed expression had.
struct RecordedValue {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  ExprValue::Kind kind = ExprValue::Kind::Int;
  std::int64_t value = 0;
};

struct ReplayCapture {
  bool marker_found = false;
  std::uint32_t marker = 0;
  std::string scope;
  std::string source_name;
  std::vector<std::string> referenced_names;
  std::vector<StringDependency> string_dependencies;
  std::vector<SymbolDependency> symbol_dependencies;
  std::vector<RecordedValue> recorded_values;
  std::vector<std::filesystem::path> include_list;
  std::uint32_t offset_value = 0;
  std::uint32_t location = 0;
  std::uint8_t section_kind = 0;  // 0, 1, 2; 3 named
  std::uint16_t named_index = 0;
  std::uint64_t item_count = 0;
  std::size_t local_label_count = 0;
  std::optional<MacroSnapshot> macros;
  std::shared_ptr<FileSizeCache> file_sizes;
  std::uint32_t pool_length = 0;
};

}  // namespace vq::assembler
