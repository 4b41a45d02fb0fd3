#include "vq/assembler/defs.hpp"

#include <algorithm>
#include <array>

#include "vq/assembler/knowledge.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

// Directive words that a macro of the same name replaces at once, even
// inside another macro's body.
constexpr std::array<std::string_view, 16> kShadowableDirectives{
    "POP",   "RUN",    "PUSH",   "XDEF",    "FAIL",    "ALIGN",   "ENTRY",   "GLOBL",
    "ERROR", "POPALL", "GLOBAL", "EXPORT",  "PUSHALL", "BSSLONG", "TXTLONG", "DATLONG"};

bool brace_rule(const AsmParser& p) { return p.features.brace_blocks != 0; }

void skip_line(AsmParser& p) {
  while (!p.at_line_end() && !(brace_rule(p) && p.kind() == K::LBrace)) p.advance();
}

}  // namespace

bool check_macro_support(AsmParser& p, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end) {
  const bool strict = p.features.strict_dialect != 0;
  static constexpr std::string_view kNoMacros = "this dialect does not support macros (DR AS68 / Alcyon)";
  if (p.features.no_macros != 0) {
    if (!strict) {
      push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, start, end, kNoMacros);
      return true;
    }
    push_asm_error(sink, Cat::ParserHeuristic, p.file_name, start, end, kNoMacros);
    return false;
  }
  if (strict && p.features.turboasm_locals != 0) {
    push_asm_error(sink, Cat::ParserHeuristic, p.file_name, start, end,
                   "Turbo Assembler does not support macros (--strict-dialect)");
    return false;
  }
  return true;
}

bool check_strict_include(AsmParser& p, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end) {
  if (p.features.turboasm_locals != 0 && p.features.strict_dialect != 0) {
    push_asm_error(sink, Cat::ParserHeuristic, p.file_name, start, end,
                   "Turbo Assembler does not support INCLUDE (--strict-dialect)");
    return false;
  }
  return true;
}

MacroParameters parse_macro_parameters(AsmParser& p) {
  MacroParameters out;
  const auto add = [&](std::string_view name, std::optional<std::string_view> def) {
    out.names.push_back(name);
    out.defaults.push_back(def);
  };
  while (!p.at_line_end()) {
    const AsmToken t = p.current();
    if (t.kind == K::Comma) {
      p.advance();
      continue;
    }
    if (t.kind == K::Ident) {
      p.advance();
      if (p.kind() == K::Colon) {
        p.advance();
        if (p.kind() == K::Ident) p.advance();
      }
      std::optional<std::string_view> def;
      if (p.kind() == K::Eq) {
        p.advance();
        const std::uint32_t start = p.current().start;
        std::uint32_t end = start;
        while (!p.at_line_end() && p.kind() != K::Comma) {
          end = p.current().end;
          p.advance();
        }
        def = end > start ? p.source.substr(start, end - start) : std::string_view{};
      }
      add(t.text, def);
      continue;
    }
    if (t.kind == K::LBracket || t.kind == K::Lt) {
      const K close = t.kind == K::LBracket ? K::RBracket : K::Gt;
      p.advance();
      while (!p.at_line_end() && p.kind() != close) {
        if (p.kind() == K::Ident) add(p.current().text, std::nullopt);
        p.advance();
      }
      if (p.kind() == close) p.advance();
      continue;
    }
    if (t.kind == K::LBrace && brace_rule(p)) break;
    // A parameter list built from macro arguments, or anything else, ends
    // the list with the rest of the line.
    skip_line(p);
    break;
  }
  return out;
}

void record_macro_name(AsmParser& p, bool no_evaluation, std::string_view name) {
  if (name.empty() || p.skip_depth > 0) return;
  if (name.find('\\') != std::string_view::npos || name.find('@') != std::string_view::npos) return;
  std::string upper = ascii_uppercase(name);
  if (no_evaluation) {
    p.local_macros.insert(upper);
    if (std::find(kShadowableDirectives.begin(), kShadowableDirectives.end(), upper) != kShadowableDirectives.end()) {
      knowledge_add_macro_name(p, std::move(upper));
    }
    return;
  }
  if (p.repeat_depth == 0) {
    p.local_macros.erase(upper);
    knowledge_add_macro_name(p, std::move(upper));
    return;
  }
  if (!p.macros.contains(upper)) p.local_macros.insert(upper);
  knowledge_add_macro_name(p, std::move(upper));
}

void record_opsyn(AsmParser& p, bool no_evaluation, std::string_view name, std::string_view target) {
  if (name.empty() || p.skip_depth > 0 || name.find('\\') != std::string_view::npos) return;
  const std::string upper = ascii_uppercase(name);
  if (no_evaluation || p.repeat_depth > 0 || target.empty()) {
    knowledge_remove_mnemonic_alias(p, upper);
    return;
  }
  knowledge_set_mnemonic_alias(p, upper, ascii_uppercase(target));
}

AsmStatement make_global_equate(AsmStatement assign, std::string_view name, std::uint32_t start, std::uint32_t end) {
  AsmStatement repeat(StatementKindCode::Repeat, start, end);
  BodyPayload body;
  body.value = ExprNode::int_literal(1, start, end);
  AsmStatement exported(StatementKindCode::ExportList, start, end);
  exported.payload = NameListPayload{{name}};
  assign.label.reset();
  assign.extra_labels.clear();
  assign.start = start;
  assign.end = end;
  body.body.push_back(std::move(exported));
  body.body.push_back(std::move(assign));
  repeat.payload = std::move(body);
  return repeat;
}

}  // namespace vq::assembler
