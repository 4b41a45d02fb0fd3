// Sorting opcode words into instruction families. The rules are integer tests
// on the word's fields; the model changes the reading only where a later
// processor reused an encoding (MOVEC, EXTB, LINK.L, MOVE16, the ColdFire
// A-line MAC unit and so on).
#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "decode/classify_rules.hpp"
#include "vq/m68k/cpu.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;

constexpr bool not_68000(CpuModel m) { return m != CpuModel::M68000; }
// ColdFire is not part of the 68020 line.
constexpr bool up_020(CpuModel m) { return m >= CpuModel::M68020 && m <= CpuModel::M68060; }
constexpr bool up_040(CpuModel m) { return m == CpuModel::M68040 || m == CpuModel::M68060; }
constexpr bool coldfire(CpuModel m) { return m == CpuModel::ColdFire; }

// Mode 7 with register 2 to 7 (PC-relative and immediate) cannot be written.
constexpr bool ea_alterable(unsigned ea) { return ea < 58; }
// Mode 7 with register 5 to 7 does not exist.
constexpr bool ea_valid(unsigned ea) { return ea < 61; }

struct Fields {
  unsigned w, s, m, r, ea, hi;
  bool bit8;
};

constexpr Fields fields_of(std::uint16_t word) {
  return {word, (word >> 6) & 3u, (word >> 3) & 7u, word & 7u, word & 63u, (word >> 8) & 15u,
          ((word >> 8) & 1u) != 0};
}

C line0(const Fields& f, CpuModel model) {
  if (!f.bit8) {
    if (f.hi == 0xE && not_68000(model)) {
      if (f.s != 3 || !up_020(model)) return C::Moves;
      if (f.w == 0x0EFC) return C::Cas2;
      if (f.m >= 2 && ea_alterable(f.ea)) return C::Cas;
      return C::Illegal;
    }
    if (f.m == 0 && f.s == 3 && coldfire(model)) {
      if (f.hi == 0x0) return C::Bitrev;
      if (f.hi == 0x4) return C::Ff1;
      if (f.hi == 0x2) return C::Byterev;
    }
    if (f.s == 3 && up_020(model)) {
      if (f.hi == 0x0 || f.hi == 0x2 || f.hi == 0x4) return C::Chk2Cmp2;
      if (f.w == 0x0CFC) return C::Cas2;
      if (f.hi == 0xA || f.hi == 0xC) return f.m >= 2 && ea_alterable(f.ea) ? C::Cas : C::Illegal;
    }
    switch (f.hi) {
      case 0x0:
      case 0x2:
      case 0xA: {
        // ORI/ANDI/EORI to CCR (byte) and SR (word) use the immediate mode.
        const bool ok = f.s != 3 && (f.m == 0 || (f.m != 1 && (ea_alterable(f.ea) ||
                                                                (f.ea == 0x3C && f.s <= 1))));
        if (!ok) return C::Illegal;
        return f.hi == 0x0 ? C::Ori : f.hi == 0x2 ? C::Andi : C::Eori;
      }
      case 0x4:
      case 0x6: {
        const bool ok = f.s != 3 && (f.m == 0 || (f.m != 1 && ea_alterable(f.ea)));
        if (!ok) return C::Illegal;
        return f.hi == 0x4 ? C::Subi : C::Addi;
      }
      case 0x8:
        if (f.s == 0) return (f.m == 1 || f.ea >= 60) ? C::Illegal : C::Btst;
        if (f.m == 0 || (f.m != 1 && ea_alterable(f.ea)))
          return f.s == 1 ? C::Bchg : f.s == 2 ? C::Bclr : C::Bset;
        return C::Illegal;
      case 0xC: {
        const bool ok =
            f.s != 3 && (f.m == 0 ||
                         (f.m != 1 && (ea_alterable(f.ea) || (up_020(model) && (f.ea == 58 || f.ea == 59)))) ||
                         (f.m == 1 && up_020(model)));
        return ok ? C::Cmpi : C::Illegal;
      }
      default:
        return C::Illegal;
    }
  }
  if (f.m == 1) return model == CpuModel::M68060 ? C::Illegal : C::Movep;
  if (f.s == 0) return ea_valid(f.ea) ? C::Btst : C::Illegal;
  if (f.m == 0 || ea_alterable(f.ea)) return f.s == 1 ? C::Bchg : f.s == 2 ? C::Bclr : C::Bset;
  return C::Illegal;
}

