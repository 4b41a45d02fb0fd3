// Helpers of the assembler front end's tests: a token list in one line of
// text, the messages of a sink, and GNU as for m68k as the oracle of what gas
// accepts and the bytes it writes.
#pragma once

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/testing/support.hpp"

namespace vq::assembler::testing {

// The names are part of the expected strings in the tests, so renaming one changes what
// `describe_tokens` and `rest` must match. The switch has no default, which lets compilers with
// that warning report a new enumerator that lacks a case; a value outside the list gives "?".
inline std::string kind_name(AsmTokenKind k) {
  switch (k) {
    case AsmTokenKind::Ident: return "Ident";
    case AsmTokenKind::Int: return "Int";
    case AsmTokenKind::Float: return "Float";
    case AsmTokenKind::Str: return "Str";
    case AsmTokenKind::Size: return "Size";
    case AsmTokenKind::Comma: return "Comma";
    case AsmTokenKind::Colon: return "Colon";
    case AsmTokenKind::Hash: return "Hash";
    case AsmTokenKind::Dollar: return "Dollar";
    case AsmTokenKind::LParen: return "LParen";
    case AsmTokenKind::RParen: return "RParen";
    case AsmTokenKind::LBracket: return "LBracket";
    case AsmTokenKind::RBracket: return "RBracket";
    case AsmTokenKind::LBrace: return "LBrace";
    case AsmTokenKind::RBrace: return "RBrace";
    case AsmTokenKind::Plus: return "Plus";
    case AsmTokenKind::Minus: return "Minus";
    case AsmTokenKind::Star: return "Star";
    case AsmTokenKind::Slash: return "Slash";
    case AsmTokenKind::Percent: return "Percent";
    case AsmTokenKind::Amp: return "Amp";
    case AsmTokenKind::Pipe: return "Pipe";
    case AsmTokenKind::Bang: return "Bang";
    case AsmTokenKind::Caret: return "Caret";
    case AsmTokenKind::Question: return "Question";
    case AsmTokenKind::Tilde: return "Tilde";
    case AsmTokenKind::Shl: return "Shl";
    case AsmTokenKind::Shr: return "Shr";
    case AsmTokenKind::Ge: return "Ge";
    case AsmTokenKind::Le: return "Le";
    case AsmTokenKind::Eq: return "Eq";
    case AsmTokenKind::Gt: return "Gt";
    case AsmTokenKind::Lt: return "Lt";
    case AsmTokenKind::Backslash: return "Backslash";
    case AsmTokenKind::MacroSpecial: return "MacroSpecial";
    case AsmTokenKind::MacroArg: return "MacroArg";
    case AsmTokenKind::Dot: return "Dot";
    case AsmTokenKind::LocalLabelDef: return "LocalLabelDef";
    case AsmTokenKind::LocalLabelRef: return "LocalLabelRef";
    case AsmTokenKind::Newline: return "Newline";
    case AsmTokenKind::Eof: return "Eof";
  }
  return "?";
}

// "Ident:move.l Int:255 LocalLabelRef:1b Comma ..." without the final Eof.
inline std::string describe_tokens(const std::vector<AsmToken>& tokens) {
  std::string out;
  for (const AsmToken& t : tokens) {
    // Stops at the first Eof, so an empty source gives an empty string.
    if (t.kind == AsmTokenKind::Eof) break;
    if (!out.empty()) out += ' ';
    out += kind_name(t.kind);
    // Kinds that carry a value add it after a colon; punctuation falls to the default and shows
    // its name alone.
    switch (t.kind) {
      case AsmTokenKind::Ident:
      case AsmTokenKind::Str: out.append(":").append(t.text); break;
      case AsmTokenKind::Int: out += fmt::format(":{}", t.value); break;
      case AsmTokenKind::Float: out += fmt::format(":{}", t.float_value); break;
      case AsmTokenKind::MacroArg: out += fmt::format(":{}", t.aux); break;
      case AsmTokenKind::LocalLabelDef: out += fmt::format(":{}", t.local_number); break;
      // For a numeric label reference, `aux` 0 means backward and other values forward, so number
      // 1 gives "1b" or "1f".
      case AsmTokenKind::LocalLabelRef: out += fmt::format(":{}{}", t.local_number, t.aux == 0 ? 'b' : 'f'); break;
      default: break;
    }
  }
  return out;
}

// "E:message" or "W:message", in report order.
inline std::vector<std::string> describe_diagnostics(const DiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : sink.records) {
    // Severities other than Error are all written as "W:".
    out.push_back((d.severity == Severity::Error ? "E:" : "W:") + d.message);
  }
  return out;
}

