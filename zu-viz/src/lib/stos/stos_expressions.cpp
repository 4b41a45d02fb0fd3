/*
 * Builds expression trees that stand for values in a STOS program and writes them out as BASIC
 * text. The factory functions go through make, which bounds the size and depth of a tree and puts
 * an unresolved expression in place of one that is too large, so the recursive comparison and
 * rendering stay bounded. Nodes are immutable once made, so copies of an expression share them.
 * Expression and call rendering call each other: a call renders its arguments first, then picks
 * its form by routine name and argument count. The helpers at the end derive expressions from
 * decoded operands and unary operations, and return an unresolved one where they cannot tell.
 */
#include "stos/stos_expressions.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "stos/stos_catalogues.hpp"
#include "stos/stos_fingerprints.hpp"
#include "stos/stos_strings.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

using Kind = StosExpression::Kind;

// Longer string constants are cut to this many characters and shown with "..." before the closing
// quote.
constexpr std::size_t kStringCharacters = 24;

// text() returns a reference, so an expression without a node needs a string that outlives the
// call.
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

// The first `limit` characters of UTF-8 text, and whether any were left out.
std::pair<std::string_view, bool> first_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the top bits 10 and are not counted, so a cut falls only
    // before the first byte of a character. With a limit of 24, a text of exactly 24 characters
    // comes back whole; the start of a 25th triggers the cut.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == limit) return {text.substr(0, i), true};
    ++characters;
  }
  return {text, false};
}

// A slot without a name shows as at least six hex digits, so 0x12C gives "$00012C". Dropping the
// parentheses turns an array name "A()" into "A", ready for indexes to be added.
std::string slot_name(std::uint32_t slot, const StosNameMap& names, bool drop_parentheses) {
  const auto it = names.find(slot);
  if (it == names.end()) return fmt::format("${:06X}", slot);
  std::string_view name = it->second;
  if (drop_parentheses && name.ends_with("()")) name.remove_suffix(2);
  return std::string(name);
}

std::string joined(std::span<const std::string> texts) { return fmt::format("{}", fmt::join(texts, ", ")); }

// The routines that BASIC writes as a function or an operator: the catalogue
// name, the argument count and the text, each "{}" an argument.
struct CallSyntax {
  std::string_view name;
  std::size_t arguments;
  std::string_view form;
};

