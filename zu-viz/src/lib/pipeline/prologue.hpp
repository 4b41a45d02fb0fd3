// The lines that open the TEXT section of the listing in the chosen
// assembler dialect: the section directive, an origin directive for a
// headerless image, and one export directive per exported symbol. The
// header places the prologue after its comment block; the finishing steps
// find the section line again to put processor directives and equates in
// front of it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dis_options.hpp"
#include "core/option_codes.hpp"
#include "input/program_symbols.hpp"

namespace zuviz {

std::string_view text_section_directive_for(ListingDialect dialect, bool lower);
std::string_view origin_directive_for(ListingDialect dialect, bool lower);
std::string_view export_directive_for(ListingDialect dialect, bool lower);

// The names the listing exports: the global label symbols of DATA or BSS
// with usable names, then the global members of the two TEXT lists whose
// names are usable symbol names, then the global TEXT label symbols with
// usable names. In that order, repeats kept.
std::vector<std::string> collect_export_names(std::span<const ProgramSymbol> label_symbols,
                                              std::span<const ProgramSymbol> text_symbols_off_flow,
                                              std::span<const ProgramSymbol> text_symbols_on_flow,
                                              const std::unordered_set<std::string>& usable_symbol_names);

// The prologue text: the section line, the origin line when `raw_origin` is
// given (a headerless image loaded there), and one export line per name,
// bytewise ascending, each name once.
std::string section_prologue_text(std::string_view line_indent, std::string_view section_directive,
                                  ListingDialect dialect, bool lower,
                                  std::optional<std::uint32_t> raw_origin,
                                  std::vector<std::string> export_names);

// What the prologue is made from: three settings of the run, the load
// address of a headerless image, and the symbol lists of the pre-walk
// set-up. The spans and the set are borrowed for the call.
struct PrologueInputs {
  ListingDialect dialect = ListingDialect::VqAsm;
  bool lower = false;
  Indent indent;
  std::optional<std::uint32_t> raw_origin;
  std::span<const ProgramSymbol> label_symbols;
  std::span<const ProgramSymbol> text_symbols_off_flow;
  std::span<const ProgramSymbol> text_symbols_on_flow;
  const std::unordered_set<std::string>* usable_symbol_names = nullptr;
};

// The stage's product: the indent of every statement line, the TEXT section
// directive, the prologue lines, and the names their export lines use.
struct ListingPrologue {
  std::string line_indent;
  std::string text_section_directive;
  std::string section_prologue;
  std::vector<std::string> exported_names;
};

ListingPrologue write_prologue(const PrologueInputs& in);

}  // namespace zuviz