C line_move(const Fields& f, unsigned line) {
  const unsigned dmode = (f.w >> 6) & 7u;
  const unsigned dreg = (f.w >> 9) & 7u;
  if (dmode == 7 && dreg >= 2) return C::Illegal;
  if (line == 1 && dmode == 1) return C::Illegal;
  if (!ea_valid(f.ea)) return C::Illegal;
  return dmode == 1 ? C::Movea : C::Move;
}

C line4(const Fields& f, CpuModel model) {
  const unsigned w = f.w;
  if (coldfire(model)) {
    if (w == 0x40E7) return C::Stldsr;
    if (w == 0x4AC8) return C::Halt;
    if (w == 0x4ACC) return C::Pulse;
    if (w >= 0x4C80 && w <= 0x4C87) return C::Sats;
  }
  switch (f.hi) {
    case 0x0: return f.s == 3 ? C::MoveSrFrom : C::Negx;
    case 0x2:
      if (f.s == 3) return not_68000(model) ? C::MoveCcrFrom : C::Illegal;
      return C::Clr;
    case 0x4: return f.s == 3 ? C::MoveCcr : C::Neg;
    case 0x6: return f.s == 3 ? C::MoveSr : C::Not;
    case 0x8:
      if (f.s >= 2) return f.m == 0 ? C::Ext : C::Movem;
      if (f.s == 1) {
        if (f.m == 0) return C::Swap;
        if (w >= 0x4848 && w <= 0x484F && not_68000(model)) return C::Bkpt;
        return C::Pea;
      }
      return (f.m == 1 && up_020(model)) ? C::Link : C::Nbcd;
    case 0xA: {
      if (w == 0x4AFC) return C::Illegal;
      if (f.s == 3) return C::Tas;
      const bool early = model == CpuModel::M68000 || model == CpuModel::M68010;
      const bool ok = early ? (f.m != 1 && !(f.m == 7 && f.r >= 2)) : ea_valid(f.ea);
      return ok ? C::Tst : C::Illegal;
    }
    case 0xC: {
      if ((w & 0x80) != 0) return C::Movem;
      const bool early = model == CpuModel::M68000 || model == CpuModel::M68010;
      if (early || f.m == 1 || !ea_valid(f.ea)) return C::Illegal;
      return C::MulDivL;
    }
    case 0xE:
      if (w >= 0x4E40 && w <= 0x4E4F) return C::Trap;
      if (w >= 0x4E50 && w <= 0x4E57) return C::Link;
      if (w >= 0x4E58 && w <= 0x4E5F) return C::Unlk;
      if (w >= 0x4E60 && w <= 0x4E6F) return C::MoveUsp;
      switch (w) {
        case 0x4E70: return C::Reset;
        case 0x4E71: return C::Nop;
        case 0x4E72: return C::Stop;
        case 0x4E73: return C::Rte;
        case 0x4E74: return not_68000(model) ? C::Rtd : C::Illegal;
        case 0x4E75: return C::Rts;
        case 0x4E76: return C::Trapv;
        case 0x4E77: return C::Rtr;
        case 0x4E7A:
        case 0x4E7B: return not_68000(model) ? C::Movec : C::Illegal;
        default: break;
      }
      if (w >= 0x4E80 && w <= 0x4EBF) return C::Jsr;
      if (w >= 0x4EC0) return C::Jmp;
      return C::Illegal;
    default:
      break;
  }
  // Odd values of bits 11-8: EXTB, LEA, CHK.
  if (w >= 0x49C0 && w <= 0x49C7 && (up_020(model) || coldfire(model))) return C::Ext;
  if (f.s == 3) return C::Lea;
  if (f.s == 2) return C::Chk;
  return C::Illegal;
}

