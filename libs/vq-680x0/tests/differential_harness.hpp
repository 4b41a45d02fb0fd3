// Differential checking of the decoder against GNU objdump: both readings of
// the same bytes are brought to one canonical form (valid, length, mnemonic,
// size, operands) and compared. Every known, explained disagreement is one
// named predicate in `categories()`; anything else is a fault that the caller
// reports with the bytes, the model and both readings.
#pragma once

#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k::testing::diff {

// A processor and floating-point unit, with objdump's name for the same machine.
struct Target {
  std::string_view name;
  CpuModel model;
  FpuKind fpu;
  std::string_view arch;
};

inline constexpr Target kTargets[] = {
    {"68000", CpuModel::M68000, FpuKind::None, "m68k:68000"},
    {"68010", CpuModel::M68010, FpuKind::None, "m68k:68010"},
    {"68020+68881", CpuModel::M68020, FpuKind::M68881, "m68k:68020"},
    {"68030+68882", CpuModel::M68030, FpuKind::M68882, "m68k:68030"},
    {"68040", CpuModel::M68040, FpuKind::M68040, "m68k:68040"},
    {"68060", CpuModel::M68060, FpuKind::M68060, "m68k:68060"},
    {"ColdFire", CpuModel::ColdFire, FpuKind::None, "m68k:isa-c:emac"},
    {"ColdFire+FPU", CpuModel::ColdFire, FpuKind::ColdFire, "m68k:cfv4e"},
};

inline void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

inline const Target* find_target(std::string_view name) {
  for (const auto& t : kTargets)
    if (t.name == name) return &t;
  return nullptr;
}

// One instruction of objdump's listing.
struct OracleLine {
  std::uint32_t addr = 0;
  std::uint32_t length = 0;  // every hex byte up to the next address line
  std::string mnemonic;
  std::string operands;
};

// objdump's listing of `bytes` loaded at `vma`, in address order.
inline std::vector<OracleLine> objdump_listing(std::span<const std::uint8_t> bytes, std::string_view arch,
                                               std::uint32_t vma) {
  std::string path = (std::filesystem::temp_directory_path() / "vq-m68k-diff-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = fmt::format("m68k-linux-gnu-objdump -z -D -b binary -m {} --adjust-vma={:#x} '{}' 2>/dev/null",
                                      arch, vma, path);
  std::vector<OracleLine> out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[1024];
    while (fgets(buf, sizeof buf, pipe) != nullptr) {
      std::string_view line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
      // "   10002:\t41f0 0920 0010 \tlea %a0@(10,%d0:l),%a0", continuation "   1000e:\t0020 "
      const auto colon = line.find(":\t");
      if (colon == std::string_view::npos) continue;
      const auto first = line.find_first_not_of(' ');
      if (first >= colon) continue;
      const std::string_view rest = line.substr(colon + 2);
      const auto tab = rest.find('\t');
      const std::string_view hex = rest.substr(0, tab);
      std::uint32_t nbytes = 0;
      bool hex_ok = !hex.empty();
      for (char c : hex) {
        if (c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) hex_ok = false;
        ++nbytes;
      }
      if (!hex_ok) continue;  // "Address ... is out of bounds."
      nbytes /= 2;
      if (tab == std::string_view::npos) {
        if (!out.empty()) out.back().length += nbytes;
        continue;
      }
      OracleLine o;
      o.addr = static_cast<std::uint32_t>(std::strtoul(std::string(line.substr(first, colon - first)).c_str(), nullptr, 16));
      o.length = nbytes;
      const std::string_view text = rest.substr(tab + 1);
      const auto space = text.find(' ');
      o.mnemonic = std::string(text.substr(0, space));
      if (space != std::string_view::npos) o.operands = std::string(text.substr(space + 1));
      out.push_back(std::move(o));
    }
    pclose(pipe);
  }
  std::filesystem::remove(path);
  return out;
}

// ---------------------------------------------------------------------------
// Canonical forms

// objdump's text with %fp and %sp written as %a6 and %a7.
inline std::string normalise_registers(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto alias = [&](std::string_view name, std::string_view as) {
      if (text.substr(i, name.size()) != name) return false;
      const std::size_t end = i + name.size();
      if (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) return false;
      out += as;
      i = end - 1;
      return true;
    };
    if (alias("%fp", "%a6") || alias("%sp", "%a7")) continue;
    out += text[i];
  }
  return out;
}