// GNU as writes a negative byte immediate sign-extended into its word
// (#-128 as $FF80); this assembler writes the byte alone ($0080), as the
// processor reads only the low byte. In the decoder's corpus lines the
// immediate's word follows the operation word.
inline std::vector<std::uint16_t> with_byte_immediate_as_written(std::string_view line,
                                                                 std::vector<std::uint16_t> words) {
  // The match is on the exact spelling ".b #-", so other lines come back unchanged, as does a list
  // too short to have an immediate word. For #-1 the word 0xFFFF becomes 0x00FF.
  if (line.find(".b #-") != std::string_view::npos && words.size() >= 2) words[1] &= 0x00FF;
  return words;
}

// Works on a copy of the defaults, so one category changes for one test and the rest keep their
// usual level. The category's numeric value is the index into the levels.
inline DiagnosticLevels levels_with(DiagnosticCategory category, std::uint8_t level) {
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  levels[static_cast<std::size_t>(category)] = level;
  return levels;
}

// Keeps the tokens together with the messages reported while scanning them, so a test can check
// both from one call.
struct Lexed {
  std::vector<AsmToken> tokens;
  DiagnosticSink sink;
  std::string text() const { return describe_tokens(tokens); }
  std::vector<std::string> messages() const { return describe_diagnostics(sink); }
};

// The sink is created with the given levels before scanning, because `scan_all_tokens` reports
// into it as it goes. The file name is fixed to "t.s".
inline Lexed lex(std::string_view source, const LexerOptions& options,
                 const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  Lexed out;
  out.sink = new_diagnostic_sink(levels);
  AsmLexer lexer(source, "t.s", options);
  out.tokens = scan_all_tokens(lexer, out.sink);
  return out;
}

// Takes just the lexer half of the dialect's options; the parser features play no part here.
inline Lexed lex(std::string_view source, AsmDialect dialect,
                 const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  return lex(source, frontend_options_for_dialect(dialect).lexer, levels);
}

// GNU as for m68k on `source`; the bytes of its .text section, or none when
// it refused the source. `missing` is set when the tool is not installed.
struct GasResult {
  bool missing = false;
  bool accepted = false;
  // Holds bytes only after an accepted source. It also stays empty when the section is empty or
  // the extracted file cannot be read, so `accepted` has to be checked separately.
  std::vector<std::uint8_t> text;
};

// Returns what the command writes to standard output; error output is included only if the command
// redirects it. The exit status is dropped and a failed start gives an empty string, so callers
// that need success must check it another way, as `assemble_with_gas` does.
inline std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline GasResult assemble_with_gas(std::string_view source, std::string_view flags = "") {
  GasResult r;
  const std::string as = vq::testing::find_tool("m68k-linux-gnu-as");
  const std::string objcopy = vq::testing::find_tool("m68k-linux-gnu-objcopy");
  // Both tools are needed: the assembler writes an object file, and objcopy takes the section's
  // bytes out of it. Lacking either one counts as missing.
  if (as.empty() || objcopy.empty()) {
    r.missing = true;
    return r;
  }
  const auto dir = std::filesystem::temp_directory_path() /
                   fmt::format("vq-asm-gas-{}-{}", ::testing::UnitTest::GetInstance()->random_seed(),
                               reinterpret_cast<std::uintptr_t>(&r));
  std::filesystem::create_directories(dir);
  const auto src = dir / "t.s";
  const auto obj = dir / "t.o";
  const auto bin = dir / "t.bin";
  {
    // The inner scope closes the stream, which flushes the source to disk before the assembler
    // opens it.
    std::ofstream f(src, std::ios::binary);
    f << source;
  }
  const std::string cmd = fmt::format("'{}' {} -o '{}' '{}' 2>&1", as, flags, obj.string(), src.string());
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p != nullptr) {
    char buf[512];
    // The messages are read and thrown away. Without reading to the end, the assembler could block
    // on a full pipe or be stopped by its closing, and the exit status would no longer tell
    // whether the source was accepted.
    while (std::fread(buf, 1, sizeof buf, p) > 0) {
    }
    // `pclose` gives the status of the command, and zero means a normal exit with code 0. Warnings
    // alone therefore still count as accepted.
    r.accepted = ::pclose(p) == 0;
  }
  if (r.accepted) {
    // The binary output format writes contents without headers, and `-j .text` limits it to that
    // section, so the file's first byte is the section's first byte.
    run_capture(fmt::format("'{}' -O binary -j .text '{}' '{}' 2>&1", objcopy, obj.string(), bin.string()));
    if (auto bytes = vq::testing::read_file(bin)) r.text = *bytes;
  }
  // The overload with an error code does not throw on a failed removal, so leftover files cannot
  // cost the test its result.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