C line5(const Fields& f, CpuModel model) {
  if (coldfire(model) && f.w >= 0x51FA && f.w <= 0x51FC) return C::Tpf;
  if (f.s != 3) return f.bit8 ? C::Subq : C::Addq;
  if (f.m == 1) return C::Dbcc;
  if (f.m == 7 && f.r >= 2 && f.r <= 4 && up_020(model)) return C::Trapcc;
  return C::Scc;
}

C line10(const Fields& f, CpuModel model) {
  if (!coldfire(model)) return C::ALine;
  const unsigned w = f.w;
  if ((w & 0xF1C0) == 0xA140 && (f.m != 7 || f.r <= 1)) return C::Mov3q;
  const unsigned acc = w & 0xF9F8;
  if (acc == 0xA100 || acc == 0xA180) return C::MoveAcc;
  if (acc == 0xA1C0) return C::Movclr;
  switch (w & 0xFF78) {
    case 0xA900: return C::MoveMacsr;
    case 0xAB00: return C::MoveAcc;
    case 0xAD00: return C::MoveMask;
    case 0xAF00: return C::MoveAcc;
    default: break;
  }
  if ((w & 0xF100) == 0xA000 && ((w >> 4) & 3u) != 3) return C::Mac;
  return C::Illegal;
}

C line14(const Fields& f, CpuModel model) {
  if (up_020(model) && (f.w & 0x0800) != 0 && f.s == 3) {
    constexpr std::array<C, 8> kBitField = {C::Bftst, C::Bfextu, C::Bfchg, C::Bfexts,
                                            C::Bfclr, C::Bfffo, C::Bfset, C::Bfins};
    return kBitField[(f.w >> 8) & 7u];
  }
  const unsigned kind = f.s == 3 ? (f.w >> 9) & 3u : (f.w >> 3) & 3u;
  constexpr std::array<C, 4> kLeft = {C::Asl, C::Lsl, C::Roxl, C::Rol};
  constexpr std::array<C, 4> kRight = {C::Asr, C::Lsr, C::Roxr, C::Ror};
  return f.bit8 ? kLeft[kind] : kRight[kind];
}

C line15(const Fields& f, CpuModel model) {
  const unsigned w = f.w;
  if (coldfire(model)) {
    if (w >= 0xF428 && w <= 0xF42F) return C::Intouch;
    if (w >= 0xFBC0) return C::Wdebug;
    if (w >= 0xFB00 && w <= 0xFBBF) return C::Wddata;
  }
  if (up_040(model)) {
    const unsigned sub = (w >> 3) & 31u;
    if (f.hi == 6 && sub <= 4) return C::Move16;
    if (f.hi == 4) return C::CacheOp;
    if (f.hi == 5) {
      if (sub == 0 || sub == 2) return C::MmuBuiltin;
      if (sub == 1 || sub == 3) return C::PtestPflush;
      if ((sub == 9 || sub == 13) && model == CpuModel::M68040) return C::PtestPflush;
      if ((sub == 17 || sub == 25) && model == CpuModel::M68060) return C::MmuLpa;
    }
  }
  if (model == CpuModel::M68030 && w <= 0xF03F && w >= 0xF000) return C::Pmove;
  return C::FLine;
}

// A model is answered by the rules themselves until it has been asked about
// as many words as a table holds: a run that decodes a few words for a second
// model (the decoding front does, for forms later processors add) then never
// pays for that model's table, and a model in real use pays at most twice.
std::array<std::atomic<std::uint32_t>, kCpuModelCount> g_asked{};

