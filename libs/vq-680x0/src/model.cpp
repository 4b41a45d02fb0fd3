#include "vq/m68k/model.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_set>

namespace vq::m68k {

SymbolName::SymbolName(std::string_view text) {
  if (text.empty()) return;
  // Node-based, so a stored text never moves; shared by every thread.
  static std::mutex mutex;
  static std::unordered_set<std::string> pool;
  const std::lock_guard lock(mutex);
  text_ = *pool.emplace(text).first;
}

std::ostream& operator<<(std::ostream& os, const SymbolName& name) { return os << name.view(); }

namespace {

constexpr std::array<std::string_view, kMnemonicClassCount> kClassNames = {
    "Move", "Movea", "Moveq", "Movem", "Movep", "Lea", "Pea", "Swap", "Exg", "Ext",
    "Link", "Unlk", "MoveUsp", "Add", "Adda", "Addi", "Addq", "Addx", "Sub", "Suba",
    "Subi", "Subq", "Subx", "And", "Andi", "Or", "Ori", "Eor", "Eori", "Not",
    "Neg", "Negx", "Clr", "Mulu", "Muls", "Divu", "Divs", "Cmp", "Cmpa", "Cmpi",
    "Cmpm", "Tst", "Lsl", "Lsr", "Asl", "Asr", "Rol", "Ror", "Roxl", "Roxr",
    "Btst", "Bset", "Bclr", "Bchg", "Bra", "Bsr", "Bcc", "Dbcc", "Scc", "Jmp",
    "Jsr", "Rts", "Rtr", "Rte", "Abcd", "Sbcd", "Nbcd", "Chk", "Tas", "Trapv",
    "Trap", "Nop", "Stop", "Reset", "Illegal", "MoveSrFrom", "MoveCcrFrom", "MoveCcr", "MoveSr", "Moves",
    "Bkpt", "Rtd", "Movec", "Bfextu", "Bfexts", "Bfchg", "Bfclr", "Bfins", "Bfset", "Bftst",
    "Bfffo", "Chk2Cmp2", "MulDivL", "Trapcc", "Cas", "Cas2", "Pack", "Unpk", "Callm", "Rtm",
    "Pmove", "PtestPflush", "MmuBuiltin", "MmuLpa", "CacheOp", "Move16", "Mvs", "Mvz", "Mov3q", "Byterev",
    "Bitrev", "Ff1", "Sats", "Intouch", "Stldsr", "Tpf", "Wdebug", "Wddata", "Halt", "Pulse",
    "Mac", "Msac", "Maac", "MoveAcc", "MoveMacsr", "MoveMask", "Movclr", "ALine", "FLine",
};

constexpr std::array<std::string_view, CpuSet::kBitCount> kCpuBitNames = {
    "68000", "68010", "68020", "68030", "68040", "68060", "CF_A", "CF_A+", "CF_B", "CF_C",
};

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

std::string optional_text(const std::optional<std::int32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// One overload per variant; together they give the diagnostic form.
struct DebugText {
  std::string operator()(const DataReg& v) const { return fmt::format("DataReg({})", v.reg); }
  std::string operator()(const RegPair& v) const {
    return fmt::format("RegPair {{ hi: {}, lo: {} }}", v.hi, v.lo);
  }
  std::string operator()(const AddrReg& v) const { return fmt::format("AddrReg({})", v.reg); }
  std::string operator()(const AddrInd& v) const { return fmt::format("AddrInd({})", v.reg); }
  std::string operator()(const AddrPostInc& v) const { return fmt::format("AddrPostInc({})", v.reg); }
  std::string operator()(const AddrPreDec& v) const { return fmt::format("AddrPreDec({})", v.reg); }
  std::string operator()(const AddrDisp& v) const {
    return fmt::format("AddrDisp {{ an: {}, disp: {} }}", v.an, v.disp);
  }
  std::string operator()(const AddrIdx& v) const {
    return fmt::format("AddrIdx {{ an: {}, idx: {}, disp: {}, outer: {}, indirect: {} }}", v.an,
                       debug_string(v.idx), v.disp, optional_text(v.outer), bool_text(v.indirect));
  }
  std::string operator()(const AbsShort& v) const { return fmt::format("AbsShort({})", v.addr); }
  std::string operator()(const AbsLong& v) const { return fmt::format("AbsLong({})", v.addr); }
  std::string operator()(const Sym& v) const {
    return fmt::format("Sym {{ name: {}, disp: {} }}", quoted(std::string(v.name.view())), v.disp);
  }
  std::string operator()(const SymPc& v) const {
    return fmt::format("SymPc {{ name: {}, disp: {} }}", quoted(std::string(v.name.view())), v.disp);
  }
  std::string operator()(const SymBase& v) const {
    return fmt::format("SymBase {{ name: {}, disp: {}, an: {} }}", quoted(std::string(v.name.view())), v.disp, v.an);
  }
  std::string operator()(const PcDisp& v) const { return fmt::format("PcDisp({})", v.addr); }
  std::string operator()(const PcIdx& v) const {
    return fmt::format("PcIdx {{ addr: {}, idx: {} }}", v.addr, debug_string(v.idx));
  }
  std::string operator()(const PcIdxEnc& v) const {
    return fmt::format("PcIdxEnc {{ disp: {}, idx: {} }}", v.disp, debug_string(v.idx));
  }
  std::string operator()(const BranchTarget& v) const { return fmt::format("BranchTarget({})", v.addr); }
  std::string operator()(const Immediate& v) const { return fmt::format("Immediate({})", v.value); }
  std::string operator()(const Sr&) const { return "Sr"; }
  std::string operator()(const Ccr&) const { return "Ccr"; }
  std::string operator()(const Usp&) const { return "Usp"; }
  std::string operator()(const RegList& v) const { return fmt::format("RegList({})", v.mask); }
  std::string operator()(const FpReg& v) const { return fmt::format("FpReg({})", v.reg); }
  std::string operator()(const CtrlReg& v) const { return fmt::format("CtrlReg({})", v.code); }
  std::string operator()(const MmuReg& v) const { return fmt::format("MmuReg({})", v.code); }
  std::string operator()(const MmuFc& v) const { return fmt::format("MmuFc({})", v.fc); }
  std::string operator()(const CacheSpec& v) const { return fmt::format("CacheSpec({})", v.cache); }
  std::string operator()(const RawWord& v) const { return fmt::format("RawWord({})", v.word); }
  std::string operator()(const Acc& v) const { return fmt::format("Acc({})", v.n); }
  std::string operator()(const Macsr&) const { return "Macsr"; }
  std::string operator()(const Mask&) const { return "Mask"; }
  std::string operator()(const AccExt01&) const { return "AccExt01"; }
  std::string operator()(const AccExt23&) const { return "AccExt23"; }
  std::string operator()(const MacRegHalf& v) const {
    return fmt::format("MacRegHalf {{ reg: {}, is_an: {}, upper: {} }}", v.reg, bool_text(v.is_an),
                       bool_text(v.upper));
  }
  std::string operator()(const NoOperand&) const { return "Empty"; }

  static std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
    return out;
  }
};

}  // namespace

std::string_view class_name(MnemonicClass cls) {
  const auto i = static_cast<std::size_t>(cls);
  return i < kClassNames.size() ? kClassNames[i] : std::string_view("?");
}

std::string debug_string(CpuSet set) {
  std::string out = "CpuSet{";
  bool first = true;
  for (unsigned bit = 0; bit < CpuSet::kBitCount; ++bit) {
    if (!set.has(bit)) continue;
    if (!first) out += '|';
    out += kCpuBitNames[bit];
    first = false;
  }
  out += '}';
  return out;
}

std::string debug_string(RegSet set) {
  std::string out = "RegSet({";
  bool first = true;
  auto add = [&](std::string_view name, unsigned n, bool numbered) {
    if (!first) out += ',';
    out += name;
    if (numbered) out += static_cast<char>('0' + n);
    first = false;
  };
  for (unsigned n = 0; n < 8; ++n)
    if (set.contains(RegSet::d(n))) add("d", n, true);
  for (unsigned n = 0; n < 8; ++n)
    if (set.contains(RegSet::a(n))) add("a", n, true);
  if (set.contains(RegSet::ccr())) add("ccr", 0, false);
  out += "})";
  return out;
}

std::string debug_string(const IndexReg& idx) {
  // Kind and size are written by name: operand summaries and the STOS
  // routine fingerprints show (and hash) this text.
  return fmt::format("IndexReg {{ kind: {}, reg: {}, size: {}, scale: {}, suppressed: {} }}",
                     idx.kind == 0 ? "Data" : "Addr", idx.reg, idx.size == 0 ? "Word" : "Long",
                     idx.scale, bool_text(idx.suppressed));
}

std::string debug_string(const Operand& op) { return std::visit(DebugText{}, op.value()); }

void PrintTo(const Operand& op, std::ostream* os) { *os << debug_string(op); }

}  // namespace vq::m68k