// Skips the test (or fails it under CI) when GNU as is not installed.
#define VQ_REQUIRE_GAS(result)                                                  \
  do {                                                                          \
    if ((result).missing) {                                                     \
      if (vq::testing::in_ci()) FAIL() << "m68k-linux-gnu-as is not installed"; \
      GTEST_SKIP() << "m68k-linux-gnu-as is not installed";                     \
    }                                                                           \
  } while (0)

// Reads four bytes with the highest first, the byte order of the m68k: 00 01 02 03 gives
// 0x00010203. The caller must make sure that `at + 3` lies inside the vector.
inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The bytes are widened to unsigned 32 bits before shifting; as plain ints, a byte of 0x80 or
  // more shifted by 24 would reach the sign bit.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

}  // namespace vq::assembler::testing

#include "vq/assembler/expr.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler::testing {

// The table is indexed by the enumerator's value, so its order must follow `BinaryOp`: index 0 is
// "+", index 10 is "==". A value beyond the table gives "?", but an enumerator inserted in the
// middle would silently shift the names after it.
inline std::string binary_op_name(BinaryOp op) {
  static constexpr const char* kNames[] = {"+",  "-",  "*",  "/",  "%",  "&",  "|",  "^",      "<<",     ">>",
                                           "==", "<>", ">",  "<",  ">=", "<=", ":",  "concat", "search"};
  const auto i = static_cast<std::size_t>(op);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// A tree as text: 5, name, L:local, *, (+ a b), (neg x), (hi x), (lo x),
// "bytes", 1b, ^^defined(foo).
inline std::string describe_expr(const ExprNode& n) {
  // Operators are written in front of their operands with full parentheses, so the text shows how
  // the parser grouped them: a sum of 1 and a product comes out as (+ 1 (* 2 3)). The function
  // calls itself for the operands, so its depth is that of the tree.
  switch (n.kind) {
    case ExprKind::IntLiteral: return fmt::format("{}", n.int_value);
    case ExprKind::FloatLiteral: return fmt::format("{}f", n.float_value);
    case ExprKind::GlobalName: return std::string(n.name);
    case ExprKind::LocalName: return fmt::format("L:{}", n.name);
    case ExprKind::Location: return "*";
    case ExprKind::StringLiteral: return fmt::format("\"{}\"", n.bytes);
    case ExprKind::ConcatEnd: return "end";
    case ExprKind::Unary: {
      static constexpr const char* kUnary[] = {"neg", "not", "highbit"};
      // The remainder keeps the index inside the table, so an operator number of 3 would print as
      // "neg". The left operand must be set, as it is for the other nodes that are followed
      // through `left`.
      return fmt::format("({} {})", kUnary[n.op % 3], describe_expr(*n.left));
    }
    case ExprKind::Binary:
      return fmt::format("({} {} {})", binary_op_name(n.binary_op()), describe_expr(*n.left), describe_expr(*n.right));
    case ExprKind::HighWord: return fmt::format("(hi {})", describe_expr(*n.left));
    case ExprKind::LowByte: return fmt::format("(lo {})", describe_expr(*n.left));
    // Direction 0 is a backward reference, printed like the token it came from.
    case ExprKind::NumericLocalRef: return fmt::format("{}{}", n.local_number, n.direction == 0 ? 'b' : 'f');
    case ExprKind::MacroOperator: {
      static constexpr const char* kOps[] = {"defined", "referenced", "streq", "macdef", "abscount",
                                             "date",    "time",       "filesize", "unknown"};
      std::string s = fmt::format("^^{}", kOps[n.op % 9]);
      // The number of operands decides the form: none gives ^^date, one gives ^^defined(a), two
      // give ^^streq(a,b).
      if (n.operand_count >= 1) s.append("(").append(n.name);
      if (n.operand_count == 2) s.append(",").append(n.name2);
      if (n.operand_count >= 1) s += ")";
      return s;
    }
  }
  return "?";
}

// A parser over one text, in a dialect; the text must outlive it.
inline AsmParser parser_over(std::string_view text, AsmDialect dialect, DiagnosticSink* lex_sink = nullptr) {
  // The dialect supplies both halves of the setup: the lexer options for scanning and the features
  // for the parser. Taking them from one call keeps the two in agreement.
  const FrontendOptions o = frontend_options_for_dialect(dialect);
  // Receives the lexer's messages when the caller gives no sink; they are then lost on return. A
  // test that cares about them has to pass its own.
  DiagnosticSink local;
  AsmLexer lexer(text, "t.s", o.lexer);
  auto tokens = scan_all_tokens(lexer, lex_sink != nullptr ? *lex_sink : local);
  return new_token_parser(std::move(tokens), "t.s", text, o.features);
}

// Takes features and lexer options separately, so a test can try a combination that does not come
// from a dialect. Messages from scanning are dropped.
inline AsmParser parser_over(std::string_view text, const DialectFeatures& features, const LexerOptions& lexer_options) {
  DiagnosticSink local;
  AsmLexer lexer(text, "t.s", lexer_options);
  return new_token_parser(scan_all_tokens(lexer, local), "t.s", text, features);
}

// The kind of the token at the parser's cursor, by name.
inline std::string rest(const AsmParser& p) { return kind_name(p.kind()); }

}  // namespace vq::assembler::testing