// A name must match the routine's name exactly, odd spellings included: "LENGHT(xx)" is the key
// that renders as LENGTH. The number of "{}" in a form must equal its argument count, because fill
// would otherwise leave a placeholder standing or drop an argument.
constexpr std::array kCallSyntax = {
    CallSyntax{"PEEK", 1, "PEEK({})"},
    CallSyntax{"DEEK", 1, "DEEK({})"},
    CallSyntax{"LEEK", 1, "LEEK({})"},
    CallSyntax{"=PSG", 1, "PSG({})"},
    CallSyntax{"=DREG", 1, "DREG({})"},
    CallSyntax{"=AREG", 1, "AREG({})"},
    CallSyntax{"=FKEY", 1, "FKEY({})"},
    CallSyntax{"UPPER$", 1, "UPPER$({})"},
    CallSyntax{"LOWER$", 1, "LOWER$({})"},
    CallSyntax{"INT(xx)", 1, "INT({})"},
    CallSyntax{"LEN(a$)", 1, "LEN({})"},
    CallSyntax{"ASC(a$)", 1, "ASC({})"},
    CallSyntax{"CHR$(xx)", 1, "CHR$({})"},
    CallSyntax{"BIN$(xx)", 1, "BIN$({})"},
    CallSyntax{"HEX$(xx)", 1, "HEX$({})"},
    CallSyntax{"FLIP$(a$)", 1, "FLIP$({})"},
    CallSyntax{"SPACE$(xx)", 1, "SPACE$({})"},
    CallSyntax{"START (xx)", 1, "START({})"},
    CallSyntax{"LENGHT(xx)", 1, "LENGTH({})"},
    CallSyntax{"ABS(xx) ---> FLOAT", 1, "ABS({})"},
    CallSyntax{"ABS(xx) ---> INTEGER", 1, "ABS({})"},
    CallSyntax{"SGN(xx) ---> FLOAT", 1, "SGN({})"},
    CallSyntax{"SGN(xx) ---> INTEGER", 1, "SGN({})"},
    CallSyntax{"STR$(xx) ---> floats", 1, "STR$({})"},
    CallSyntax{"STR$(xx) ---> integer", 1, "STR$({})"},
    CallSyntax{"VAL(a$) ---> RETURNS an integer / float", 1, "VAL({})"},
    CallSyntax{"POINT", 2, "POINT({}, {})"},
    CallSyntax{"BIN$(xx,yy)", 2, "BIN$({}, {})"},
    CallSyntax{"HEX$(xx,yy)", 2, "HEX$({}, {})"},
    CallSyntax{"INSTR(a$,b$)", 2, "INSTR({}, {})"},
    CallSyntax{"START(xx,yy)", 2, "START({}, {})"},
    CallSyntax{"LENGTH(xx,yy)", 2, "LENGTH({}, {})"},
    CallSyntax{"STRING$(\"a\",xx)", 2, "STRING$({}, {})"},
    CallSyntax{"MAX for FLOATS", 2, "MAX({}, {})"},
    CallSyntax{"MAX for STRINGS", 2, "MAX({}, {})"},
    CallSyntax{"MAX for INTEGERS", 2, "MAX({}, {})"},
    CallSyntax{"MIN for FLOATS", 2, "MIN({}, {})"},
    CallSyntax{"MIN for STRINGS", 2, "MIN({}, {})"},
    CallSyntax{"MIN for INTEGERS", 2, "MIN({}, {})"},
    CallSyntax{"MID$(a$,xx) FUNCTION", 2, "MID$({}, {})"},
    CallSyntax{"LEFT$(a$,xx) FUNCTION", 2, "LEFT$({}, {})"},
    CallSyntax{"RIGHT$(a$,yy) FUNCTION", 2, "RIGHT$({}, {})"},
    CallSyntax{"ADD float", 2, "{} + {}"},
    CallSyntax{"ADD string", 2, "{} + {}"},
    CallSyntax{"SUBTRACT float", 2, "{} - {}"},
    CallSyntax{"SUBTRACT string", 2, "{} - {}"},
    CallSyntax{"FLOAT multiplication", 2, "{} * {}"},
    CallSyntax{"INTEGER multiplication", 2, "{} * {}"},
    CallSyntax{"FLOAT DIVISION", 2, "{} / {}"},
    CallSyntax{"INTEGER DIVISION", 2, "{} / {}"},
    CallSyntax{"Operator POWER (floats only)", 2, "{} ^ {}"},
    CallSyntax{"Operator MODULO (integers only)", 2, "{} MOD {}"},
    CallSyntax{"Operator EQUAL - floats", 2, "{} = {}"},
    CallSyntax{"Operator EQUAL - strings", 2, "{} = {}"},
    CallSyntax{"Operator EQUAL - integers", 2, "{} = {}"},
    CallSyntax{"Operator NOT EQUAL - floats", 2, "{} <> {}"},
    CallSyntax{"Operator NOT EQUAL - strings", 2, "{} <> {}"},
    CallSyntax{"Operator NOT EQUAL - integers", 2, "{} <> {}"},
    CallSyntax{"Operator LESS THAN - floats", 2, "{} < {}"},
    CallSyntax{"Operator LESS THAN - strings", 2, "{} < {}"},
    CallSyntax{"Operator LESS THAN - integers", 2, "{} < {}"},
    CallSyntax{"Operator GREATER THAN - floats", 2, "{} > {}"},
    CallSyntax{"Operator GREATER THAN - strings", 2, "{} > {}"},
    CallSyntax{"Operator GREATER THAN - integers", 2, "{} > {}"},
    CallSyntax{"Operator LESS THAN OR EQUAL - floats", 2, "{} <= {}"},
    CallSyntax{"Operator LESS THAN OR EQUAL - integers", 2, "{} <= {}"},
    CallSyntax{"Operator GREATER THAN OR EQUAL - floats", 2, "{} >= {}"},
    CallSyntax{"Operator GREATER THAN OR EQUAL - strings", 2, "{} >= {}"},
    CallSyntax{"Operator GREATER THAN OR EQUAL - integers", 2, "{} >= {}"},
    CallSyntax{"INSTR(a$,b$,xx)", 3, "INSTR({}, {}, {})"},
    CallSyntax{"MID$(a$,xx,yy) FUNCTION", 3, "MID$({}, {}, {})"},
    CallSyntax{"=SCREEN$", 5, "SCREEN$({}, {}, {} TO {}, {})"},
};

