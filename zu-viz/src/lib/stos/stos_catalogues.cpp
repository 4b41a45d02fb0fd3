#include "stos/stos_catalogues.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_teardown.hpp"
#include "core/text_fields.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// Refuses a key that an object already has: the reader would otherwise keep
// the last of the two silently.
class DuplicateKeyWatch {
 public:
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys_.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys_.empty()) keys_.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys_.empty() && parsed.is_string() && !keys_.back().insert(parsed.get<std::string>()).second &&
            !error_) {
          error_ = fmt::format("duplicate field `{}`", parsed.get<std::string>());
        }
        break;
      default:
        break;
    }
    return true;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  std::vector<std::set<std::string>> keys_;
  std::optional<std::string> error_;
};

// The reader's message without its exception-class prefix.
std::string parse_error_text(const json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with('[')) {
    if (const auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return std::string(text);
}

std::expected<json, std::string> parse_without_duplicates(std::string_view text) {
  DuplicateKeyWatch watch;
  json value;
  try {
    value = json::parse(text, [&watch](int depth, json::parse_event_t event, json& parsed) {
      return watch(depth, event, parsed);
    });
  } catch (const json::exception& e) {
    return std::unexpected(parse_error_text(e));
  }
  if (watch.error()) return std::unexpected(*watch.error());
  return value;
}

std::expected<std::string, std::string> read_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(
      fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
}

std::expected<std::vector<std::string>, std::string> read_texts(const json& value) {
  if (!value.is_array()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected a sequence", describe_json_value(value)));
  }
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const json& element : value) {
    auto text = read_text(element);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::expected<CatalogueRow, std::string> read_catalogue_row(const json& value) {
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct CatalogueRow", describe_json_value(value)));
  }
  CatalogueRow row;
  const auto text_field = [&value](const char* key, std::string& into) -> std::optional<std::string> {
    const json* field = member(value, key);
    if (field == nullptr) return fmt::format("missing field `{}`", key);
    auto text = read_text(*field);
    if (!text) return text.error();
    into = std::move(*text);
    return std::nullopt;
  };
  if (auto error = text_field("image", row.image)) return std::unexpected(*error);
  if (auto error = text_field("band", row.band)) return std::unexpected(*error);
  const json* dispatch = member(value, "dispatch");
  if (dispatch == nullptr) return std::unexpected("missing field `dispatch`");
  auto read = read_dispatch(*dispatch);
  if (!read) return std::unexpected(read.error());
  row.dispatch = *read;
  if (auto error = text_field("name", row.name)) return std::unexpected(*error);
  const json* inputs = member(value, "inputs");
  if (inputs == nullptr) return std::unexpected("missing field `inputs`");
  auto texts = read_texts(*inputs);
  if (!texts) return std::unexpected(texts.error());
  row.inputs = std::move(*texts);
  if (const json* result = member(value, "result")) {
    auto optional = read_optional_text(*result);
    if (!optional) return std::unexpected(optional.error());
    row.result = std::move(*optional);
  }
  if (auto error = text_field("provenance", row.provenance)) return std::unexpected(*error);
  return row;
}

std::optional<StosCatalogueError> check_provenance(std::span<const CatalogueRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (trim_white(rows[i].provenance).empty()) {
      return StosCatalogueError::missing_provenance(i, rows[i].name);
    }
  }
  return std::nullopt;
}

std::uint64_t count_or_zero(const json& row, const char* key) {
  const json* value = member(row, key);
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return 0;
}

// The twelve rows whose description the run-time source leaves empty, named
// after the BASIC function they implement.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 12> kFillInNames = {{
    {176, "=FKEY"},
    {201, "=DREG"},
    {202, "=AREG"},
    {235, "=LOGIC"},
    {237, "=PHYSIC"},
    {239, "=BACK"},
    {245, "=XMOUSE"},
    {247, "=YMOUSE"},
    {250, "=JOY"},
    {300, "OFF"},
    {361, "=SCREEN$"},
    {419, "=PSG"},
}};

RoutineFingerprint* first_with_index(std::vector<RoutineFingerprint>& rows, std::uint64_t index) {
  for (RoutineFingerprint& row : rows) {
    if (row.index == index) return &row;
  }
  return nullptr;
}

void fix_routine_names(std::vector<RoutineFingerprint>& rows) {
  // Row 177's own description is the short "INKEY"; it runs the code of 161.
  if (RoutineFingerprint* inkey = first_with_index(rows, 177)) {
    const RoutineFingerprint* source = first_with_index(rows, 161);
    inkey->name = source != nullptr ? source->name : std::nullopt;
  }
  for (const auto& [index, name] : kFillInNames) {
    RoutineFingerprint* row = first_with_index(rows, index);
    if (row == nullptr || row->name) continue;
    row->name = std::string(name);
    row->evidence = std::max<std::uint8_t>(row->evidence, 1);
  }
}

}  // namespace

std::string fmt_stos_catalogue_error(const StosCatalogueError& error) {
  if (error.kind() == StosCatalogueError::Kind::Parse) {
    return fmt::format("STOS catalogue does not parse: {}", error.message());
  }
  return fmt::format("STOS catalogue row {} ({}) has no provenance", error.index(), error.name());
}

std::string debug_stos_catalogue_error(const StosCatalogueError& error) {
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + '"';
  };
  if (error.kind() == StosCatalogueError::Kind::Parse) return fmt::format("Parse({})", quoted(error.message()));
  return fmt::format("MissingProvenance {{ index: {}, name: {} }}", error.index(), quoted(error.name()));
}

