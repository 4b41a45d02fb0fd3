/*
 * Changes a 32-bit optimisation mask according to the option words of the various assembler
 * dialects. apply_optimisation_word tries the named words first, then the whole-set forms such as
 * O+ and ~O, then numbered forms, and finally Devpac's own. The return value says whether the word
 * was recognised, not whether the mask changed; an unrecognised word leaves the mask untouched.
 */
#include "vq/assembler/size_opt.hpp"

#include <array>
#include <optional>
#include <string>

#include "vq/assembler/statement_services.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using D = AsmDialect;

// Indexed by the numeric value of the dialect, so the order must follow the enum. A missing entry
// would not stop the build: std::array fills the rest with 0, which is an empty mask.
constexpr std::array<std::uint32_t, kAsmDialectCount> kFullMasks{
    0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x2100A,  // vasm .. gas
    0x20006, 0x20000, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF,  // madmac .. gfaasm
    0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x73FEF, 0x20000, 0x73FEF,  // brainstorm .. easyrider
};

// The "all" words of madmac and rmac set more than their full-set mask.
constexpr std::uint32_t kMadmacAllMask = 0x61FFF;
constexpr std::uint32_t kPhxassMask = 0x73FEF;

// The names are stored in lower case and without the "opt-" prefix, because
// apply_named_optimisation_word brings the input into that form before comparing.
struct NamedWord {
  std::string_view name;
  std::uint32_t bits;
};
// Bits 0 mean recognised without effect.
constexpr NamedWord kNamedWords[] = {
    {"size", 0x21},  {"st", 0xC00},  {"clr", 0x80},    {"pea", 0x10000},    {"nmoveq", 0x2},
    {"jbra", 0x4},   {"allbra", 0x4}, {"brajmp", 0x2000}, {"div", 0},        {"mul", 0},
    {"lsl", 0},      {"movem", 0},   {"speed", 0},     {"fconst", 0},       {"generic", 0},
};

bool madmac_group(D d) { return d == D::Madmac || d == D::Rmac; }
bool devpac_group(D d) { return d == D::Devpac1 || d == D::Devpac2 || d == D::Devpac3 || d == D::Brainstorm; }

// Decimal digits of at most 32 bits; none gives 0. Anything else: none.
std::optional<std::uint32_t> decimal(std::string_view digits) {
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps n small enough that the next multiplication cannot overflow
    // 64 bits.
    if (n > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// "+On" and "~On" after their two letters: an optional '+', then n.
bool apply_numbered(std::uint32_t& mask, std::string_view rest, bool set) {
  // A lone '+' must be refused here: once it was stripped, decimal would read the empty rest as 0
  // and bit 0 would change.
  if (rest.size() == 1 && (rest[0] == '+' || rest[0] == '-')) return false;
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  const auto n = decimal(rest);
  if (!n) return false;
  // The number is the bit position, so +O3 sets 0x8 and ~O3 clears it. From 10 upwards the word is
  // accepted without effect.
  if (*n < 10) {
    const std::uint32_t bit = std::uint32_t{1} << *n;
    mask = set ? (mask | bit) : (mask & ~bit);
  }
  return true;
}

// Devpac's On+ and On-.
bool apply_devpac_word(std::uint32_t& mask, std::string_view word, D dialect) {
  // The word must already be in upper case. Three characters are the minimum: O, a digit and the
  // closing sign.
  if (word.size() < 3 || word.front() != 'O' || (word.back() != '+' && word.back() != '-')) return false;
  const bool set = word.back() == '+';
  std::string_view digits = word.substr(1, word.size() - 2);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  // decimal reads an empty string as 0, so O++ would otherwise pass as option 0.
  if (digits.empty()) return false;
  const auto n = decimal(digits);
  if (!n) return false;
  if (dialect == D::Devpac2 && is_o8_to_o12_option(word)) return false;
  std::uint32_t bits = 0;
  switch (*n) {
    case 2: bits = 0x8; break;
    case 4: bits = 0x2; break;
    case 11: bits = 0x8000; break;
    case 12: bits = 0x4000; break;
    // A number without a case is still a valid word that changes nothing, so O1- returns true. O2+
    // sets 0x8 and O2- clears it.
    default: return true;
  }
  mask = set ? (mask | bits) : (mask & ~bits);
  return true;
}

}  // namespace

std::uint32_t default_optimisation_mask(AsmDialect dialect) {
  const auto i = static_cast<std::size_t>(dialect);
  // A dialect value outside the table falls back to the first entry.
  return kFullMasks[i < kAsmDialectCount ? i : 0];
}

bool apply_named_optimisation_word(std::uint32_t& mask, std::string_view word) {
  std::string w(word);
  // Underscores and dashes count as the same, so ~OPT_CLR becomes ~opt-clr, loses its prefix and
  // clears 0x80.
  for (char& c : w) c = c == '_' ? '-' : ascii_lower(c);
  bool clear = false;
  std::string_view name = w;
  if (!name.empty() && name.front() == '~') {
    clear = true;
    name.remove_prefix(1);
  }
  if (name == "phxass") {
    // Setting replaces the whole mask, while clearing removes just the pea and brajmp bits:
    // 0x73FEF becomes 0x61FEF.
    mask = clear ? (mask & ~std::uint32_t{0x12000}) : kPhxassMask;
    return true;
  }
  if (name.starts_with("opt-")) name.remove_prefix(4);
  for (const NamedWord& n : kNamedWords) {
    if (n.name != name) continue;
    mask = clear ? (mask & ~n.bits) : (mask | n.bits);
    return true;
  }
  return false;
}

bool apply_optimisation_word(std::uint32_t& mask, std::string_view word, AsmDialect dialect,
                             bool named_for_vasm_only) {
  // With named_for_vasm_only set, the other dialects skip the named words and go straight to the O
  // forms.
  if ((!named_for_vasm_only || dialect == D::Vasm) && apply_named_optimisation_word(mask, word)) return true;
  std::string upper(word);
  for (char& c : upper) c = ascii_upper(c);
  const std::string_view w = upper;
  const std::uint32_t all = madmac_group(dialect) ? kMadmacAllMask : default_optimisation_mask(dialect);
  // The exact words come before the prefix tests below; otherwise +OALL would reach apply_numbered
  // and be refused, as ALL is no number.
  if (w == "O+" || w == "+O" || w == "OALL" || w == "+OALL") {
    mask = all;
    return true;
  }
  if (w == "O-" || w == "~O" || w == "~OALL") {
    mask = 0;
    return true;
  }
  // Recognised for the Devpac group without touching the mask.
  if ((w == "OW+" || w == "OW-") && devpac_group(dialect)) return true;
  if (w.starts_with("+O")) return apply_numbered(mask, w.substr(2), true);
  if (w.starts_with("~O")) return apply_numbered(mask, w.substr(2), false);
  return devpac_group(dialect) && apply_devpac_word(mask, w, dialect);
}

bool apply_optimisation_word_for_dialect(std::uint32_t& mask, std::string_view word, AsmDialect dialect) {
  return apply_optimisation_word(mask, word, dialect, true);
}

bool apply_optimisation_word_any(std::uint32_t& mask, std::string_view word, AsmDialect dialect) {
  return apply_optimisation_word(mask, word, dialect, false);
}

}  // namespace vq::assembler
