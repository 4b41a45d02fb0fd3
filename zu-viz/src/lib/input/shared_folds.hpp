// The small questions that the pipeline and the annotators hand each other as
// functions: the bytes, word, pointer or text at an address, the label that
// names an address; the folds that give labels and symbols a size; and the
// reading rules of the built-in STOS catalogue records. Answering them in one
// place makes every stage answer them the same way.
//
// Two image layouts reach these functions. A plain view (`CodeImage`) has
// bytes[0] at `base`. A header view is a program file whose bytes begin with
// the 28-byte GEMDOS header, so the text start lies at byte 28 (a program,
// or a raw image behind its zeroed header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "classify/code_likelihood.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"
#include "input/program_symbols.hpp"
#include "core/text_fields.hpp"
#include "labels/text_utils.hpp"
#include "pipeline/address_sets.hpp"
#include "pipeline/listing_readback.hpp"
#include "labels/label_refs.hpp"
#include "report/program_analysis.hpp"
#include "stos/extension_fingerprints.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct TosProgram;

// ---------------------------------------------------------------------------
// Image access

// The bytes from `a` to the end of the view; none outside it.
std::optional<std::span<const std::uint8_t>> slice_at(const CodeImage& view, std::uint32_t a);

// The value GEMDOS relocation would leave in the long at `a` of a header
// view: the stored long plus the text start. None below the text start or
// when the long does not lie wholly inside the file.
std::optional<std::uint32_t> pointer_at(std::span<const std::uint8_t> file,
                                        const TosProgram& program, std::uint32_t a);

// The big-endian word at `a`; none unless two bytes remain there.
std::optional<std::uint16_t> word_at(const CodeImage& view, std::uint32_t a);

// The comment the annotators put beside a string argument at `a`.
std::optional<std::string> string_comment_at_address(const CodeImage& section, std::uint32_t a);

// The NUL-terminated 7-bit text at `address`: none below the base, when no
// NUL lies within 513 bytes (the text holds at most 512) or before the end,
// or when a byte of the text is $80 or above. The empty text is a result.
std::optional<std::string> read_ascii_cstring_at(std::span<const std::uint8_t> image,
                                                 std::uint32_t base, std::uint32_t address);

std::optional<std::string> cstring_at_address(const CodeImage& image, std::uint32_t a);

// The string literal at `a` that the label namer may use; inside the text
// (below `text_end`) the run must end with NUL, LF or CR, after it a run cut
// by the boundary test counts too.
std::optional<std::string> label_string_at_address(const CodeImage& section,
                                                   std::uint32_t text_end,
                                                   const TextBoundary& boundary, std::uint32_t a);

std::optional<Vt52Sequence> vt52_at_address(const CodeImage& view, std::uint32_t a);

// The label name of `a` from the first of the three maps that holds it, in
// the order given: the first name map, the symbol map, the second name map.
std::optional<std::string> label_name_at(const AddressNameMap& first,
                                         const AddressNameMap& symbols,
                                         const AddressNameMap& second, std::uint32_t a);

// The value stored under `a`, or null when `a` is no key.
template <typename Map>
const typename Map::mapped_type* address_in_map(const Map& map, std::uint32_t a) {
  const auto it = map.find(a);
  return it == map.end() ? nullptr : &it->second;
}

// The code-span test over one view, as the (start, length) closure that the
// region walks and the data-run workers are handed. The view's image and
// memo must outlive the closure.
std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view);

// ---------------------------------------------------------------------------
// Small functions (the "$00,$FF" operand text of byte data is
// `join_hex_bytes`, with the data directives)

// The big-endian words from `start` (clamped to the base) to `end` (clamped
// to the view), at most 32.
std::vector<std::uint16_t> words_in_range(const CodeImage& view, std::uint32_t start,
                                          std::uint32_t end);

// Whether the ascending list holds a value v with a - 3 <= v < a.
bool has_value_just_before(std::span<const std::uint32_t> sorted, std::uint32_t a);

// The length of an ORI, ANDI or EORI of a zero immediate to a data register
// (4 for the byte and word forms, 6 for the long form): an instruction that
// changes nothing, which data full of zero bytes decodes to.
std::optional<std::size_t> zero_immediate_logic_len(std::span<const std::uint8_t> bytes);

// Whether `a` lies after the start of the instruction and within `length`
// bytes of it.
bool inside_instruction(const vq::m68k::DecodedInstruction& insn, std::uint32_t length,
                        std::uint32_t a);

// Whether some character is not 0-9 or A-F (upper case only).
bool has_non_hex_char(std::string_view text);

