// The last link of the encoder chain: the 68000 integer mnemonics, their
// gas spellings with a glued size and the gas jump names, each checked for
// its operand count and handed to the encoder of its family with the fixed
// parameters of its row.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "m68000_forms.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/spellings.hpp"

namespace vq::assembler {

namespace {

// Marks an instruction without a written size. size_bwl_or_word tests for the same 255 and reads
// it as word, so the two values have to agree.
constexpr std::uint8_t kSizeNone = 255;

// Expects an upper-case letter. Codes 0 to 2 double as the size field of an operation word: the
// logical encoders shift them by six, so L gives 2 << 6 = 0x80. Code 3 is S, which the branch
// aliases below use for a short displacement.
std::uint8_t size_of_letter(char letter) {
  switch (letter) {
    case 'B': return 0;
    case 'W': return 1;
    case 'L': return 2;
    case 'S': return 3;
    case 'D': return 4;
    case 'X': return 5;
    case 'P': return 6;
    default: return kSizeNone;
  }
}

// What a gas spelling stands for: the mnemonic and its size.
struct Alias {
  std::string mnemonic;
  std::uint8_t size = kSizeNone;
};

// A condition a jump or branch name may carry: every one but T and F.
std::optional<unsigned> branch_condition(std::string_view suffix) {
  const std::optional<unsigned> c = vq::m68k::condition_named(suffix);
  // T and F are conditions 0 and 1. In a Bcc word those two codes mean BRA and BSR, so letting
  // them through would turn a name like JT into a different instruction.
  if (!c || *c < 2) return std::nullopt;
  return c;
}

// Building the name from the number folds synonyms together: two suffixes with the same condition
// number give the same branch name.
std::string branch_named(unsigned condition) {
  return fmt::format("B{}", vq::m68k::condition_name(condition));
}

// The bit operations take a glued .B or .L as well, and MOVEQ its .L, which
// the shared stems do not list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMoreGluedStems{{
    {"BTST", "BL"}, {"BSET", "BL"}, {"BCLR", "BL"}, {"BCHG", "BL"}, {"MOVEQ", "L"},
}};

// Takes an upper-case name and tries the shared glued stems, the extra stems, the jumps and then
// the suffixed branches; the first match wins. No match means the name is kept as written, which
// is not an error.
std::optional<Alias> gas_alias(std::string_view name) {
  if (const std::optional<vq::m68k::GluedSpelling> g = vq::m68k::glued_spelling(name)) {
    return Alias{std::string(g->stem), size_of_letter(g->letter)};
  }
  // Splitting off the last letter needs a stem in front of it. BTSTL splits into BTST and L, which
  // is listed, and becomes BTST with size 2.
  if (name.size() >= 2) {
    const std::string_view stem = name.substr(0, name.size() - 1);
    const char letter = name.back();
    for (const auto& [s, letters] : kMoreGluedStems) {
      if (s == stem && letters.find(letter) != std::string_view::npos) return Alias{std::string(s), size_of_letter(letter)};
    }
  }
  // Jumps: JRA and J with a condition, JB with BRA's, BSR's or a condition's
  // letters; all short branches.
  if (name == "JRA" || name == "JBRA") return Alias{"BRA", 3};
  if (name == "JBSR") return Alias{"BSR", 3};
  // JBEQ leaves EQ and becomes BEQ with size 3. When the rest is no condition, the name goes on to
  // the plain J test.
  if (name.starts_with("JB")) {
    if (const auto c = branch_condition(name.substr(2))) return Alias{branch_named(*c), 3};
  }
  // JMP and JSR have no condition after the J, so they pass through here unchanged and are matched
  // later under their own names.
  if (name.starts_with('J')) {
    if (const auto c = branch_condition(name.substr(1))) return Alias{branch_named(*c), 3};
  }
  // Branches with a glued S (short) or L (the word form).
  if (name.size() >= 4 && name.front() == 'B' && (name.back() == 'S' || name.back() == 'L')) {
    // The four-character minimum above keeps BCS and BLS whole, since their final S belongs to the
    // condition. BNES has four: its head is NE and its size 3, while BNEL gives the same head with
    // size 1.
    const std::uint8_t size = name.back() == 'S' ? 3 : 1;
    const std::string_view head = name.substr(1, name.size() - 2);
    // RA and SR are no conditions, so branch_condition would refuse them; they are matched by
    // their letters first.
    if (head == "RA" || head == "SR") return Alias{fmt::format("B{}", head), size};
    if (const auto c = branch_condition(head)) return Alias{branch_named(*c), size};
  }
  return std::nullopt;
}