#include "vq/assembler/operand.hpp"

namespace vq::assembler::testing {

// Writes register, size and scale, such as D1.w*4. An index that is neither a data nor an address
// register is shown as N: and its name.
inline std::string describe_index(const AsmIndexReg& r) {
  static constexpr const char kSizes[] = "bwlsdxp";
  std::string s = r.kind == kRegisterData ? fmt::format("D{}", r.reg)
                  : r.kind == kRegisterAddress ? fmt::format("A{}", r.reg)
                                               : fmt::format("N:{}", r.name);
  s += '.';
  // The size code is a position in the letter table: 0 is b, 1 is w, 2 is l. The bound is 7
  // because the array's eighth element is the string's terminating zero.
  s += r.size < 7 ? kSizes[r.size] : '?';
  s += fmt::format("*{}", r.scale);
  // A scale given as an expression is added in brackets after the number, so both the stored scale
  // and its expression can be checked.
  if (r.scale_expr) s.append("[").append(describe_expr(*r.scale_expr)).append("]");
  return s;
}

// Gives each operand kind its own spelling, so two kinds that look alike in source stay distinct
// in a test: the stack register is "SP", while address register 7 is "A7".
inline std::string describe_operand(const AsmOperand& o) {
  // A missing expression is written as "-", and so is a missing index below. The fields keep their
  // places, and an absent displacement is not confused with a zero.
  const auto e = [&](const std::optional<ExprNode>& x) { return x ? describe_expr(*x) : std::string("-"); };
  const auto idx = [&]() { return o.index ? describe_index(*o.index) : std::string("-"); };
  switch (o.kind) {
    case OperandKind::DataReg: return fmt::format("D{}", o.reg);
    case OperandKind::AddrReg: return fmt::format("A{}", o.reg);
    case OperandKind::StackReg: return "SP";
    case OperandKind::AddrInd: return fmt::format("(A{})", o.reg);
    case OperandKind::AddrPostInc: return fmt::format("(A{})+", o.reg);
    case OperandKind::AddrPreDec: return fmt::format("-(A{})", o.reg);
    case OperandKind::AddrDisp: return fmt::format("AddrDisp(A{},{},{})", o.reg, o.size, e(o.expr));
    case OperandKind::AddrIndex: return fmt::format("AddrIndex(A{},{},{},{})", o.reg, o.size, e(o.expr), idx());
    case OperandKind::NoBaseIndex:
      // The ZA part appears only when it was written in the source, so a suppressed base register
      // can be told from one that was never mentioned.
      return fmt::format("NoBaseIndex({}{},{})", o.written_with_zan ? fmt::format("ZA{},", o.zan_reg) : "",
                         e(o.expr), idx());
    case OperandKind::MemIndirectPost:
    case OperandKind::MemIndirectPre:
      // The base field shows PC first, then an address register if there is one, then "-" for
      // none. The field order is inner expression, size, base, outer expression, index.
      return fmt::format("{}({},{},{},{},{})", o.kind == OperandKind::MemIndirectPre ? "Pre" : "Post", e(o.expr),
                         o.size, o.pc_base ? "PC" : o.has_base ? fmt::format("A{}", o.reg) : "-", e(o.outer), idx());
    case OperandKind::PcDisp: return fmt::format("PcDisp({})", e(o.expr));
    case OperandKind::PcIndex: return fmt::format("PcIndex({},{},{})", o.size, e(o.expr), idx());
    case OperandKind::AbsShort: return fmt::format("AbsShort({})", e(o.expr));
    // The same kind covers both spellings; "AbsL" appears when the long form was asked for, "Abs"
    // when the size is still open.
    case OperandKind::Absolute: return fmt::format("{}({})", o.long_form ? "AbsL" : "Abs", e(o.expr));
    case OperandKind::Immediate: return fmt::format("#{}", e(o.expr));
    case OperandKind::FpuRawImmediate: return fmt::format("Raw({})", o.byte_count);
    case OperandKind::FpReg: return fmt::format("FP{}", o.reg);
    case OperandKind::SpecialReg: return fmt::format("Special({})", o.name);
    case OperandKind::FpuControlList: return fmt::format("FpCtl({})", o.mask);
    // The mask is printed as four hex digits, one bit per register, so a mask of 3 gives
    // RegList($0003). The floating-point list below needs two digits.
    case OperandKind::RegList: return fmt::format("RegList(${:04X})", o.mask);
    case OperandKind::FpRegList: return fmt::format("FpList(${:02X})", o.mask);
    case OperandKind::DataRegPair: return fmt::format("D{}:D{}", o.first, o.second);
    case OperandKind::FpRegPair: return fmt::format("FP{}:FP{}", o.first, o.second);
    case OperandKind::IndirectPair:
      // Either half of the pair can be a data or an address register, so the letter is chosen for
      // each: (A0):(D1).
      return fmt::format("({}{}):({}{})", o.first_is_addr ? 'A' : 'D', o.first, o.second_is_addr ? 'A' : 'D',
                         o.second);
    case OperandKind::Omitted: return "Omitted";
    case OperandKind::MacShift: return o.left ? "<<" : ">>";
  }
  return "?";
}

}  // namespace vq::assembler::testing