// `form` with each "{}" replaced by the next text.
std::string fill(std::string_view form, std::span<const std::string> texts) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < form.size(); ++i) {
    // Only the form is scanned, so a "{}" inside an argument, for instance in a string constant,
    // is copied as it stands. Once the texts run out, further placeholders are kept literally.
    if (form.substr(i, 2) == "{}" && next < texts.size()) {
      out += texts[next++];
      ++i;
    } else {
      out += form[i];
    }
  }
  return out;
}

// Reads only the low bits that the size covers: 0xFF is -1 as a byte but 255 as a word, and 0x8000
// is -32768 as a word. Other sizes take all 32 bits.
std::int32_t sign_extended(std::uint32_t value, const vq::m68k::InstructionSize& size) {
  if (size == vq::m68k::InstructionSize::byte()) return static_cast<std::int8_t>(value & 0xFF);
  if (size == vq::m68k::InstructionSize::word()) return static_cast<std::int16_t>(value & 0xFFFF);
  return static_cast<std::int32_t>(value);
}

// Accepts the bare name or the name followed by " (", the form in which the compiler extension
// comments append their details. "FOO (.ECa routine 3)" fits "FOO", while "FOOBAR" does not.
bool names_fit(std::string_view text, std::string_view name) {
  return text == name || (text.size() >= name.size() + 2 && text.starts_with(name) &&
                          text.substr(name.size(), 2) == " (");
}

}  // namespace

// A node counts itself plus its children, and is one level deeper than its deepest child. A shared
// child counts each time it appears, because rendering writes it each time: an expression of n
// nodes added to itself gives 2n + 1, so repeated doubling soon meets the limit although little
// memory is used.
StosExpression StosExpression::make(Node node) {
  node.nodes = 1;
  node.depth = 1;
  for (const StosExpression& child : node.children) {
    // Clamping to one past the limit keeps the sum from growing with the number of children, yet
    // still marks the tree as too large.
    node.nodes = std::min(node.nodes + child.nodes(), kMaxNodes + 1);
    node.depth = std::max(node.depth, child.depth() + 1);
  }
  // The whole tree is given up, not just the part that exceeds a limit, so a parent built later
  // sees a plain unresolved child.
  if (node.nodes > kMaxNodes || node.depth > kMaxDepth) return unresolved();
  StosExpression e;
  e.node_ = std::make_shared<const Node>(std::move(node));
  return e;
}

StosExpression StosExpression::string_const(std::string text) {
  return make(Node{.kind = Kind::StringConst, .text = std::move(text)});
}

StosExpression StosExpression::variable(std::uint32_t slot) { return make(Node{.kind = Kind::Variable, .slot = slot}); }

StosExpression StosExpression::array_element(std::uint32_t slot, std::vector<StosExpression> indexes) {
  return make(Node{.kind = Kind::ArrayElement, .slot = slot, .children = std::move(indexes)});
}

StosExpression StosExpression::int_const(std::int32_t value) {
  return make(Node{.kind = Kind::IntConst, .value = value});
}

StosExpression StosExpression::named(std::string name) {
  return make(Node{.kind = Kind::Named, .text = std::move(name)});
}

StosExpression StosExpression::call(std::string name, std::vector<StosExpression> arguments) {
  return make(Node{.kind = Kind::Call, .text = std::move(name), .children = std::move(arguments)});
}

// The children are stored left then right; rendering reads them by position, and order matters for
// operators such as "-".
StosExpression StosExpression::infix(std::string op, StosExpression left, StosExpression right) {
  return make(Node{.kind = Kind::Infix, .text = std::move(op), .children = {std::move(left), std::move(right)}});
}

