#include "vq/dsp_asm/expr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vq::dsp_asm {

namespace {

constexpr std::array<std::string_view, 15> kOpNames = {"Add", "Sub", "Mul", "Div", "And", "Or", "Xor", "Shl",
                                                       "Shr", "Eq",  "Ne",  "Lt",  "Gt",  "Le", "Ge"};

struct OpEntry {
  bool is_operator;
  DspBinOp op;
  int precedence;
};

// Indexed by the token kinds Plus to Ne in their declaration order.
constexpr std::array<OpEntry, 16> kOperators = {{
    {true, DspBinOp::Add, 6}, {true, DspBinOp::Sub, 6}, {true, DspBinOp::Mul, 7}, {true, DspBinOp::Div, 7},
    {true, DspBinOp::And, 4}, {true, DspBinOp::Or, 2},  {true, DspBinOp::Xor, 3}, {false, DspBinOp::Add, 0},
    {true, DspBinOp::Shl, 5}, {true, DspBinOp::Shr, 5}, {true, DspBinOp::Lt, 1},  {true, DspBinOp::Gt, 1},
    {true, DspBinOp::Le, 1},  {true, DspBinOp::Ge, 1},  {true, DspBinOp::Eq, 1},  {true, DspBinOp::Ne, 1},
}};

// Counts one level of parser recursion for as long as it lives.
class Nesting {
 public:
  explicit Nesting(DspParser& parser) : parser_(parser) { ++parser_.depth; }
  ~Nesting() { --parser_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool too_deep() const { return parser_.depth > kDspMaxExprDepth; }

 private:
  DspParser& parser_;
};

std::optional<DspExpr> too_deep(DspParser& parser) {
  parser.error("expression nested too deeply");
  return std::nullopt;
}

std::optional<DspExpr> wrap(DspParser& parser, std::optional<DspExpr> inner, bool negate) {
  if (!inner) return std::nullopt;
  if (inner->height >= kDspMaxExprDepth) return too_deep(parser);
  DspExpr out;
  const std::uint32_t h = inner->height + 1;
  auto child = std::make_unique<DspExpr>(std::move(*inner));
  if (negate) {
    out.node = DspExprNeg{std::move(child)};
  } else {
    out.node = DspExprNot{std::move(child)};
  }
  out.height = h;
  return out;
}

struct DebugText {
  std::string operator()(const DspExprNum& n) const { return fmt::format("Num {}", n.value); }
  std::string operator()(const DspExprFloat& f) const { return fmt::format("Float {}", f.value); }
  std::string operator()(const DspExprSymbol& s) const { return fmt::format("Symbol \"{}\"", s.name); }
  std::string operator()(const DspExprNeg& n) const { return fmt::format("Neg({})", dsp_expr_debug_text(*n.operand)); }
  std::string operator()(const DspExprNot& n) const { return fmt::format("Not({})", dsp_expr_debug_text(*n.operand)); }
  std::string operator()(const DspExprBinary& b) const {
    return fmt::format("Binary({}, {}, {})", dsp_bin_op_name(b.op), dsp_expr_debug_text(*b.left),
                       dsp_expr_debug_text(*b.right));
  }
  std::string operator()(const DspExprCall& c) const {
    std::string out = fmt::format("Call \"{}\"(", c.name);
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      if (i > 0) out += ", ";
      out += dsp_expr_debug_text(c.args[i]);
    }
    return out + ")";
  }
};

struct Clone {
  DspExpr operator()(const DspExprNum& n) const { return DspExpr{n, 1}; }
  DspExpr operator()(const DspExprFloat& f) const { return DspExpr{f, 1}; }
  DspExpr operator()(const DspExprSymbol& s) const { return DspExpr{s, 1}; }
  DspExpr operator()(const DspExprNeg& n) const {
    return DspExpr{DspExprNeg{std::make_unique<DspExpr>(n.operand->clone())}, 0};
  }
  DspExpr operator()(const DspExprNot& n) const {
    return DspExpr{DspExprNot{std::make_unique<DspExpr>(n.operand->clone())}, 0};
  }
  DspExpr operator()(const DspExprBinary& b) const {
    return DspExpr{DspExprBinary{b.op, std::make_unique<DspExpr>(b.left->clone()), std::make_unique<DspExpr>(b.right->clone())},
                   0};
  }
  DspExpr operator()(const DspExprCall& c) const {
    DspExprCall out{c.name, {}};
    out.args.reserve(c.args.size());
    for (const DspExpr& a : c.args) out.args.push_back(a.clone());
    return DspExpr{std::move(out), 0};
  }
};

}  // namespace

std::string_view dsp_bin_op_name(DspBinOp op) {
  const auto i = static_cast<std::size_t>(op);
  return i < kOpNames.size() ? kOpNames[i] : "?";
}

std::optional<DspBinOpInfo> dsp_binary_operator(DspTokenKind kind) {
  const auto first = static_cast<int>(DspTokenKind::Plus);
  const int i = static_cast<int>(kind) - first;
  if (i < 0 || i >= static_cast<int>(kOperators.size())) return std::nullopt;
  const OpEntry& e = kOperators[static_cast<std::size_t>(i)];
  if (!e.is_operator) return std::nullopt;
  return DspBinOpInfo{e.op, e.precedence};
}