#include <pthread.h>

#include <functional>

namespace vq::assembler::testing {

// Runs `work` on a thread with a stack of `stack_bytes`: what it does must
// not recurse as deep as its input. False when no such thread could start.
inline bool run_on_small_stack(const std::function<void()>& work, std::size_t stack_bytes = 256 * 1024) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that
  // `pthread_create` takes; the work reaches it through the void pointer.
  const auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The const is cast away because the thread argument is a plain void pointer, and `body` puts it
  // back before calling, so the function object is not changed.
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) == 0;
  // Joining before return keeps `work` and what it captured alive while the thread uses them. It
  // also means that the results are complete when the caller looks at them. A thread that never
  // started has no valid handle to join.
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace vq::assembler::testing

#include <memory>

#include "vq/assembler/statement.hpp"

namespace vq::assembler::testing {

// Declared ahead because `describe_statement` prints nested bodies through it, and it in turn
// calls `describe_statement` for the entries.
inline std::string describe_statements(const std::vector<AsmStatement>& list);

// The position in the table is the enumerator's value, so the names must stand in the order of
// `StatementKindCode`. A kind added there needs its name at the same position here, since there is
// no fallback for a value past the end.
inline std::string kind_label(StatementKindCode k) {
  static constexpr const char* kNames[] = {
      "SectionSwitch", "NamedSection", "Data", "Init", "Reserve", "ConstantBlock", "ComLine", "OffsetBlock",
      "CounterReset", "CounterSet", "CounterAllocate", "Equate", "Assign", "SetString", "Comment", "Even", "Odd",
      "Align", "AlignConstant", "AlignPowerOfTwo", "Cnop", "Rorg", "RsEven", "PushSection", "PopSection",
      "AltMacro", "ExportList", "ImportList", "WeakList", "SymbolType", "SymbolSize", "Hidden", "LocalSymbols",
      "SourceLocation", "SourceFile", "Include", "PathDirective", "Equr", "Opsyn", "MacroDefinition",
      "MacroInvocation", "LocalNames", "UndefineMacros", "ColonLabel", "Goto", "ProgramFlags", "Repeat",
      "RepeatUntil", "While", "Irp", "Irpc", "Conditional", "End", "Org", "Options", "Cpu", "PushCpu", "PopCpu",
      "Fpu", "Pic", "Fail", "Module", "Print", "BangInstruction", "MacroExit", "Assert", "Incbin",
      "IncludeDirectory", "NumericLabel", "Common", "Fill", "Instruction", "Empty", "LabelsOnly"};
  return kNames[static_cast<std::size_t>(k)];
}

// "a,b: Instruction move.2 D0,D1"; bodies in braces.
inline std::string describe_statement(const AsmStatement& s) {
  std::string out;
  if (s.label) {
    // A local label gets a leading dot, so it cannot be taken for a global one of the same name.
    std::string names = s.label->is_local ? fmt::format(".{}", s.label->name) : std::string(s.label->name);
    // The extra colon stands right after the first label, before further names: a double-colon
    // label "a" with nothing else gives "a:: ".
    if (s.label->double_colon) names += ":";
    for (const AsmLabel& l : s.extra_labels) names.append(",").append(l.name);
    out += names + ": ";
  }
  out += kind_label(s.kind);
  const auto arg = [&]() { return fmt::format("/{}", s.argument); };
  // The generic lambda is compiled once for each payload type. The tests on `T` must be `if
  // constexpr`, because the payloads have different members and the branches not taken would
  // otherwise fail to compile.
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, InstructionPayload>) {
          out.append(" ").append(p.mnemonic);
          // A size of 255 means none was recorded, so the suffix is left out; other sizes are
          // printed as their code, such as ".1".
          if (p.size != 255) out += fmt::format(".{}", p.size);
          for (std::size_t i = 0; i < p.operands.size(); ++i) {
            out.append(i == 0 ? " " : ",").append(describe_operand(p.operands[i]));
          }
        } else if constexpr (std::is_same_v<T, NamedValuePayload>) {
          out.append(arg()).append(" ").append(p.name).append("=").append(describe_expr(p.value));
        } else if constexpr (std::is_same_v<T, ExprListPayload>) {
          out += arg();
          for (std::size_t i = 0; i < p.values.size(); ++i) out.append(i == 0 ? " " : ",").append(describe_expr(p.values[i]));
        } else if constexpr (std::is_same_v<T, ExprPayload>) {
          out.append(arg()).append(" ").append(describe_expr(p.value));
        } else if constexpr (std::is_same_v<T, BodyPayload>) {
          // The expression goes in parentheses and the nested statements in braces, so a block
          // inside a block stays readable as text.
          out.append("(").append(describe_expr(p.value)).append("){").append(describe_statements(p.body)).append("}");
        } else if constexpr (std::is_same_v<T, TextPayload>) {
          out.append(arg()).append(" '").append(p.text).append("'");
        } else if constexpr (std::is_same_v<T, NameListPayload>) {
          for (std::size_t i = 0; i < p.names.size(); ++i) out.append(i == 0 ? " " : ",").append(p.names[i]);
        } else if constexpr (std::is_same_v<T, SetStringPayload>) {
          out.append(" ").append(p.name).append("='").append(string_value_text(p.value)).append("'");
        } else if constexpr (std::is_same_v<T, ConditionalPayload>) {
          const ConditionalBlock& b = *p.block;
          // The condition is shown as its kind number, then its name, its value if there is one,
          // and its two texts. The comma appears only when the second text is not empty.
          out += fmt::format("({}:{}{}{}{}{})", static_cast<int>(b.condition.kind), b.condition.name,
                             b.condition.value ? describe_expr(*b.condition.value) : "", b.condition.first,
                             b.condition.second.empty() ? "" : ",", b.condition.second);
          // Both pairs of braces are always written, so a conditional without an else part ends in
          // an empty pair.
          out.append("{").append(describe_statements(b.then_body)).append("}{");
          out.append(describe_statements(b.else_body)).append("}");
        } else if constexpr (std::is_same_v<T, MacroDefinitionPayload>) {
          // The definition is reached through its record: name, parameters separated by commas,
          // then the body's statements.
          out.append(" ").append(p.record->name).append("(");
          for (std::size_t i = 0; i < p.record->parameters.size(); ++i) {
            out.append(i == 0 ? "" : ",").append(p.record->parameters[i]);
          }
          out.append("){").append(describe_statements(p.record->body)).append("}");
        } else if constexpr (std::is_same_v<T, NumericLabelPayload>) {
          out += fmt::format(" {}", p.number);
        } else if constexpr (std::is_same_v<T, OwnedNamesPayload>) {
          for (std::size_t i = 0; i < p.names.size(); ++i) out.append(i == 0 ? " " : ",").append(p.names[i]);
        } else if constexpr (std::is_same_v<T, OpsynPayload>) {
          out.append(" ").append(p.name).append("->").append(p.target);
        } else if constexpr (std::is_same_v<T, IrpPayload>) {
          out.append(" ").append(p.symbol).append("{").append(describe_statements(p.body)).append("}");
        } else if constexpr (std::is_same_v<T, NamedSectionPayload>) {
          out.append(" ").append(p.name);
        } else {
          // Payloads without a branch of their own show the argument only when it is not zero. A
          // plain statement is then just its kind name, and a new payload type still compiles but
          // has its contents left out.
          if (s.argument != 0) out += arg();
        }
      },
      s.payload);
  return out;
}

