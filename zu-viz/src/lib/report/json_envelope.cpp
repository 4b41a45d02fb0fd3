/*
 * Gathers the results of a run in a `JsonEnvelope` and turns them into one JSON text at the end.
 * The push and set functions only store their arguments in the envelope; nothing is written until
 * `finish_json_envelope` takes the envelope out and passes it to `serialize_json_envelope`. There
 * `write_envelope` and its helpers share one `JsonTextWriter`, so the order of their calls is the
 * order of the document. Failures travel up as `WriteFailure`, and the first one drops the partial
 * text in favour of the fallback.
 */
#include "report/json_envelope.hpp"

#include <bit>
#include <exception>
#include <expected>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "report/json_writer.hpp"

namespace zuviz {
namespace {

// `kJsonFallbackText` spells out this number and the tool name by hand, so a change to either has
// to be made there too.
constexpr std::uint64_t kSchema = 1;
constexpr std::string_view kToolName = "zu-viz";
constexpr std::string_view kToolVersion = "0.11.36";

// Why a document could not be written. Nobody shows it: the caller only
// learns that the fallback text stands in for the document.
using WriteFailure = std::string;

std::expected<void, WriteFailure> write_value(JsonTextWriter& w, const nlohmann::json& value) {
  if (!w.value(value)) {
    return std::unexpected(fmt::format("cannot write a JSON value of kind {}", value.type_name()));
  }
  return {};
}

// The members of a summary's value go straight into the summary record.
std::expected<void, WriteFailure> write_flattened(JsonTextWriter& w, const nlohmann::json& value) {
  // A null value adds no members: the summary record then holds just source and kind.
  if (value.is_null()) return {};
  // Arrays and scalars have no member names to spread, so they fail, and with them the whole
  // document.
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("can only flatten structs and maps (got {})", value.type_name()));
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Keys are not compared with the "source" and "kind" already written to the record, so the
    // value must not bring its own; `summary_value_from_report` moves "kind" away beforehand.
    w.key(it.key());
    if (auto written = write_value(w, it.value()); !written) return written;
  }
  return {};
}

void write_output(JsonTextWriter& w, const EnvelopeOutput& output) {
  w.begin_object();
  w.key("path");
  w.string(output.path);
  w.key("kind");
  w.string(output.kind);
  w.key("bytes");
  w.unsigned_number(output.bytes);
  // An unset optional leaves its member out altogether instead of writing null.
  if (output.space) {
    w.key("space");
    w.string(*output.space);
  }
  if (output.org) {
    w.key("org");
    w.unsigned_number(*output.org);
  }
  if (output.words) {
    w.key("words");
    w.unsigned_number(*output.words);
  }
  w.end_object();
}

void write_offsets(JsonTextWriter& w, const ListingOffsets& offsets) {
  w.begin_object();
  w.key("digits");
  w.unsigned_number(offsets.digits);
  w.key("values");
  w.begin_array();
  for (const auto& address : offsets.values) {
    if (address) {
      w.unsigned_number(*address);
    } else {
      // A line without an address still takes a slot, so that index i of the array stays line i of
      // the text.
      w.null();
    }
  }
  w.end_array();
  // An absent list drops the "spaces" member, while an unset entry inside a present list becomes
  // null.
  if (offsets.spaces) {
    w.key("spaces");
    w.begin_array();
    for (const auto& space : *offsets.spaces) {
      if (space) {
        w.string(*space);
      } else {
        w.null();
      }
    }
    w.end_array();
  }
  w.end_object();
}

void write_listing(JsonTextWriter& w, const EnvelopeListing& listing) {
  w.begin_object();
  w.key("source");
  w.string(listing.source);
  w.key("kind");
  w.string(listing.kind);
  if (listing.format) {
    w.key("format");
    w.string(*listing.format);
  }
  w.key("text");
  w.string(listing.text);
  if (listing.offsets) {
    w.key("offsets");
    write_offsets(w, *listing.offsets);
  }
  w.end_object();
}

std::expected<std::string, WriteFailure> write_envelope(const JsonEnvelope& envelope) {
  JsonTextWriter w;
  w.begin_object();
  w.key("schema");
  w.unsigned_number(kSchema);
  w.key("tool");
  w.string(kToolName);
  w.key("version");
  w.string(kToolVersion);
  w.key("status");
  // The status follows `is_error` and not `error`: a diagnostic of severity "error" alone gives
  // status "error" with no "error" member.
  w.string(envelope.is_error ? "error" : "ok");
  if (envelope.error) {
    w.key("error");
    w.begin_object();
    w.key("code");
    w.string(envelope.error->code);
    w.key("message");
    w.string(envelope.error->message);
    w.end_object();
  }
  w.key("command");
  // A command that was never set reads as JSON null through the const `get`.
  if (auto written = write_value(w, envelope.command.get()); !written) {
    return std::unexpected(std::move(written.error()));
  }

  w.key("outputs");
  w.begin_array();
  for (const auto& output : envelope.outputs) write_output(w, output);
  w.end_array();

  w.key("summaries");
  w.begin_array();
  for (const auto& summary : envelope.summaries) {
    w.begin_object();
    w.key("source");
    w.string(summary.source);
    w.key("kind");
    w.string(summary.kind);
    // The record is still open when this fails, so the text so far is unusable and is given up as
    // a whole.
    if (auto written = write_flattened(w, summary.value.get()); !written) {
      return std::unexpected(std::move(written.error()));
    }
    w.end_object();
  }
  w.end_array();

  w.key("listings");
  w.begin_array();
  for (const auto& listing : envelope.listings) write_listing(w, listing);
  w.end_array();

  w.key("diagnostics");
  w.begin_array();
  for (const auto& diagnostic : envelope.diagnostics) {
    w.begin_object();
    w.key("severity");
    w.string(diagnostic.severity);
    if (!diagnostic.message.empty()) {
      w.key("message");
      w.string(diagnostic.message);
    }
    w.end_object();
  }
  w.end_array();

  w.end_object();
  return w.take();
}

}  // namespace