std::expected<std::vector<CatalogueRow>, StosCatalogueError> parse_stos_catalogue(
    std::string_view json_text) {
  auto value = parse_without_duplicates(json_text);
  const JsonTeardown teardown(value ? &*value : nullptr);
  if (!value) return std::unexpected(StosCatalogueError::parse(value.error()));
  if (!value->is_array()) {
    return std::unexpected(StosCatalogueError::parse(
        fmt::format("invalid type: {}, expected a sequence", describe_json_value(*value))));
  }
  std::vector<CatalogueRow> rows;
  rows.reserve(value->size());
  for (const json& element : *value) {
    auto row = read_catalogue_row(element);
    if (!row) return std::unexpected(StosCatalogueError::parse(row.error()));
    rows.push_back(std::move(*row));
  }
  if (auto error = check_provenance(rows)) return std::unexpected(std::move(*error));
  return rows;
}

std::expected<std::vector<CatalogueRow>, StosCatalogueError> load_stos_extension_catalogue() {
  return parse_stos_catalogue(stos_extension_catalogue_text());
}

RoutineFingerprint parse_routine_fingerprint(const json& row) {
  RoutineFingerprint out;
  if (!row.is_object()) return out;
  out.index = count_or_zero(row, "index");
  out.insns = count_or_zero(row, "insns");
  out.bytes = count_or_zero(row, "bytes");
  out.evidence = static_cast<std::uint8_t>(count_or_zero(row, "evidence"));
  if (const json* name = member(row, "name"); name != nullptr && name->is_string()) {
    out.name = name->get<std::string>();
  }
  const json* hash = member(row, "hash");
  const std::string hash_text = hash != nullptr && hash->is_string() ? hash->get<std::string>() : "0";
  out.hash = parse_fingerprint_hash(hash_text).value_or(0);
  return out;
}

std::span<const std::size_t> RoutineCatalogue::rows_of_shape(std::uint64_t insns,
                                                             std::uint64_t bytes) const {
  const auto it = shapes.find({insns, bytes});
  if (it == shapes.end()) return {};
  return it->second;
}

RoutineCatalogue read_routine_fingerprints(std::string_view json_text) {
  RoutineCatalogue catalogue;
  json value = json::parse(json_text, nullptr, false);
  const JsonTeardown teardown(&value);
  if (value.is_discarded() || !value.is_array()) return catalogue;
  catalogue.rows.reserve(value.size());
  for (const json& element : value) catalogue.rows.push_back(parse_routine_fingerprint(element));
  fix_routine_names(catalogue.rows);
  for (std::size_t i = 0; i < catalogue.rows.size(); ++i) {
    catalogue.shapes[{catalogue.rows[i].insns, catalogue.rows[i].bytes}].push_back(i);
  }
  return catalogue;
}

std::vector<ExtensionFingerprint> read_extension_fingerprints(std::string_view json_text) {
  std::vector<ExtensionFingerprint> rows;
  json value = json::parse(json_text, nullptr, false);
  const JsonTeardown teardown(&value);
  if (value.is_discarded() || !value.is_array()) return rows;
  for (const json& element : value) {
    if (auto row = parse_extension_fingerprint(element)) rows.push_back(std::move(*row));
  }
  return rows;
}

const RoutineCatalogue& load_routine_fingerprints() {
  static const RoutineCatalogue catalogue = read_routine_fingerprints(stos_routine_fingerprint_text());
  return catalogue;
}

const std::vector<ExtensionFingerprint>& load_extension_fingerprints() {
  static const std::vector<ExtensionFingerprint> rows =
      read_extension_fingerprints(stos_extension_fingerprint_text());
  return rows;
}

std::optional<std::string> stos_trap_provenance(const StosTrapEntry& entry) {
  if (entry.vector == 3 && entry.library == "WINDOLIB") {
    return "WINDOLIB.S / FENETRE.S (TRAP #3 dispatch table, D7.W selector)";
  }
  if (entry.vector == 5 && entry.library == "SPRITLIB") {
    return "SPRITLIB.S (TRAP #5 dispatch table, D0.W selector)";
  }
  if (entry.vector == 6 && entry.library == "FLOAT") {
    return "FLOAT.S / DFLOAT.S (TRAP #6 dispatch table, D0.W selector)";
  }
  if (entry.vector == 7 && entry.library == "MUSICLIB") {
    return "MUSICLIB.S (TRAP #7 dispatch table, D0.W selector)";
  }
  return std::nullopt;
}

CatalogueRow trap_entry_to_catalogue_row(const StosTrapEntry& entry) {
  CatalogueRow row;
  row.image = fmt::format("{}.S", entry.library);
  row.band = "any";
  row.dispatch = TrapDispatch{entry.vector, entry.selector};
  row.name = std::string(entry.name);
  row.inputs.assign(entry.inputs.begin(), entry.inputs.end());
  row.provenance = stos_trap_provenance(entry).value_or(std::string());
  return row;
}

std::expected<std::vector<CatalogueRow>, StosCatalogueError> build_trap_catalogue_rows() {
  std::vector<CatalogueRow> rows;
  const auto table = stos_trap_table();
  rows.reserve(table.size());
  for (const StosTrapEntry& entry : table) rows.push_back(trap_entry_to_catalogue_row(entry));
  if (auto error = check_provenance(rows)) return std::unexpected(std::move(*error));
  return rows;
}

std::optional<StosTrapEntry> lookup_stos_trap_entry(std::uint8_t vector, std::uint16_t selector) {
  for (const StosTrapEntry& entry : stos_trap_table()) {
    if (entry.vector == vector && entry.selector == selector && stos_trap_provenance(entry)) return entry;
  }
  return std::nullopt;
}

}  // namespace zuviz
