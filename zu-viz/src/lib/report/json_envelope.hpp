// The result envelope of a `--json` run: the one JSON document that such a
// run prints on standard output. The run driver opens it, the run adds the
// files it wrote, its listings, summaries and diagnostics, and it is printed
// once when the run ends (also when it ends with a fatal error).
//
// The document has a fixed member order (schema, tool, version, status,
// error, command, outputs, summaries, listings, diagnostics), and the
// members of a summary's value are spread into the summary record, so the
// envelope is written by `serialize_json_envelope` and not by a generic dump.
// The values it carries (command, summaries) are ordinary JSON values whose
// objects print sorted by key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "report/json_value.hpp"

namespace zuviz {

// What the document becomes when it cannot be written: one line, 111 bytes,
// no version member.
inline constexpr std::string_view kJsonFallbackText =
    R"({"schema":1,"tool":"zu-viz","status":"error","error":{"code":"internal","message":"JSON serialization failed"}})";

// A file or memory image the run wrote.
struct EnvelopeOutput {
  std::string path;
  std::string kind;  // "artifact" for `-o` files, "raw" for raw DSP memory images
  std::uint64_t bytes = 0;
  // Only raw DSP images carry these three: the memory space ("P", "X" or
  // "Y"), the first DSP address and the number of 24-bit words.
  std::optional<std::string> space;
  std::optional<std::uint32_t> org;
  std::optional<std::uint64_t> words;
};

// A structured result; the members of an object `value` are written into
// the summary record after source and kind.
struct EnvelopeSummary {
  std::string source;
  std::string kind;  // "inspect", "explain", "container" or a listing kind
  JsonValue value;
};

// Per-line address data of a listing.
struct ListingOffsets {
  std::uint64_t digits = 0;  // hexadecimal width of the listing's addresses
  std::vector<std::optional<std::uint32_t>> values;  // one per line of text
  std::optional<std::vector<std::optional<std::string>>> spaces;  // memory space per line
};

struct EnvelopeListing {
  std::string source;
  std::string kind;  // "disassembly" or "normalize"
  std::optional<std::string> format;
  std::string text;
  std::optional<ListingOffsets> offsets;
};

struct EnvelopeDiagnostic {
  std::string severity;  // "warning" or "error"
  std::string message;   // left out of the document when empty
};

struct EnvelopeError {
  std::string code;
  std::string message;
};

struct JsonEnvelope {
  std::vector<EnvelopeOutput> outputs;
  std::vector<EnvelopeSummary> summaries;
  std::vector<EnvelopeListing> listings;
  std::vector<EnvelopeDiagnostic> diagnostics;
  std::optional<EnvelopeError> error;
  JsonValue command;
  // Once true, stays true: the document's status is then "error".
  bool is_error = false;
};

// An envelope with nothing recorded yet and `command` as its command record.
JsonEnvelope new_json_envelope(nlohmann::json command);

// Replaces the command record (the driver refreshes it once the input is named).
void set_envelope_command(JsonEnvelope& envelope, nlohmann::json command);

// Appends a summary of kind "inspect".
void push_inspect_summary(JsonEnvelope& envelope, std::string_view source, nlohmann::json value);

// Appends a raw DSP memory image output with all six members.
void push_raw_output(JsonEnvelope& envelope, std::string_view path, std::string_view space,
                     std::uint32_t org, std::uint64_t words, std::uint64_t bytes);

// Appends an output with path, kind and bytes only.
void push_envelope_output(JsonEnvelope& envelope, std::string_view path, std::string_view kind,
                          std::uint64_t bytes);

void push_envelope_listing(JsonEnvelope& envelope, std::string_view source, std::string_view kind,
                           std::optional<std::string_view> format, std::string_view text,
                           std::optional<ListingOffsets> offsets);

// Appends a summary of any kind.
void push_envelope_summary(JsonEnvelope& envelope, std::string_view source, std::string_view kind,
                           nlohmann::json value);

// Appends a diagnostic; severity "error" (exactly) marks the run as failed.
void push_envelope_diagnostic(JsonEnvelope& envelope, std::string_view severity,
                              std::string_view message);

// Marks the run as failed and records its error, replacing an earlier one.
void set_envelope_error(JsonEnvelope& envelope, std::string_view code, std::string_view message);

// The value under which a converted report is filed as an inspect summary.
// `converted` is empty when the report could not be converted; the summary
// then says so instead. An object loses "schema", and its "kind" moves to
// "input_kind" (replacing one that is there); other values pass unchanged.
nlohmann::json summary_value_from_report(std::optional<nlohmann::json> converted);

// Files `value` as an inspect summary of `source` when the run has an
// envelope (adjusted as by `summary_value_from_report`); drops it otherwise.
void push_value_summary(std::optional<JsonEnvelope>& envelope, std::string_view source,
                        nlohmann::json value);

// Takes the envelope out (it is printed at most once) and returns its text,
// which the driver writes to standard output as is, without a line end.
// Without an envelope there is nothing to print.
std::optional<std::string> finish_json_envelope(std::optional<JsonEnvelope>& envelope);

// The JSON document of `envelope`, two-space indented, ending with the
// closing brace. Never fails: a document that cannot be written becomes
// `kJsonFallbackText`.
std::string serialize_json_envelope(JsonEnvelope envelope);

// Hexadecimal digits that show `value`, rounded up to an even count:
// 2 up to $FF, 4 up to $FFFF, 6 up to $FFFFFF, else 8.
unsigned even_hex_digits(std::uint32_t value);

}  // namespace zuviz