// Builds a second statement with the canonical mnemonic and size, leaving the parsed one
// untouched. Source positions and flags are carried over, so diagnostics still point at what the
// user wrote. The caller must keep the mnemonic's text alive while the copy is in use.
AsmStatement with_alias(const AsmStatement& s, const InstructionPayload& insn, std::string_view mnemonic,
                        std::uint8_t size) {
  AsmStatement out(s.kind, s.start, s.end);
  out.argument = s.argument;
  InstructionPayload p;
  p.mnemonic = mnemonic;
  p.end_start = insn.end_start;
  p.end_end = insn.end_end;
  p.flags = insn.flags;
  p.size = size;
  p.targets_next = insn.targets_next;
  p.operands.reserve(insn.operands.size());
  for (const AsmOperand& op : insn.operands) p.operands.push_back(clone_asm_operand(op));
  out.payload = std::move(p);
  return out;
}

bool is_one_of(std::string_view m, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), m) != names.end();
}

// The Scc mnemonics the dispatcher knows: ST, SF and S with a condition's
// two letters (HS and LO among them).
bool is_set_on_condition(std::string_view m) {
  // branch_condition refuses conditions 0 and 1, so these two have to be named here.
  if (m == "ST" || m == "SF") return true;
  return m.size() == 3 && m.front() == 'S' && branch_condition(m.substr(1)).has_value();
}

bool is_branch(std::string_view m) {
  if (m == "BRA" || m == "BSR" || m == "BS" || m == "BZ") return true;
  if (m.size() != 3 || m.front() != 'B') return false;
  const std::string_view suffix = m.substr(1);
  // These suffixes are accepted beside the condition names. encode_branch receives the mnemonic as
  // spelled, so a suffix added here must be understood there too.
  if (suffix == "NZ" || suffix == "NS" || suffix == "ZE" || suffix == "SE") return true;
  return branch_condition(suffix).has_value();
}

bool is_decrement_branch(std::string_view m) {
  // DBT and DBF need naming because branch_condition leaves out T and F.
  if (m == "DBT" || m == "DBF" || m == "DBRA" || m == "DBZE" || m == "DBNZ") return true;
  return m.size() == 4 && m.starts_with("DB") && branch_condition(m.substr(2)).has_value();
}

}  // namespace

DialectEncodingRules dialect_encoding_rules(AsmDialect dialect) {
  DialectEncodingRules r;
  const bool madmac = dialect == AsmDialect::Madmac || dialect == AsmDialect::Rmac;
  // Picks between two encodings of the same operation. For AND.W #1,D0 gas gets the ANDI form,
  // 0x0200 | 0x40 = 0x0240; the other dialects get the <ea>,Dn form with an immediate source,
  // 0xC000 | 0x40 | 0x3C = 0xC07C.
  r.immediate_ops_for_data_register = dialect == AsmDialect::Gas;
  r.quiet_clr_address_register = madmac;
  r.movem_rewrite_allowed = dialect != AsmDialect::Gas;
  r.true_is_one = madmac;
  return r;
}