StosExpression StosExpression::prefix(std::string op, StosExpression operand) {
  return make(Node{.kind = Kind::Prefix, .text = std::move(op), .children = {std::move(operand)}});
}

const std::string& StosExpression::text() const { return node_ ? node_->text : empty_text(); }

std::span<const StosExpression> StosExpression::children() const {
  if (!node_) return {};
  return node_->children;
}

bool operator==(const StosExpression& a, const StosExpression& b) {
  // Shared subtrees, and two expressions that both have no node, are settled here without a walk.
  if (a.node_ == b.node_) return true;
  if (a.kind() != b.kind() || a.value() != b.value() || a.slot() != b.slot() || a.text() != b.text()) return false;
  const auto ac = a.children();
  const auto bc = b.children();
  // The four-iterator form also compares the lengths, so calls with different argument counts are
  // unequal. Elements are compared by this same operator, which makes the comparison recursive.
  return std::equal(ac.begin(), ac.end(), bc.begin(), bc.end());
}

std::string render_stos_expression(const StosExpression& e, const StosNameMap& names) {
  switch (e.kind()) {
    case Kind::Unresolved:
      return "?";
    case Kind::StringConst: {
      const auto [shown, cut] = first_characters(e.text(), kStringCharacters);
      return fmt::format("\"{}{}\"", shown, cut ? "..." : "");
    }
    case Kind::Variable:
      // The parentheses of an array name are kept here, unlike in ref_display_name, so a bare
      // reference to an array still reads as one.
      return slot_name(e.slot(), names, false);
    case Kind::ArrayElement: {
      std::vector<std::string> indexes;
      for (const StosExpression& i : e.children()) indexes.push_back(render_stos_expression(i, names));
      return fmt::format("{}({})", slot_name(e.slot(), names, true), joined(indexes));
    }
    case Kind::IntConst:
      return fmt::format("{}", e.value());
    case Kind::Named: {
      std::string_view name = e.text();
      // Some routine names carry a leading "=", which is not part of the BASIC text: "=PSG" is
      // shown as "PSG".
      if (name.starts_with('=')) name.remove_prefix(1);
      return std::string(name);
    }
    case Kind::Call:
      return render_stos_call(e.text(), e.children(), names);
    case Kind::Infix:
      return fmt::format("{} {} {}", render_stos_expression(e.children()[0], names), e.text(),
                         render_stos_expression(e.children()[1], names));
    case Kind::Prefix:
      // fmt, not "-" + string: GCC 12 at -O3 warns of an impossible memcpy
      // size in the string concatenation once this is inlined.
      if (e.text() == "-") return fmt::format("-{}", render_stos_expression(e.children()[0], names));
      // Word operators need the space, as in "NOT A"; the minus above is written tight, as in
      // "-A".
      return fmt::format("{} {}", e.text(), render_stos_expression(e.children()[0], names));
  }
  // Reached only for a kind that the switch does not list.
  return "?";
}

std::string render_stos_call(std::string_view name, std::span<const StosExpression> arguments,
                             const StosNameMap& names) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const StosExpression& a : arguments) texts.push_back(render_stos_expression(a, names));
  // A conversion to float leaves no trace in the text, so the argument stands alone.
  if (name == "Int To Float" && texts.size() == 1) return texts[0];
  // A second argument is accepted but not shown; INT takes the first.
  if (name == "Float To Int" && (texts.size() == 1 || texts.size() == 2)) return fmt::format("INT({})", texts[0]);
  for (const CallSyntax& syntax : kCallSyntax) {
    // Both name and count must agree. "PEEK" with two arguments misses its one-argument form and
    // falls through to the lines below.
    if (syntax.name == name && syntax.arguments == texts.size()) return fill(syntax.form, texts);
  }
  // Extension routines have no form in the table, so their arguments are listed in call style. For
  // other names the arguments are dropped and the name is returned alone.
  if (is_stos_extension_routine_name(name)) return fmt::format("{}({})", name, joined(texts));
  return std::string(name);
}