const detail::ClassTable& build_class_table(std::size_t m) {
  static std::mutex build;
  static std::array<std::unique_ptr<detail::ClassTable>, kCpuModelCount> tables;
  const std::lock_guard lock(build);
  if (!tables[m]) {
    auto t = std::make_unique<detail::ClassTable>();
    for (unsigned w = 0; w <= 0xFFFF; ++w)
      (*t)[w] = classify_by_rules(static_cast<std::uint16_t>(w), static_cast<CpuModel>(m));
    tables[m] = std::move(t);
    detail::g_class_tables[m].store(tables[m].get(), std::memory_order_release);
  }
  return *tables[m];
}

}  // namespace

namespace detail {

std::array<std::atomic<const ClassTable*>, kCpuModelCount> g_class_tables{};

MnemonicClass classify_before_table(std::uint16_t word, CpuModel model) {
  const auto m = static_cast<std::size_t>(model);
  if (m >= static_cast<std::size_t>(kCpuModelCount)) return C::Illegal;
  if (const ClassTable* t = g_class_tables[m].load(std::memory_order_acquire)) return (*t)[word];
  if (g_asked[m].fetch_add(1, std::memory_order_relaxed) < std::tuple_size_v<ClassTable>) {
    return classify_by_rules(word, model);
  }
  return build_class_table(m)[word];
}

}  // namespace detail

MnemonicClass classify_opcode(std::uint16_t word, CpuModel model) {
  return detail::classify_fast(word, model);
}

MnemonicClass classify_by_rules(std::uint16_t word, CpuModel model) {
  const Fields f = fields_of(word);
  switch (word >> 12) {
    case 0x0: return line0(f, model);
    case 0x1:
    case 0x2:
    case 0x3: return line_move(f, word >> 12);
    case 0x4: return line4(f, model);
    case 0x5: return line5(f, model);
    case 0x6: return f.hi == 0 ? C::Bra : f.hi == 1 ? C::Bsr : C::Bcc;
    case 0x7:
      if (!f.bit8) return C::Moveq;
      if (coldfire(model)) return (word & 0x80) != 0 ? C::Mvz : C::Mvs;
      return C::Illegal;
    case 0x8:
      if (up_020(model)) {
        if ((word & 0xF1F0) == 0x8140) return C::Pack;
        if ((word & 0xF1F0) == 0x8180) return C::Unpk;
      }
      if (((word >> 6) & 7u) == 3) return C::Divu;
      if (((word >> 6) & 7u) == 7) return C::Divs;
      if ((word & 0x01F0) == 0x0100) return C::Sbcd;
      return C::Or;
    case 0x9:
    case 0xD: {
      const bool add = (word >> 12) == 0xD;
      if (f.s == 3) return add ? C::Adda : C::Suba;
      if (f.bit8 && (word & 0x30) == 0) return add ? C::Addx : C::Subx;
      return add ? C::Add : C::Sub;
    }
    case 0xA: return line10(f, model);
    case 0xB:
      if (f.s == 3) return C::Cmpa;
      if (!f.bit8) return C::Cmp;
      return f.m == 1 ? C::Cmpm : C::Eor;
    case 0xC: {
      const unsigned opmode = (word >> 6) & 7u;
      if (opmode == 3) return C::Mulu;
      if (opmode == 7) return C::Muls;
      const unsigned mid = (word >> 3) & 31u;
      if (f.bit8 && (mid == 0x08 || mid == 0x09 || mid == 0x11)) return C::Exg;
      if (f.bit8 && mid <= 1) return C::Abcd;
      return C::And;
    }
    case 0xE: return line14(f, model);
    default: return line15(f, model);
  }
}

CpuSet cpu_set_of(MnemonicClass cls) {
  const auto i = static_cast<std::size_t>(cls);
  return CpuSet{i < detail::kClassCpuSets.size() ? detail::kClassCpuSets[i] : std::uint16_t{0}};
}

bool class_allowed_on(MnemonicClass cls, CpuModel model) {
  return detail::allowed_on(cls, model);
}

}  // namespace vq::m68k