// Joins the entries with "; " and gives an empty string for an empty list, which is what an empty
// body shows between its braces.
inline std::string describe_statements(const std::vector<AsmStatement>& list) {
  std::string out;
  for (const AsmStatement& s : list) {
    if (!out.empty()) out += "; ";
    out += describe_statement(s);
  }
  return out;
}

// A whole text parsed in a dialect; the text lives as long as the result.
struct ParsedText {
  // Held by pointer so that the characters stay where they are when a `ParsedText` is moved; a
  // short `std::string` moved directly would take its buffer to a new address and leave views into
  // it dangling.
  std::unique_ptr<std::string> source;
  ParseResult result;
  DiagnosticSink sink;
  std::string statements() const { return describe_statements(result.statements); }
  std::vector<std::string> messages() const { return describe_diagnostics(sink); }
};

// Runs the whole front end on one text: scan, build the parser, let the test adjust it, then
// parse. Messages from scanning go to `out.sink`, the same sink that `parse_statements` receives
// at the end.
inline ParsedText parse_text(std::string_view text, AsmDialect dialect,
                             const DiagnosticLevels& levels = kDefaultDiagnosticLevels,
                             const std::function<void(AsmParser&)>& prepare = {}) {
  ParsedText out;
  // The text is copied first, and both lexer and parser are given the copy, so the caller's string
  // may go away after the call.
  out.source = std::make_unique<std::string>(text);
  out.sink = new_diagnostic_sink(levels);
  const FrontendOptions o = frontend_options_for_dialect(dialect);
  AsmLexer lexer(*out.source, "t.s", o.lexer);
  AsmParser p = new_token_parser(scan_all_tokens(lexer, out.sink), "t.s", *out.source, o.features);
  // The parser gets a sink of its own with the same levels, set before `prepare` runs so that the
  // test's changes are not overwritten.
  p.diagnostics = new_diagnostic_sink(levels);
  // An empty function would throw when called, so the default argument means no preparation.
  if (prepare) prepare(p);
  // The parser is moved in and must not be used afterwards; anything a test wants to change in it
  // belongs in `prepare`.
  out.result = parse_statements(std::move(p), out.sink);
  return out;
}

}  // namespace vq::assembler::testing