JsonEnvelope new_json_envelope(nlohmann::json command) {
  JsonEnvelope envelope;
  envelope.command = JsonValue(std::move(command));
  return envelope;
}

void set_envelope_command(JsonEnvelope& envelope, nlohmann::json command) {
  envelope.command = JsonValue(std::move(command));
}

void push_inspect_summary(JsonEnvelope& envelope, std::string_view source, nlohmann::json value) {
  push_envelope_summary(envelope, source, "inspect", std::move(value));
}

void push_raw_output(JsonEnvelope& envelope, std::string_view path, std::string_view space,
                     std::uint32_t org, std::uint64_t words, std::uint64_t bytes) {
  envelope.outputs.push_back(EnvelopeOutput{
      .path = std::string(path),
      .kind = "raw",
      .bytes = bytes,
      .space = std::string(space),
      .org = org,
      .words = words,
  });
}

void push_envelope_output(JsonEnvelope& envelope, std::string_view path, std::string_view kind,
                          std::uint64_t bytes) {
  envelope.outputs.push_back(EnvelopeOutput{
      .path = std::string(path),
      .kind = std::string(kind),
      .bytes = bytes,
      .space = std::nullopt,
      .org = std::nullopt,
      .words = std::nullopt,
  });
}

void push_envelope_listing(JsonEnvelope& envelope, std::string_view source, std::string_view kind,
                           std::optional<std::string_view> format, std::string_view text,
                           std::optional<ListingOffsets> offsets) {
  envelope.listings.push_back(EnvelopeListing{
      .source = std::string(source),
      .kind = std::string(kind),
      .format = format ? std::optional<std::string>(std::string(*format)) : std::nullopt,
      .text = std::string(text),
      .offsets = std::move(offsets),
  });
}

void push_envelope_summary(JsonEnvelope& envelope, std::string_view source, std::string_view kind,
                           nlohmann::json value) {
  envelope.summaries.push_back(EnvelopeSummary{
      .source = std::string(source),
      .kind = std::string(kind),
      .value = JsonValue(std::move(value)),
  });
}

void push_envelope_diagnostic(JsonEnvelope& envelope, std::string_view severity,
                              std::string_view message) {
  envelope.diagnostics.push_back(EnvelopeDiagnostic{
      .severity = std::string(severity),
      .message = std::string(message),
  });
  // The flag is only ever raised here; a later "warning" does not lower it.
  if (severity == "error") envelope.is_error = true;
}

void set_envelope_error(JsonEnvelope& envelope, std::string_view code, std::string_view message) {
  envelope.error = EnvelopeError{.code = std::string(code), .message = std::string(message)};
  envelope.is_error = true;
}

// For example, {"kind":"a","schema":1,"size":5} becomes {"input_kind":"a","size":5}. An empty
// `converted` becomes an object with one member, "error", which can be spread into a summary like
// a report.
nlohmann::json summary_value_from_report(std::optional<nlohmann::json> converted) {
  nlohmann::json value =
      converted ? std::move(*converted)
                : nlohmann::json{{"error",
                                  {{"code", "internal"}, {"message", "JSON serialization failed"}}}};
  if (!value.is_object()) return value;
  value.erase("schema");
  if (auto kind = value.find("kind"); kind != value.end()) {
    // The value is moved out before the erase, which destroys the element and invalidates `kind`.
    nlohmann::json input_kind = std::move(*kind);
    value.erase(kind);
    value["input_kind"] = std::move(input_kind);
  }
  return value;
}

void push_value_summary(std::optional<JsonEnvelope>& envelope, std::string_view source,
                        nlohmann::json value) {
  if (!envelope) return;
  // The argument always arrives as a filled optional, so the "internal" error object is not used
  // on this path.
  push_inspect_summary(*envelope, source, summary_value_from_report(std::move(value)));
}

std::optional<std::string> finish_json_envelope(std::optional<JsonEnvelope>& envelope) {
  if (!envelope) return std::nullopt;
  JsonEnvelope taken = std::move(*envelope);
  // Moving from the optional leaves it engaged; the reset is what makes a second call return
  // nothing.
  envelope.reset();
  return serialize_json_envelope(std::move(taken));
}

std::string serialize_json_envelope(JsonEnvelope envelope) {
  try {
    // A reported failure leaves the `if` without returning and reaches the same fallback as an
    // exception.
    if (auto text = write_envelope(envelope)) return std::move(*text);
  } catch (const std::exception&) {
    // Running out of memory half-way, or a JSON library failure: the
    // document as a whole is lost, and the fixed text says so.
  }
  return std::string(kJsonFallbackText);
}

unsigned even_hex_digits(std::uint32_t value) {
  // Zero has a bit width of 0 and would come out as 0 digits; this gives it 2.
  if (value < 16) return 2;
  // Rounds up to whole digits, then to an even count: 0x12345 has 17 bits, (17 + 3) / 4 = 5
  // digits, and (5 + 1) with the low bit cleared is 6. An even count such as 4 becomes 5 and drops
  // back to 4.
  const auto digits = static_cast<unsigned>((std::bit_width(value) + 3) / 4);
  return (digits + 1) & ~1U;
}

}  // namespace zuviz