// The part from the first to the last ASCII letter, digit or "_".
std::string_view trim_non_word_chars(std::string_view text);

// The label a listing line defines: none for a line that starts with a tab
// or a space; else, trimmed, the text before a final ":" unless it is empty
// or a comment.
std::optional<std::string_view> label_of_listing_line(std::string_view line);

// Each value plus base plus 2: branch displacements turned into targets.
std::vector<std::uint32_t> values_plus_base(std::span<const std::uint32_t> values,
                                            std::uint32_t base);

bool any_in_set(std::span<const std::uint32_t> values, const std::set<std::uint32_t>& set);

void insert_all(std::span<const std::uint32_t> values, std::unordered_set<std::uint32_t>& set);

// "EXT_{slot}" for each (slot, value) pair of the STOS extension slots.
std::vector<std::string> extension_label_names(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> slots);

// ---------------------------------------------------------------------------
// Sized symbol tables

struct SizedSymbol {
  std::string name;
  std::optional<std::string> section;  // left empty by the folds here
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  friend bool operator==(const SizedSymbol&, const SizedSymbol&) = default;
};

// The labels that are not skipped, lie below `limit` and have no reserved
// name, by address; each sized up to the next greater address (or `limit`).
std::vector<SizedSymbol> sized_label_entries(std::span<const LabelRecord> labels,
                                             std::uint32_t limit);

// The same for the symbols that `is_listed_symbol_label` accepts.
std::vector<SizedSymbol> sized_symbol_entries(std::span<const ProgramSymbol> symbols,
                                              std::uint32_t limit, const NameSet& names);

// Each (name, value) record sized up to the first greater address in the
// ascending list that `addresses_by_name` holds under its name (0 without).
std::vector<SizedSymbol> sized_entries_by_name(
    std::span<const LabelEntry> records,
    const std::unordered_map<std::string, std::vector<std::uint32_t>>& addresses_by_name);

// The (name, address) pairs whose name is in neither set.
std::vector<LabelEntry> named_addresses_unlisted(std::vector<LabelEntry> pairs,
                                                 const NameSet& first, const NameSet& second);

// The cycles rows of the program report: each function detail's name,
// address and static 68000 cycle total, in order.
std::vector<CycleEntry> program_report_rows(std::vector<FunctionDetail> details);

// The next row from `cursor` on that `parse_extension_fingerprint` accepts;
// refused rows are passed over. `cursor` ends just after the row answered,
// or at the end of `rows` (a JSON array) when there is none.
std::optional<ExtensionFingerprint> next_extension_fingerprint(const nlohmann::json& rows,
                                                               std::size_t& cursor);

// The first row whose name, trimmed, is `name` and whose separator is not a
// tab.
template <typename Row>
const Row* find_row_by_name(std::span<const Row> rows, std::string_view name) {
  for (const auto& row : rows) {
    if (row.separator != '\t' && trim_white(row.name) == name) return &row;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Display forms

// How the GFA-BASIC run-time library was recognised.
enum class GfaEvidence : std::uint8_t { Magic, KnownRoutine, Dispatches, Signatures };

// "Magic", "KnownRoutine", "Dispatches" or "Signatures".
std::string_view gfa_evidence_name(GfaEvidence evidence);

// "GFA-BASIC runtime ({})" with the evidence's name.
std::string gfa_runtime_finding(GfaEvidence evidence);

// ---------------------------------------------------------------------------
// Catalogue records

// How a STOS extension keyword is reached: its token number, or a TRAP
// vector with a selector.
struct TokenDispatch {
  std::uint8_t token = 0;
  friend bool operator==(const TokenDispatch&, const TokenDispatch&) = default;
};
struct TrapDispatch {
  std::uint8_t vector = 0;
  std::uint16_t selector = 0;
  friend bool operator==(const TrapDispatch&, const TrapDispatch&) = default;
};
using Dispatch = std::variant<TokenDispatch, TrapDispatch>;

// Reads {"kind": "token"|"trap", "value": ...} with the keys in either order
// (other keys are skipped); a trap's value is {"vector", "selector"} or the
// two values as an array. The error is the catalogue reader's message.
std::expected<Dispatch, std::string> read_dispatch(const nlohmann::json& value);
std::expected<Dispatch, std::string> parse_dispatch(std::string_view json_text);

// A field the row declares optional: null is absent, a text is the text.
std::expected<std::optional<std::string>, std::string> read_optional_text(
    const nlohmann::json& value);

}  // namespace zuviz