std::string ref_display_name(const StosExpression& expression, const StosNameMap& names) {
  if (expression.is_variable()) return slot_name(expression.slot(), names, true);
  return render_stos_expression(expression, names);
}

// Strips the details from an annotation text, leaving the catalogue name it begins with; a text
// that fits no name comes back unchanged.
std::string stos_display_name(std::string_view text) {
  std::optional<std::string_view> best;
  const auto consider = [&](std::string_view name) {
    // The longest fit wins, because a name may itself contain " (": the text "START (xx)" fits
    // both "START" and "START (xx)". Two fitting names of equal length are the same prefix of the
    // text, so ties make no difference.
    if (names_fit(text, name) && (!best || name.size() >= best->size())) best = name;
  };
  for (const RoutineFingerprint& row : load_routine_fingerprints().rows) {
    if (row.name) consider(*row.name);
  }
  // Extension names are consulted only when no run-time routine fits, so even a shorter run-time
  // name takes precedence over them. The views held in best point into the shared catalogues,
  // which outlive this call.
  if (!best) {
    for (const ExtensionFingerprint& row : load_extension_fingerprints()) consider(row.name);
  }
  return std::string(best.value_or(text));
}

// Gives the value of the instruction's first operand. Only D0 and A0 are followed, through the
// expressions passed in; another register, or one of these with no known expression, gives an
// unresolved result.
StosExpression expr_from_operand(const vq::m68k::DecodedInstruction& insn, const std::optional<StosExpression>& a0,
                                 const std::optional<StosExpression>& d0, std::span<const std::uint8_t> text) {
  const vq::m68k::Operand& op = insn.operands[0];
  if (const auto* reg = op.get<vq::m68k::DataReg>()) return reg->reg == 0 && d0 ? *d0 : StosExpression{};
  if (const auto* reg = op.get<vq::m68k::AddrReg>()) return reg->reg == 0 && a0 ? *a0 : StosExpression{};
  // An indirect operand through A0 gives the same expression as A0 itself, so the caller's a0
  // stands for the address and for the value found there alike.
  if (const auto* ind = op.get<vq::m68k::AddrInd>()) return ind->reg == 0 && a0 ? *a0 : StosExpression{};
  if (const auto* imm = op.get<vq::m68k::Immediate>()) {
    const vq::m68k::EffectKey effect = vq::m68k::class_facts(insn).effect;
    // Only a long move is tried as a string address, with the immediate taken as an offset into
    // the text. If no string is found there, the immediate stays a number: $1234 becomes 4660.
    const bool long_move = (effect == vq::m68k::EffectKey::Move || effect == vq::m68k::EffectKey::Movea) &&
                           insn.size == vq::m68k::InstructionSize::longword();
    if (long_move) {
      if (const auto chars = stos_string_bytes_at(text, imm->value)) {
        return StosExpression::string_const(std::string(chars->begin(), chars->end()));
      }
    }
    return StosExpression::int_const(sign_extended(imm->value, insn.size));
  }
  return {};
}

StosExpression expr_from_unary_instruction(const StosExpression& e, vq::m68k::Operation operation) {
  if (operation == vq::m68k::Operation::Negate) {
    // Constants are folded, so negating 5 gives the constant -5 and not a prefix node around 5.
    if (e.kind() == Kind::IntConst) {
      // Through unsigned arithmetic: the negation of INT32_MIN is itself.
      return StosExpression::int_const(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(e.value())));
    }
    // An unresolved operand stays unresolved, so the result can still be recognised as such
    // instead of becoming "-?".
    if (e.is_unresolved()) return e;
    return StosExpression::prefix("-", e);
  }
  if (operation == vq::m68k::Operation::Complement) {
    if (e.is_unresolved()) return e;
    // Constants are not folded here: the complement of 5 is shown as "NOT 5".
    return StosExpression::prefix("NOT", e);
  }
  // Clearing does not depend on the old value, so even an unresolved operand becomes a known 0.
  // Operations not handled here make the value unresolved.
  if (operation == vq::m68k::Operation::Clear) return StosExpression::int_const(0);
  return {};
}

}  // namespace zuviz