// True means the mnemonic was recognised, even if an error was reported and no word emitted; false
// means it belongs to no family here and nothing was emitted. The name is upper-cased, replaced if
// it is a gas alias, then compared family by family.
bool encode_integer_instruction(const AsmStatement& instruction, EvalContext& c, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view file) {
  const auto* payload = std::get_if<InstructionPayload>(&instruction.payload);
  if (payload == nullptr) return false;
  MnemonicBuffer buffer;
  std::string_view m = uppercase_mnemonic(payload->mnemonic, buffer);

  // The gas spellings: the copy owns its operands for this one encoding.
  std::optional<AsmStatement> aliased;
  // Declared outside the block below because m and the aliased statement are still used after it
  // ends.
  std::string alias_text;
  MnemonicBuffer alias_buffer;
  // A size written separately rules out a glued one, so such names are not searched for aliases.
  if (options.dialect == AsmDialect::Gas && payload->size == kSizeNone) {
    if (std::optional<Alias> alias = gas_alias(m)) {
      alias_text = std::move(alias->mnemonic);
      aliased = with_alias(instruction, *payload, alias_text, alias->size);
      m = uppercase_mnemonic(alias_text, alias_buffer);
    }
  }
  // From here on s and m must be used together: both describe the alias if there was one,
  // otherwise the original.
  const AsmStatement& s = aliased ? *aliased : instruction;
  // The names compared below run from two letters, as in OR and BS, to seven, as in ILLEGAL.
  if (m.size() < 2 || m.size() > 7) return false;

  // Families that do not go through this check their operands themselves, as encode_and_or does
  // with has_two_operands.
  const auto count = [&](std::size_t n) { return require_operand_count(s, n, sink, file); };
  const DialectEncodingRules rules = dialect_encoding_rules(options.dialect);
  const bool cpu_68020_class = options.cpu >= 2 && options.cpu <= 5;

  // Logical operations and the immediate forms.
  if (m == "OR") {
    encode_and_or(s, m68000::row_word("OR"), options.dialect == AsmDialect::Gas, a, c, symbols, sink, file);
    return true;
  }
  if (m == "AND") {
    encode_and_or(s, m68000::row_word("AND"), rules.immediate_ops_for_data_register, a, c, symbols, sink, file);
    return true;
  }
  if (m == "EOR") {
    encode_eor(s, a, c, symbols, sink, file);
    return true;
  }
  if (is_one_of(m, {"ORI", "ANDI", "SUBI", "ADDI", "EORI", "CMPI"})) {
    // 0x7FD adds bits 9 and 10 to 0x1FD: the PC-relative destinations, which CMPI accepts from the
    // 68020 on.
    const std::uint16_t mask = m == "CMPI" && cpu_68020_class ? 0x7FD : 0x1FD;
    encode_immediate_op(s, m68000::immediate_base(m), mask, a, c, symbols, sink, file);
    return true;
  }
  // Arithmetic.
  if (is_one_of(m, {"ADD", "ADDA", "SUB", "SUBA"})) {
    const bool add = m.starts_with("ADD");
    encode_add_sub(s, add ? 0xD000 : 0x9000, rules.immediate_ops_for_data_register, a, c, symbols, sink, file);
    return true;
  }
  if (m == "ADDQ" || m == "SUBQ") {
    encode_addq_subq(s, m == "SUBQ", a, c, symbols, sink, file);
    return true;
  }
  if (m == "ADDX" || m == "SUBX") {
    encode_addx_subx(s, m == "SUBX", a, sink, file);
    return true;
  }
  if (m == "ABCD" || m == "SBCD") {
    // ABCD and SBCD also have a predecrement form, so the register row is asked for by its first
    // operand's shape.
    encode_abcd_sbcd(s, m68000::row_word(m, vq::m68k::OperandShape::Dn0), a, sink, file);
    return true;
  }
  if (m == "CMP") {
    encode_cmp(s, cpu_68020_class, a, c, symbols, sink, file);
    return true;
  }
  if (m == "CMPA") {
    encode_cmpa(s, a, c, symbols, sink, file);
    return true;
  }
  if (m == "CMPM") {
    encode_cmpm(s, a, sink, file);
    return true;
  }
  // Shifts and rotates, bit operations, multiply and divide.
  if (is_one_of(m, {"ASL", "ASR", "LSL", "LSR", "ROXL", "ROXR", "ROL", "ROR"})) {
    // The numbers are the processor's shift type field. ROX has to be tested before the fallback,
    // which would otherwise take ROXL for a plain rotate.
    const std::uint8_t type = m.starts_with("AS") ? 0 : m.starts_with("LS") ? 1 : m.starts_with("ROX") ? 2 : 3;
    encode_shift(s, type, m.back() == 'L', a, c, symbols, sink, file);
    return true;
  }
  if (is_one_of(m, {"BTST", "BCHG", "BCLR", "BSET"})) {
    // These follow the processor's own two-bit operation field, whose order is not alphabetical:
    // BCHG is 1, BCLR 2 and BSET 3.
    const std::uint8_t op = m == "BTST" ? 0 : m == "BCHG" ? 1 : m == "BCLR" ? 2 : 3;
    encode_bit_op(s, op, a, c, symbols, sink, file);
    return true;
  }
  if (is_one_of(m, {"MULU", "MULS", "DIVU", "DIVS"})) {
    encode_mul_div(s, m68000::row_word(m), a, c, symbols, sink, file);
    return true;
  }
  // Moves.
  if (m == "MOVE") {
    if (count(2)) encode_move(s, a, c, symbols, options.gst_link_mode, options.dialect, sink, file);
    return true;
  }
  if (m == "MOVEA") {
    if (count(2)) encode_movea(s, a, c, symbols, sink, file);
    return true;
  }
  if (m == "MOVEQ") {
    if (count(2)) encode_moveq(s, a, c, sink, file);
    return true;
  }
  if (m == "MOVEM") {
    // The rewrite needs both the dialect's permission and the option bit, which is read from the
    // evaluation context.
    if (count(2)) encode_movem(s, rules.movem_rewrite_allowed && (c.opt_flags & 0x40000) != 0, a, c, symbols, sink, file);
    return true;
  }
  if (m == "MOVEP") {
    if (count(2)) encode_movep(s, a, c, sink, file);
    return true;
  }
  // Branches.
  if (is_branch(m)) {
    // A gas alias arrives with its size already in s: JBEQ comes here as BEQ with size 3.
    encode_branch(s, m, a, c, symbols, options, sink, file);
    return true;
  }
  if (is_decrement_branch(m)) {
    encode_dbcc(s, m, a, c, symbols, options.eval_flag_b9, sink, file);
    return true;
  }
  // What this file encodes itself.
  if (m68000::is_implicit(m)) {
    // Apart from VSYNC, each of these names is looked up with row_word, which stops the program if
    // the table lacks it.
    m68000::encode_implicit(m, a);
    return true;
  }
  if (is_one_of(m, {"TRAP", "STOP", "LINE_A", "LINEA", "ALINE", "LINE_F", "LINEF", "FLINE"})) {
    // The count must come first, since the encoder takes the front operand without testing for an
    // empty list.
    if (count(1)) m68000::encode_trap_or_line(s, m, a, c, sink, file);
    return true;
  }
  if (is_one_of(m, {"NEGX", "NEG", "NOT", "CLR", "TST", "TAS", "NBCD", "SWAP", "EXT"})) {
    if (count(1)) m68000::encode_single_operand(s, m, a, c, symbols, options, rules, sink, file);
    return true;
  }
  if (is_set_on_condition(m)) {
    m68000::encode_set(s, m, a, c, symbols, sink, file);
    return true;
  }
  if (m == "EXG" || m == "CHK") {
    if (count(2)) m68000::encode_exg_chk(s, m, a, c, symbols, sink, file);
    return true;
  }
  // Tried last; the form supplies both the operand count to require and the family to encode.
  if (const std::optional<AddressForm> form = address_form(m)) {
    if (count(form->operands)) encode_address_instruction(s, form->family, a, c, symbols, options, sink, file);
    return true;
  }
  return false;
}

}  // namespace vq::assembler