DspExpr DspExpr::num(std::int64_t value) { return DspExpr{DspExprNum{value}, 1}; }

DspExpr DspExpr::symbol(std::string name) { return DspExpr{DspExprSymbol{std::move(name)}, 1}; }

DspExpr DspExpr::binary(DspBinOp op, DspExpr left, DspExpr right) {
  const std::uint32_t h = std::max(left.height, right.height) + 1;
  return DspExpr{DspExprBinary{op, std::make_unique<DspExpr>(std::move(left)), std::make_unique<DspExpr>(std::move(right))},
                 h};
}

DspExpr DspExpr::clone() const {
  DspExpr out = std::visit(Clone{}, node);
  out.height = height;
  return out;
}

std::string dsp_expr_debug_text(const DspExpr& expr) { return std::visit(DebugText{}, expr.node); }

const DspToken& DspParser::current() const { return ahead(0); }

const DspToken& DspParser::ahead(std::size_t n) const {
  static const DspToken kEof = DspToken::plain(DspTokenKind::Eof);
  if (tokens.empty()) return kEof;
  return tokens[std::min(pos + n, tokens.size() - 1)];
}

void DspParser::advance() {
  if (pos + 1 < tokens.size()) ++pos;
}

void DspParser::error(std::string_view message) const { push_dsp_error(sink, source, current().line, message); }

std::optional<DspExpr> dsp_parse_expr(DspParser& parser, int min_precedence) {
  Nesting nesting(parser);
  if (nesting.too_deep()) return too_deep(parser);
  auto left = dsp_parse_unary(parser);
  if (!left) return std::nullopt;
  for (;;) {
    const auto info = dsp_binary_operator(parser.current().kind);
    if (!info || info->precedence < min_precedence) return left;
    parser.advance();
    auto right = dsp_parse_expr(parser, info->precedence + 1);
    if (!right) return std::nullopt;
    if (std::max(left->height, right->height) >= kDspMaxExprDepth) return too_deep(parser);
    left = DspExpr::binary(info->op, std::move(*left), std::move(*right));
  }
}

std::optional<DspExpr> dsp_parse_unary(DspParser& parser) {
  Nesting nesting(parser);
  if (nesting.too_deep()) return too_deep(parser);
  const DspToken& t = parser.current();
  switch (t.kind) {
    case DspTokenKind::Plus: parser.advance(); return dsp_parse_unary(parser);
    case DspTokenKind::Minus: parser.advance(); return wrap(parser, dsp_parse_unary(parser), true);
    case DspTokenKind::Tilde: parser.advance(); return wrap(parser, dsp_parse_unary(parser), false);
    case DspTokenKind::Num: {
      DspExpr e = DspExpr::num(t.num_value());
      parser.advance();
      return e;
    }
    case DspTokenKind::Float: {
      DspExpr e{DspExprFloat{t.float_value()}, 1};
      parser.advance();
      return e;
    }
    case DspTokenKind::Star: parser.advance(); return DspExpr::symbol("*");
    case DspTokenKind::LParen: {
      parser.advance();
      auto inner = dsp_parse_expr(parser, 0);
      if (!inner) return std::nullopt;
      if (!dsp_expect(parser, DspToken::plain(DspTokenKind::RParen))) return std::nullopt;
      return inner;
    }
    case DspTokenKind::Ident: {
      std::string name = t.text();
      if (name.starts_with('@') && parser.ahead(1).kind == DspTokenKind::LParen) {
        parser.advance();
        parser.advance();
        DspExprCall call{std::move(name), {}};
        std::uint32_t height = 1;
        if (!parser.at(DspTokenKind::RParen)) {
          for (;;) {
            auto arg = dsp_parse_expr(parser, 0);
            if (!arg) return std::nullopt;
            if (arg->height >= kDspMaxExprDepth) return too_deep(parser);
            height = std::max(height, arg->height + 1);
            call.args.push_back(std::move(*arg));
            if (!parser.at(DspTokenKind::Comma)) break;
            parser.advance();
          }
        }
        if (!parser.at(DspTokenKind::RParen)) {
          parser.error("expected ')' after @-function arguments");
          return std::nullopt;
        }
        parser.advance();
        return DspExpr{std::move(call), height};
      }
      parser.advance();
      return DspExpr::symbol(std::move(name));
    }
    default: parser.error("expected an expression"); return std::nullopt;
  }
}

bool dsp_expect(DspParser& parser, const DspToken& token) {
  if (parser.current().same_as(token)) {
    parser.advance();
    return true;
  }
  parser.error(fmt::format("expected {}", dsp_token_debug_text(token)));
  return false;
}

std::optional<DspExpr> dsp_parse_expr_tokens(std::span<const DspToken> tokens, std::string_view source_name,
                                             DspDiagnosticSink& sink) {
  if (tokens.empty()) return std::nullopt;
  DspParser parser(tokens, source_name, sink);
  return dsp_parse_expr(parser, 0);
}

}  // namespace vq::dsp_asm