// The operands of objdump's text, split at the commas outside parentheses and braces.
inline std::vector<std::string> split_operands(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  int depth = 0;
  std::string cur;
  for (char c : text) {
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

inline bool is_fline(const DecodedInstruction& r) { return r.mnemonic_class == MnemonicClass::FLine; }

// Records that keep part of the instruction in `bytes` rather than in an
// operand: the bit-field offset and width, the PACK/UNPK adjustment, the
// CAS/CAS2 registers packed in a word, the MAC shift, accumulator and mask
// flag, the FMOVECR offset, the k-factor, the second FSINCOS register, and
// the floating-point control-register masks. Their operands are compared as
// an ordered subsequence of objdump's.
inline bool keeps_fields_in_bytes(const DecodedInstruction& r) {
  using C = MnemonicClass;
  switch (r.mnemonic_class) {
    case C::Bfextu: case C::Bfexts: case C::Bfchg: case C::Bfclr: case C::Bfins: case C::Bfset:
    case C::Bftst: case C::Bfffo: case C::Pack: case C::Unpk: case C::Cas: case C::Cas2:
    case C::Mac: case C::Msac: case C::FLine: case C::MoveAcc: case C::Movclr:
      return true;
    default:
      return false;
  }
}

// A record that packs register fields into a RawWord operand (CAS, CAS2,
// floating-point control-register masks) rather than marking data.
inline bool packs_fields(const DecodedInstruction& r) {
  return r.mnemonic_class == MnemonicClass::Cas || r.mnemonic_class == MnemonicClass::Cas2 ||
         (is_fline(r) && (r.mnemonic == "FMOVE" || r.mnemonic == "FMOVEM"));
}

// The decoder's verdict: an instruction, not data.
inline bool ours_valid(const DecodedInstruction& r) {
  if (r.status != kStatusComplete || r.mnemonic == "dc.w" || r.mnemonic == "fpu") return false;
  if (packs_fields(r)) return true;
  return !r.operands[0].is<RawWord>() && !r.operands[1].is<RawWord>();
}

// objdump's verdict. "illegal" ($4AFC) counts as not an instruction: the
// decoder reads that word as data.
inline bool theirs_valid(const OracleLine& o) {
  return o.mnemonic != ".short" && o.mnemonic != ".long" && o.mnemonic != ".byte" && o.mnemonic != "illegal" &&
         !o.mnemonic.empty();
}

inline std::string lower_no_dots(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '.') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The size letter objdump appends for the record's size, or 0 for none.
inline char size_letter(const DecodedInstruction& r) {
  using C = MnemonicClass;
  if (r.size.kind == SizeKind::Integer) {
    const bool branch = r.mnemonic_class == C::Bra || r.mnemonic_class == C::Bsr || r.mnemonic_class == C::Bcc;
    if (r.size.code == InstructionSize::kByte) return branch ? 's' : 'b';
    return r.size.code == InstructionSize::kWord ? 'w' : 'l';
  }
  if (r.size.kind == SizeKind::Float) return "sdxp"[r.size.code & 3u];
  return 0;
}

// Our mnemonic in objdump's spelling, without size letter.
inline std::string ours_stem(const DecodedInstruction& r) {
  std::string m = lower_no_dots(r.mnemonic);
  if (m == "dbra") return "dbf";
  return m;
}

struct MnemonicMatch {
  bool same_name = false;
  bool same_size = false;
};

inline MnemonicMatch match_mnemonic(const DecodedInstruction& r, std::string_view theirs) {
  const std::string stem = ours_stem(r);
  if (theirs == stem) return {true, true};
  if (theirs.size() == stem.size() + 1 && theirs.substr(0, stem.size()) == stem) {
    const char letter = theirs.back();
    if (std::string_view("bwlsdxp").find(letter) == std::string_view::npos) return {};
    const char ours = size_letter(r);
    // A record without a size matches objdump's default letter.
    return {true, ours == 0 || ours == letter};
  }
  return {};
}

inline std::string mit_an(unsigned n) { return fmt::format("%a{}", n & 7u); }

inline std::string index_text(const IndexReg& x) {
  std::string s = fmt::format("{}:{}", x.kind != 0 ? mit_an(x.reg) : fmt::format("%d{}", x.reg), x.size != 0 ? 'l' : 'w');
  if (x.scale > 1) s += fmt::format(":{}", x.scale);
  return s;
}

// objdump writes indexed displacements in hex, negative ones as 64-bit two's complement.
inline std::string hex64(std::int32_t v) {
  return fmt::format("{:x}", static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

// The texts objdump may write for one of our operands; empty: not compared.
inline std::vector<std::string> operand_texts(const Operand& op, const DecodedInstruction& r) {
  if (const auto* v = op.get<DataReg>()) return {fmt::format("%d{}", v->reg)};
  if (const auto* v = op.get<AddrReg>()) return {mit_an(v->reg)};
  if (const auto* v = op.get<AddrInd>()) return {mit_an(v->reg) + "@"};
  if (const auto* v = op.get<AddrPostInc>()) return {mit_an(v->reg) + "@+"};
  if (const auto* v = op.get<AddrPreDec>()) return {mit_an(v->reg) + "@-"};
  if (const auto* v = op.get<AddrDisp>()) return {fmt::format("{}@({})", mit_an(v->an), v->disp)};
  if (const auto* v = op.get<AddrIdx>()) {
    const std::string base = v->an == kSuppressedBase ? "" : mit_an(v->an);
    const std::string idx = v->idx.suppressed ? "" : fmt::format(",{}", index_text(v->idx));
    if (!v->indirect) return {fmt::format("{}@({}{})", base, hex64(v->disp), idx)};
    const std::string od = hex64(v->outer.value_or(0));
    // Whether the index applies before or after the indirection is not kept.
    return {fmt::format("{}@({}{})@({})", base, hex64(v->disp), idx, od),
            fmt::format("{}@({})@({}{})", base, hex64(v->disp), od, idx)};
  }
  if (const auto* v = op.get<AbsShort>()) return {fmt::format("{:#x}", v->addr)};
  if (const auto* v = op.get<AbsLong>()) return {fmt::format("{:#x}", v->addr)};
  if (const auto* v = op.get<PcDisp>()) return {fmt::format("%pc@({:#x})", v->addr)};
  if (const auto* v = op.get<PcIdx>()) {
    if (v->idx.suppressed) return {fmt::format("%pc@({:#x})", v->addr)};
    return {fmt::format("%pc@({:#x},{})", v->addr, index_text(v->idx))};
  }
  if (const auto* v = op.get<BranchTarget>()) return {fmt::format("{:#x}", v->addr)};
  if (const auto* v = op.get<Immediate>()) {
    if (is_fline(r)) return {};  // floating-point immediates: compared through the length
    std::int64_t value = static_cast<std::int32_t>(v->value);
    if (r.size.kind == SizeKind::Integer && r.size.code == InstructionSize::kByte)
      value = static_cast<std::int8_t>(v->value & 0xFFu);
    else if (r.size.kind == SizeKind::Integer && r.size.code == InstructionSize::kWord)
      value = static_cast<std::int16_t>(v->value & 0xFFFFu);
    std::vector<std::string> texts{fmt::format("#{}", value), fmt::format("#{}", v->value),
                                   fmt::format("#{:#x}", v->value)};
    // Byte and word immediates inside a wider operation (bit numbers, TRAP
    // vectors) are printed at their own width.
    if (v->value <= 0xFFu) texts.push_back(fmt::format("#{}", static_cast<std::int8_t>(v->value)));
    if (v->value <= 0xFFFFu) texts.push_back(fmt::format("#{}", static_cast<std::int16_t>(v->value)));
    return texts;
  }
  if (op.is<Sr>()) return {"%sr"};
  if (op.is<Ccr>()) return {"%ccr"};
  if (op.is<Usp>()) return {"%usp"};
  if (const auto* v = op.get<FpReg>()) return {fmt::format("%fp{}", v->reg)};
  if (const auto* v = op.get<RegPair>()) return {fmt::format("%d{},%d{}", v->hi, v->lo), fmt::format("%d{}:%d{}", v->hi, v->lo)};
  if (const auto* v = op.get<MmuReg>()) {
    switch (v->code) {
      case 2: return {"%tt0"};
      case 3: return {"%tt1"};
      case 16: return {"%tc"};
      case 18: return {"%srp"};
      case 19: return {"%crp"};
      case 24: return {"%psr", "%mmusr"};
      default: return {};
    }
  }
  if (const auto* v = op.get<MmuFc>()) {
    switch ((v->fc >> 3) & 3u) {
      case 1: return {fmt::format("%d{}", v->fc & 7u)};
      case 2: return {fmt::format("#{}", v->fc & 7u)};
      default: return {(v->fc & 7u) == 0 ? "%sfc" : "%dfc"};
    }
  }
  if (const auto* v = op.get<CacheSpec>()) {
    constexpr std::string_view kCaches[] = {"nc", "dc", "ic", "bc"};
    return {std::string(kCaches[v->cache & 3u])};
  }
  if (const auto* v = op.get<Acc>()) return {fmt::format("%acc{}", v->n)};
  if (op.is<Macsr>()) return {"%macsr"};
  if (op.is<Mask>()) return {"%mask"};
  if (op.is<AccExt01>()) return {"%accext01"};
  if (op.is<AccExt23>()) return {"%accext23"};
  if (const auto* v = op.get<MacRegHalf>()) return {fmt::format("%{}{}{}", v->is_an ? 'a' : 'd', v->reg, v->upper ? 'u' : 'l')};
  // CtrlReg names differ by processor, RegList is compared as a set below,
  // RawWord holds packed fields.
  return {};
}

// objdump's register list ("%d0-%d3/%a0/%a6", "#0") as our MOVEM mask.
inline std::optional<std::uint16_t> parse_movem_list(std::string_view text) {
  if (text == "#0") return 0;
  auto reg = [](std::string_view t) -> int {
    if (t.size() != 3 || t[0] != '%' || (t[1] != 'd' && t[1] != 'a') || t[2] < '0' || t[2] > '7') return -1;
    return (t[1] == 'a' ? 8 : 0) + (t[2] - '0');
  };
  std::uint16_t mask = 0;
  while (!text.empty()) {
    const auto slash = text.find('/');
    const std::string_view part = text.substr(0, slash);
    const auto dash = part.find('-');
    const int lo = reg(part.substr(0, dash));
    const int hi = dash == std::string_view::npos ? lo : reg(part.substr(dash + 1));
    if (lo < 0 || hi < lo) return std::nullopt;
    for (int i = lo; i <= hi; ++i) mask = static_cast<std::uint16_t>(mask | (1u << i));
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return mask;
}

inline bool operand_matches(const Operand& op, const DecodedInstruction& r, const std::string& text) {
  if (const auto* v = op.get<RegList>()) {
    if (is_fline(r)) return true;  // FMOVEM lists: the encoded order depends on the mode
    const auto mask = parse_movem_list(text);
    return mask && *mask == v->mask;
  }
  // Control-register names differ by processor: any name is accepted; a code
  // objdump has no name for is printed as a number and must be ours.
  if (const auto* v = op.get<CtrlReg>()) {
    if (!text.empty() && text[0] == '%') return true;
    return text == fmt::format("{:#x}", v->code);
  }
  auto texts = operand_texts(op, r);
  // BKPT's vector and PTEST's level: objdump writes the bare number.
  if (const auto* v = op.get<Immediate>();
      v != nullptr && (r.mnemonic_class == MnemonicClass::Bkpt || r.mnemonic_class == MnemonicClass::PtestPflush))
    texts.push_back(fmt::format("{}", v->value));
  // The k-factor of FMOVE.P stays in the bytes: objdump's "{#k}"/"{%dN}" is dropped.
  if (is_fline(r) && !text.empty() && text.back() == '}') {
    const auto brace = text.rfind('{');
    if (brace != std::string::npos) return operand_matches(op, r, text.substr(0, brace));
  }
  if (texts.empty()) return true;
  for (const auto& t : texts)
    if (t == text) return true;
  return false;
}

// The memory form of a shift or rotate carries its count of 1 as an
// operand; objdump writes only the effective address.
inline bool is_implied_shift_count(const DecodedInstruction& r) {
  using C = MnemonicClass;
  switch (r.mnemonic_class) {
    case C::Lsl: case C::Lsr: case C::Asl: case C::Asr: case C::Rol: case C::Ror: case C::Roxl: case C::Roxr:
      return r.operands[0].is<Immediate>() && !r.operands[1].is<DataReg>();
    default:
      return false;
  }
}

// Our operands against objdump's operand text (already register-normalised).
inline bool operands_match(const DecodedInstruction& r, const std::string& theirs_text) {
  std::vector<std::string> theirs = split_operands(theirs_text);
  // A register pair is two of objdump's operands.
  std::vector<const Operand*> ours;
  for (const auto& op : r.operands)
    if (!op.empty() && !(&op == &r.operands[0] && is_implied_shift_count(r))) ours.push_back(&op);
  // Join objdump's operands back in pairs where ours has a RegPair.
  auto matches_at = [&](const Operand& op, std::size_t& j) {
    // The 32-bit forms of MULx.L/DIVx.L: objdump writes the register twice.
    if (r.mnemonic_class == MnemonicClass::MulDivL && &op == ours.back() && op.is<DataReg>() &&
        j + 2 == theirs.size() &&
        theirs[j] == theirs[j + 1] && operand_matches(op, r, theirs[j])) {
      j += 2;
      return true;
    }
    if (op.is<RegPair>()) {
      if (j + 1 < theirs.size() && operand_matches(op, r, theirs[j] + "," + theirs[j + 1])) {
        j += 2;
        return true;
      }
      if (j < theirs.size() && operand_matches(op, r, theirs[j])) {
        ++j;
        return true;
      }
      return false;
    }
    if (j < theirs.size() && operand_matches(op, r, theirs[j])) {
      ++j;
      return true;
    }
    return false;
  };
  if (keeps_fields_in_bytes(r)) {
    std::size_t j = 0;
    for (const Operand* op : ours) {
      if (!op->is<RegPair>() && !op->is<RegList>() && !op->is<CtrlReg>() && operand_texts(*op, r).empty()) continue;
      bool found = false;
      while (j < theirs.size()) {
        std::size_t k = j;
        if (matches_at(*op, k)) {
          j = k;
          found = true;
          break;
        }
        ++j;
      }
      if (!found) return false;
    }
    return true;
  }
  std::size_t j = 0;
  for (const Operand* op : ours)
    if (!matches_at(*op, j)) return false;
  return j == theirs.size();
}

// The canonical form, for messages.
struct Canonical {
  bool valid = false;
  unsigned length = 0;
  std::string mnemonic;
  std::string operands;
};

inline std::string format(const Canonical& c) {
  return fmt::format("{{valid {}, length {}, {} {}}}", c.valid, c.length, c.mnemonic, c.operands);
}

inline Canonical canonical_ours(const DecodedInstruction& r) {
  Canonical c{ours_valid(r), r.length, ours_stem(r), {}};
  if (const char l = size_letter(r); l != 0) c.mnemonic += fmt::format(".{}", l);
  std::string ops;
  for (const auto& op : r.operands) {
    if (op.empty()) continue;
    if (!ops.empty()) ops += ",";
    const auto texts = operand_texts(op, r);
    ops += texts.empty() ? debug_string(op) : texts.front();
  }
  c.operands = ops;
  return c;
}

inline Canonical canonical_theirs(const OracleLine& o) {
  return {theirs_valid(o), o.length, o.mnemonic, normalise_registers(o.operands)};
}

// ---------------------------------------------------------------------------
// Comparison and categories of disagreement

struct Case {
  const Target& target;
  std::span<const std::uint8_t> bytes;  // from the instruction's first byte
  const DecodedInstruction& ours;
  const OracleLine& theirs;
  bool ours_valid = false;
  bool theirs_valid = false;
  bool same_length = false;
  bool same_name = false;
  bool same_size = false;
  bool same_operands = false;
  std::string theirs_operands;  // register-normalised

  std::uint16_t word(std::size_t i) const {
    return 2 * i + 1 < bytes.size() ? static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]) : 0;
  }
  bool agree() const {
    if (ours_valid != theirs_valid) return false;
    if (!ours_valid) return true;
    return same_length && same_name && same_size && same_operands;
  }
};

inline Case make_case(const Target& t, std::span<const std::uint8_t> bytes, const DecodedInstruction& r,
                      const OracleLine& o) {
  Case c{t, bytes, r, o, false, false, false, false, false, false, {}};
  c.ours_valid = ours_valid(r);
  c.theirs_valid = theirs_valid(o);
  c.theirs_operands = normalise_registers(o.operands);
  if (c.ours_valid && c.theirs_valid) {
    c.same_length = r.length == o.length;
    const auto m = match_mnemonic(r, o.mnemonic);
    c.same_name = m.same_name;
    c.same_size = m.same_size;
    c.same_operands = operands_match(r, c.theirs_operands);
  }
  return c;
}

struct Category {
  std::string_view name;
  std::function<bool(const Case&)> applies;
};

const std::vector<Category>& categories();

struct Verdict {
  bool agree = false;
  int category = -1;  // index in categories(), or -1 for an unexplained difference
};

inline Verdict judge(const Case& c) {
  if (c.agree()) return {true, -1};
  const auto& cats = categories();
  for (std::size_t i = 0; i < cats.size(); ++i)
    if (cats[i].applies(c)) return {false, static_cast<int>(i)};
  return {false, -1};
}

inline std::string describe(const Case& c) {
  std::string hex;
  for (std::size_t i = 0; i < std::min<std::size_t>(c.bytes.size(), std::max<std::size_t>(c.ours.length, c.theirs.length));
       ++i)
    hex += fmt::format("{:02X}", c.bytes[i]);
  return fmt::format("bytes {} at {:#x} on {} (FpuKind {}): ours {} vs objdump {} [{} {}]", hex, c.ours.address,
                     c.target.name, static_cast<int>(c.target.fpu), format(canonical_ours(c.ours)),
                     format(canonical_theirs(c.theirs)), c.theirs.mnemonic, c.theirs.operands);
}

}  // namespace vq::m68k::testing::diff
