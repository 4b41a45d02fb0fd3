// The built-in STOS catalogues: the interpreter-extension keywords, the
// routines of the compiler extensions and of the compiler's run-time
// library recognised by fingerprint, and the TRAP dispatch tables of the
// interpreter libraries. The first three are JSON texts read with the rules
// below, which also hold for a catalogue text given at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "stos/catalogue_records.hpp"
#include "stos/extension_fingerprints.hpp"

namespace zuviz {

// One keyword of a STOS extension.
struct CatalogueRow {
  std::string image;  // the extension's file name
  std::string band;   // "any": a matching token is provisional, else confirmed
  Dispatch dispatch;
  std::string name;                 // as the extension's token table writes it
  std::vector<std::string> inputs;  // "name:register"
  std::optional<std::string> result;
  std::string provenance;  // where the row's facts come from; never blank
  friend bool operator==(const CatalogueRow&, const CatalogueRow&) = default;
};

class StosCatalogueError {
 public:
  enum class Kind : std::uint8_t { Parse, MissingProvenance };

  static StosCatalogueError parse(std::string message) {
    return StosCatalogueError(Kind::Parse, std::move(message), 0);
  }
  static StosCatalogueError missing_provenance(std::size_t index, std::string name) {
    return StosCatalogueError(Kind::MissingProvenance, std::move(name), index);
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return text_; }  // Parse: the JSON error
  std::size_t index() const { return index_; }         // MissingProvenance: the row, from 0
  const std::string& name() const { return text_; }     // MissingProvenance: the row's name

  friend bool operator==(const StosCatalogueError&, const StosCatalogueError&) = default;

 private:
  StosCatalogueError(Kind kind, std::string text, std::size_t index)
      : kind_(kind), text_(std::move(text)), index_(index) {}

  Kind kind_;
  std::string text_;
  std::size_t index_;
};

// "STOS catalogue does not parse: {}" / "STOS catalogue row {} ({}) has no
// provenance".
std::string fmt_stos_catalogue_error(const StosCatalogueError& error);

// The diagnostic form: Parse("{message}") or MissingProvenance { index: {},
// name: "{}" }.
std::string debug_stos_catalogue_error(const StosCatalogueError& error);

// The rows of a catalogue text (a JSON array of row objects), in file order.
// A repeated key anywhere in the text is refused, as is a row whose
// provenance is blank.
std::expected<std::vector<CatalogueRow>, StosCatalogueError> parse_stos_catalogue(
    std::string_view json_text);

// The built-in extension catalogue, read afresh on every call.
std::expected<std::vector<CatalogueRow>, StosCatalogueError> load_stos_extension_catalogue();

// One routine of the compiler's run-time library.
struct RoutineFingerprint {
  std::uint64_t index = 0;  // catalogue number
  std::optional<std::string> name;
  std::uint64_t insns = 0;  // instructions hashed
  std::uint64_t bytes = 0;  // code bytes they cover
  std::uint64_t hash = 0;
  std::uint8_t evidence = 0;  // kinds of evidence behind the name
  friend bool operator==(const RoutineFingerprint&, const RoutineFingerprint&) = default;
};

// A row of the run-time catalogue for every JSON value: fields that are not
// in their expected form read as 0 or absent.
RoutineFingerprint parse_routine_fingerprint(const nlohmann::json& row);

struct StosShapeHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& shape) const {
    return std::hash<std::uint64_t>{}(shape.first * 0x9E3779B97F4A7C15ull ^ shape.second);
  }
};

// The run-time rows in file order, and the positions of the rows of each
// (insns, bytes) shape in row order.
struct RoutineCatalogue {
  std::vector<RoutineFingerprint> rows;
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>, StosShapeHash>
      shapes;

  // The positions of the rows of a shape; empty when none has it.
  std::span<const std::size_t> rows_of_shape(std::uint64_t insns, std::uint64_t bytes) const;
};

// The loading rules over any catalogue text: an unreadable text gives an
// empty catalogue; row 177 takes the name of row 161 and the nameless rows
// of the fill-in list get their names.
RoutineCatalogue read_routine_fingerprints(std::string_view json_text);
std::vector<ExtensionFingerprint> read_extension_fingerprints(std::string_view json_text);

// The built-in catalogues, built on first use and shared read-only.
const RoutineCatalogue& load_routine_fingerprints();
const std::vector<ExtensionFingerprint>& load_extension_fingerprints();

// The built-in catalogue texts.
std::string_view stos_extension_catalogue_text();
std::string_view stos_extension_fingerprint_text();
std::string_view stos_routine_fingerprint_text();

// One routine of an interpreter library reached through a TRAP.
struct StosTrapEntry {
  std::string_view name;     // the routine's name in its library's source
  std::string_view library;  // "WINDOLIB", "SPRITLIB", "FLOAT" or "MUSICLIB"
  std::span<const std::string_view> inputs;
  std::uint16_t selector = 0;  // its position in the library's dispatch table
  std::uint8_t vector = 0;     // the TRAP number
};

// The 136 entries: TRAP #3 WINDOLIB, #5 SPRITLIB, #6 FLOAT, #7 MUSICLIB,
// each by selector.
std::span<const StosTrapEntry> stos_trap_table();

// Where an entry's facts come from, for the four libraries on their own
// vectors; none for any other pairing.
std::optional<std::string> stos_trap_provenance(const StosTrapEntry& entry);

CatalogueRow trap_entry_to_catalogue_row(const StosTrapEntry& entry);

std::expected<std::vector<CatalogueRow>, StosCatalogueError> build_trap_catalogue_rows();

// The first entry with the vector and selector that has a provenance.
std::optional<StosTrapEntry> lookup_stos_trap_entry(std::uint8_t vector, std::uint16_t selector);

}  // namespace zuviz
