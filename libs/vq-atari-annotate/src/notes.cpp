/*
 * Builds the notes for one resolved operating-system call: one at the trap, one at the place that
 * sets the function number if that is known, and one for each argument. os_call_notes does the
 * work and appends in that order to the caller's vector; the other entry points run it and then
 * key the result by address or convert it to Annotation records. An argument's text prefers what
 * the value means, by named value, symbol or string, and otherwise falls back to the parameter's
 * name and description.
 */
#include "vq/annotate/notes.hpp"

#include <fmt/format.h>

#include "instruction_text.hpp"

namespace vq::annotate {
namespace {

// The function number the notes show: the recorded one, else the catalogue's.
std::optional<std::uint16_t> shown_function(const ResolvedOsCall& call) {
  // The result is for display only. A number taken from the catalogue is shown in the text, but
  // base_note still reports the function as not known.
  if (call.function) return call.function;
  if (call.call != nullptr) return call.call->function;
  return std::nullopt;
}

AnnotationNote base_note(const ResolvedOsCall& call, std::uint32_t address, NoteKind kind) {
  AnnotationNote n;
  n.trap = trap_word(call.trap);
  if (call.call != nullptr) n.call = call.call->name;
  n.function_known = call.function.has_value();
  // 0 is also written when no number was recorded, so readers have to check function_known first.
  n.function = call.function.value_or(0);
  n.address = address;
  n.arg_state = static_cast<std::uint8_t>(call.completeness);
  n.kind = kind;
  return n;
}

void set_text(AnnotationNote& n, std::string full) {
  // The short text has to be made before the string is moved away.
  n.text = shorten_comment(full);
  n.full_text = std::move(full);
}

// The short form when it stays under the limit, else the long one.
std::string short_or_long(std::string short_form, std::string long_form) {
  // The long form is not measured here; set_text shortens it. Callers build it with the value's
  // meaning ahead of the description.
  return fits_comment(short_form) ? std::move(short_form) : std::move(long_form);
}

AnnotationNote argument_note(const ResolvedOsCall& call, const ResolvedArg& arg, const StringAt& text_at,
                             const SymbolAt& name_at) {
  // param is dereferenced unchecked, so each argument passed in must have its catalogue entry.
  const tos::OsCallParam& p = *arg.param;
  AnnotationNote n = base_note(call, arg.address, NoteKind::Argument);
  n.param = p.name;
  n.value_known = arg.known;
  if (arg.known) n.value = static_cast<std::uint32_t>(arg.value);
  const std::string label = fmt::format("{} - {}", p.name, p.description);
  if (!arg.known) {
    set_text(n, label);
    return n;
  }
  const std::int32_t v = arg.value;
  const auto as_unsigned = static_cast<std::uint32_t>(v);
  const bool is_address = p.kind == tos::ParamKind::Pointer;
  if (p.values != nullptr) {
    // A name from the table wins over everything below, including the special cases for particular
    // tables.
    if (auto named = describe_named_value(*p.values, v)) {
      set_text(n, short_or_long(fmt::format("{}: {}", label, *named),
                                fmt::format("{}: {} - {}", p.name, *named, p.description)));
      n.value_text = *named;
      return n;
    }
    const std::string_view set = p.values->name;
    if (set == "SuperMode") {
      // Here a value of 0 or more that has no name is taken as a stack address; a negative one
      // keeps the plain label.
      if (v >= 0) {
        const std::string text = "stack: set supervisor stack pointer (SSP)";
        set_text(n, text);
        n.value_text = text;
      } else {
        set_text(n, label);
      }
      return n;
    }
    // A size of 32000 reads "32000 bytes". A negative value without a name goes on to the
    // unrecognised text unless the parameter is a pointer.
    if (set == "MallocSize" && v >= 0) {
      set_text(n, fmt::format("{}: {} bytes", label, v));
      n.value_text = fmt::format("{} bytes", v);
      return n;
    }
    if (set == "KbshiftMode" && v >= 0) {
      set_text(n, fmt::format("{}: set state #${:02X}", label, as_unsigned));
      n.value_text = fmt::format("set state #${:02X}", as_unsigned);
      return n;
    }
    // Pointers skip this, since a value missing from the table may still be an address with a
    // symbol or string. For other kinds, -2 reads "unrecognised #$FFFFFFFE".
    if (!is_address) {
      set_text(n, short_or_long(fmt::format("{} (unrecognised #${:X})", label, as_unsigned),
                                fmt::format("{} (unrecognised #${:X}) - {}", p.name, as_unsigned, p.description)));
      n.value_text = fmt::format("unrecognised #${:X}", as_unsigned);
      return n;
    }
  }
  // Negative values are not looked up as addresses.
  if (is_address && v >= 0) {
    // Either callback may be empty, so each is tested before it is called. A symbol wins over the
    // string at the same address.
    if (name_at) {
      if (auto name = name_at(as_unsigned)) {
        set_text(n, fmt::format("{} {}", p.name, *name));
        n.value_text = *name;
        return n;
      }
    }
    if (text_at) {
      if (auto text = text_at(as_unsigned)) {
        set_text(n, short_or_long(fmt::format("{} \u2192 {}", label, *text),
                                  fmt::format("{} \u2192 {} - {}", p.name, *text, p.description)));
        n.value_text = *text;
        return n;
      }
    }
  }
  set_text(n, label);
  return n;
}

}  // namespace

// Names a value from its table, or gives nothing if the table does not know it. An enumeration
// needs an exact match; flags are split into their names.
std::optional<std::string> describe_named_value(const tos::ValueTable& set, std::int32_t value) {
  if (set.style == tos::ValueStyle::Enumeration) {
    if (auto name = tos::value_name(set, value)) return std::string(*name);
    return std::nullopt;
  }
  // No flag set is a value of its own (a file's normal attribute), not an
  // unknown one.
  if (value == 0) return std::string("none");
  std::vector<std::string_view> names;
  const std::int32_t rest = tos::flag_names(set, value, names);
  // A value made only of unknown bits gives no name at all, which lets the caller choose its own
  // wording.
  if (names.empty()) return std::nullopt;
  std::string text = fmt::format("{}", fmt::join(names, "|"));
  // Bits without a name are added in hex: two known flags and a remainder of 0x40 read "A|B +$40".
  if (rest != 0) text += fmt::format(" +${:X}", static_cast<std::uint32_t>(rest));
  return text;
}

void os_call_notes(const ResolvedOsCall& call, std::uint32_t trap_address, const StringAt& text_at,
                   const SymbolAt& name_at, std::vector<AnnotationNote>& out) {
  const std::string_view title = trap_title(call.trap);
  const auto function = shown_function(call);

  AnnotationNote call_note = base_note(call, trap_address, NoteKind::Call);
  call_note.value_known = call.function.has_value();
  call_note.value = call.function.value_or(0);
  if (call.call != nullptr) {
    // function has a value here, because shown_function falls back to the catalogue entry, which
    // this branch has.
    call_note.text = fmt::format("{} #{} ({})", title, *function, call.call->name);
  } else if (!call.function) {
    call_note.text = fmt::format("{} call (function set by caller)", title);
  } else {
    call_note.text = fmt::format("{} call, function not in table", title);
  }
  call_note.full_text = call_note.text;
  out.push_back(std::move(call_note));

  if (call.function_site) {
    std::optional<std::string> description;
    if (call.call != nullptr) {
      description = call.variant_label
                        ? fmt::format("{} - {} ({})", call.call->name, call.call->description, *call.variant_label)
                        : fmt::format("{} - {}", call.call->name, call.call->description);
    } else if (call.function) {
      // Without a catalogue entry the number is all there is to show, for example "#$2A
      // (unknown)". With neither entry nor number, no note is made for the site.
      description = fmt::format("{} call #${:02X} (unknown)", title, *call.function);
    }
    if (description) {
      AnnotationNote n = base_note(call, *call.function_site, NoteKind::Call);
      n.value_known = call.function.has_value();
      n.value = call.function.value_or(0);
      set_text(n, std::move(*description));
      out.push_back(std::move(n));
    }
  }

  // Arguments are described only for catalogued calls; the notes about the call itself are already
  // in place.
  if (call.completeness == CallCompleteness::NotCatalogued) return;
  for (const ResolvedArg& arg : call.args) out.push_back(argument_note(call, arg, text_at, name_at));
}

void os_call_notes(const ResolvedOsCall& call, std::uint32_t trap_address, std::vector<AnnotationNote>& out) {
  os_call_notes(call, trap_address, StringAt{}, SymbolAt{}, out);
}

// A multimap, because several notes can belong to one address; those with equal addresses keep the
// order in which os_call_notes made them.
std::multimap<std::uint32_t, AnnotationNote> os_call_notes_by_address(const ResolvedOsCall& call,
                                                                      std::uint32_t trap_address) {
  std::vector<AnnotationNote> notes;
  os_call_notes(call, trap_address, notes);
  std::multimap<std::uint32_t, AnnotationNote> by_address;
  for (auto& n : notes) by_address.emplace(n.address, std::move(n));
  return by_address;
}

void annotate_trap_call(const ResolvedOsCall& call, std::uint32_t site, const SymbolAt& symbol_at,
                        const StringAt& string_at, std::vector<Annotation>& out) {
  std::vector<AnnotationNote> notes;
  // The two callbacks are passed in the opposite order to this function's own parameters.
  os_call_notes(call, site, string_at, symbol_at, notes);
  for (AnnotationNote& n : notes) {
    Annotation a;
    a.address = n.address;
    a.kind = n.kind == NoteKind::Argument ? AnnotationKind::TrapArg : AnnotationKind::TrapCall;
    a.trap = n.trap;
    a.call = n.call;
    a.opcode = call.function;
    a.arg = n.param;
    // value is left unset for an unknown argument, so that it cannot be mistaken for a real 0.
    if (n.value_known) a.value = static_cast<std::int32_t>(n.value);
    a.decoded = std::move(n.value_text);
    a.text = std::move(n.text);
    a.detail = std::move(n.full_text);
    // The cast carries the number over as it is, so the enumerators of CallCompleteness and
    // Confidence have to stay in step.
    a.confidence = static_cast<Confidence>(call.completeness);
    out.push_back(std::move(a));
  }
}

}  // namespace vq::annotate
