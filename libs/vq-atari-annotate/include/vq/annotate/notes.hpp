// The notes of one GEMDOS, BIOS or XBIOS call: the call's name on the trap,
// its description where the function number is loaded, and each argument's
// name, meaning and value where it is pushed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/annotate/records.hpp"
#include "vq/annotate/resolve.hpp"
#include "vq/tos/enums.hpp"

namespace vq::annotate {

enum class NoteKind : std::uint8_t { Call = 0, Argument = 1, HardwareAccess = 2 };

// One note of the system-call and hardware annotators on one instruction.
struct AnnotationNote {
  std::string text;                       // as the listing shows it, cut to 56 characters
  std::optional<std::string> value_text;  // the named or formatted value alone
  std::string full_text;                  // uncut
  bool value_known = false;
  std::uint32_t value = 0;  // the argument's value, or the function number of a call note
  std::string_view trap;    // "gemdos", "bios", "xbios"; empty in hardware notes
  std::optional<std::string_view> call;
  std::optional<std::string_view> param;
  bool function_known = false;
  std::uint16_t function = 0;
  std::uint32_t address = 0;
  std::uint8_t arg_state = 0;  // the call's completeness; 255 in hardware notes
  NoteKind kind = NoteKind::Call;
  friend bool operator==(const AnnotationNote&, const AnnotationNote&) = default;
};

// The name of a value in a table of alternatives, or the names of the flags
// set in it ("A|B", "A|B +$40" when bits are left over).
std::optional<std::string> describe_named_value(const tos::ValueTable& set, std::int32_t value);

// Appends the notes of one resolved call at `trap_address`. `text_at`
// answers the text a pointer argument addresses, `name_at` the symbol at an
// address; either may be empty (it answers nothing).
void os_call_notes(const ResolvedOsCall& call, std::uint32_t trap_address, const StringAt& text_at,
                   const SymbolAt& name_at, std::vector<AnnotationNote>& out);

// The same without look-ups; the second form keys the notes by address.
void os_call_notes(const ResolvedOsCall& call, std::uint32_t trap_address, std::vector<AnnotationNote>& out);
std::multimap<std::uint32_t, AnnotationNote> os_call_notes_by_address(const ResolvedOsCall& call,
                                                                      std::uint32_t trap_address);

// The records of one call for the listing and the JSON report: the call, the
// function-number load and each bound argument, with the trap word, the
// call's name and the resolution's completeness as confidence.
void annotate_trap_call(const ResolvedOsCall& call, std::uint32_t site, const SymbolAt& symbol_at,
                        const StringAt& string_at, std::vector<Annotation>& out);

}  // namespace vq::annotate
