#include "decode/mmu.hpp"

#include <array>
#include <string_view>

#include "decode/ea.hpp"
#include "decode/form_table.hpp"

namespace vq::m68k::detail {
namespace {

using C = MnemonicClass;

constexpr std::uint8_t u8(unsigned v) { return static_cast<std::uint8_t>(v); }

// 68030 MMU register codes (X bits 14-10).
constexpr unsigned kTt0 = 2;
constexpr unsigned kTt1 = 3;
constexpr unsigned kTc = 16;
constexpr unsigned kSrp = 18;
constexpr unsigned kCrp = 19;
constexpr unsigned kMmusr = 24;

// The texts of the 68030's forms, by opcode and command word.
constexpr std::string_view kPflusha = row_text(C::PtestPflush, 0xF000, 0x2400);
constexpr std::string_view kPflush = row_text(C::PtestPflush, 0xF000, 0x3000);
constexpr std::string_view kPloadw = row_text(C::Pmove, 0xF000, 0x2000);
constexpr std::string_view kPloadr = row_text(C::Pmove, 0xF000, 0x2200);
constexpr std::string_view kPtestw = row_text(C::PtestPflush, 0xF000, 0x8000);
constexpr std::string_view kPtestr = row_text(C::PtestPflush, 0xF000, 0x8200);
constexpr std::string_view kPmove = row_text(C::Pmove, 0xF000, 0x4000);
constexpr std::string_view kPmovefd = row_text(C::Pmove, 0xF000, 0x4100);

// Every 68030 refusal happens after the command word was read.
constexpr std::size_t kRefusedLength = 4;

// The 68030 MMU instructions take only memory addresses that need no
// register update: (An), d16(An), d8(An,Xn) and the absolute forms.
bool mmu_ea_allowed(unsigned ea) {
  const unsigned mode = (ea >> 3) & 7u;
  const unsigned reg = ea & 7u;
  return mode == 2 || mode == 5 || mode == 6 || (mode == 7 && reg <= 1);
}

// The function-code field of PLOAD, PFLUSH and PTEST: a data register (01),
// an immediate (10), or SFC/DFC (00 with value 0 or 1). 11 is reserved.
bool function_code_allowed(std::uint16_t x) {
  switch ((x >> 3) & 3u) {
    case 1:
    case 2: return true;
    case 0: return (x & 7u) <= 1;
    default: return false;
  }
}

void decode_68030(const DecodeRequest& req, DecodedInstruction& rec) {
  ExtReader in = req.reader();
  const std::uint16_t x = in.word();
  const unsigned ea = req.opcode & 63u;
  const unsigned group = (x >> 13) & 7u;
  const unsigned mode_bits = (x >> 8) & 31u;  // bits 12-8
  const Operand fc = MmuFc{u8(x & 31u)};

  auto& o = rec.operands;
  auto memory_ea = [&] { return decode_ea_bits(in, ea, 4, req.model); };
  auto finish = [&](std::string_view mnemonic, C cls) {
    finish_record(rec, req, in, mnemonic, cls, InstructionSize::none());
  };
  auto refuse = [&] { set_data_word(rec, req, kRefusedLength); };

  switch (group) {
    case 1: {  // PLOAD, PFLUSH, PFLUSHA
      if (mode_bits == 0x04) {
        if ((x & 0xFFu) != 0 || ea != 0) return refuse();
        return finish(kPflusha, C::PtestPflush);
      }
      if (!function_code_allowed(x)) return refuse();
      const Operand mask = Immediate{(x >> 5) & 7u};
      if (mode_bits == 0x00 || mode_bits == 0x02) {
        if ((x & 0xE0u) != 0 || !mmu_ea_allowed(ea)) return refuse();
        o[0] = fc;
        o[1] = memory_ea();
        return finish((x & 0x0200) != 0 ? kPloadr : kPloadw, C::Pmove);
      }
      if (mode_bits == 0x10) {
        if (ea != 0) return refuse();
        o[0] = fc;
        o[1] = mask;
        return finish(kPflush, C::PtestPflush);
      }
      if (mode_bits == 0x18) {
        if (!mmu_ea_allowed(ea)) return refuse();
        o[0] = fc;
        o[1] = mask;
        o[2] = memory_ea();
        return finish(kPflush, C::PtestPflush);
      }
      return refuse();
    }
    case 4: {  // PTEST
      const unsigned level = (x >> 10) & 7u;
      const bool with_an = (x & 0x0100) != 0;
      if (!function_code_allowed(x) || !mmu_ea_allowed(ea)) return refuse();
      // The address register receives a descriptor address, which only a
      // table search (a non-zero level) produces.
      if (with_an ? level == 0 : (x & 0xE0u) != 0) return refuse();
      o[0] = fc;
      o[1] = memory_ea();
      o[2] = Immediate{level};
      if (with_an) o[3] = AddrReg{u8((x >> 5) & 7u)};
      return finish((x & 0x0200) != 0 ? kPtestr : kPtestw, C::PtestPflush);
    }
    case 0:
    case 2:
    case 3: {  // PMOVE
      const unsigned reg = (x >> 10) & 31u;
      const bool to_memory = (x & 0x0200) != 0;
      const bool flush_disable = (x & 0x0100) != 0;
      std::string_view mnemonic = kPmove;
      if (reg == kMmusr) {
        // Bits 7-0 have no field to show them in, so accepting them would
        // list an instruction that assembles to other bytes.
        if (flush_disable || (x & 0xFFu) != 0) return refuse();
      } else {
        const bool known = reg == kTt0 || reg == kTt1 || reg == kTc || reg == kSrp || reg == kCrp;
        if (!known || (x & 0xFFu) != 0) return refuse();
        // Flush disable only means something when the MMU register is loaded.
        if (flush_disable && to_memory) return refuse();
        if (flush_disable) mnemonic = kPmovefd;
      }
      if (!mmu_ea_allowed(ea)) return refuse();
      const Operand mmu_reg = MmuReg{u8(reg)};
      if (to_memory) {
        o[0] = mmu_reg;
        o[1] = memory_ea();
      } else {
        o[0] = memory_ea();
        o[1] = mmu_reg;
      }
      return finish(mnemonic, C::Pmove);
    }
    default: return refuse();
  }
}

// The rows of the $F4xx and $F5xx pages name the operation; those whose
// only operand is (An) carry it.
const InstructionForm* page_form(const DecodeRequest& req) {
  const std::size_t i = first_row(req.opcode, req.model);
  return i < rows::kRowCount ? &rows::kRows[i] : nullptr;
}

void decode_mmu_040(const DecodeRequest& req, DecodedInstruction& rec) {
  const InstructionForm* f = page_form(req);
  if (f == nullptr || f->mnemonic.empty()) return set_data_word(rec, req);
  const ExtReader in = req.reader();
  if (f->operands[0] == OperandShape::AnInd0) rec.operands[0] = AddrInd{u8(req.opcode & 7u)};
  finish_record(rec, req, in, f->mnemonic, req.cls, InstructionSize::none());
}

void decode_cache(const DecodeRequest& req, DecodedInstruction& rec) {
  // Scope 0 has no row text.
  const InstructionForm* f = page_form(req);
  if (f == nullptr || f->mnemonic.empty()) return set_data_word(rec, req);
  const ExtReader in = req.reader();
  rec.operands[0] = CacheSpec{u8((req.opcode >> 6) & 3u)};
  if (f->operands[1] == OperandShape::AnInd0) rec.operands[1] = AddrInd{u8(req.opcode & 7u)};
  finish_record(rec, req, in, f->mnemonic, C::CacheOp, InstructionSize::none());
}

void decode_move16(const DecodeRequest& req, DecodedInstruction& rec) {
  ExtReader in = req.reader();
  auto& o = rec.operands;
  const auto an = u8(req.opcode & 7u);
  // Only bits 14-12 of the (Ax)+,(Ay)+ form's second word name a register.
  // The processors want bit 15 set, but a word without it is still read as
  // the instruction, so whoever prints it must keep the word as it stands.
  switch ((req.opcode >> 3) & 7u) {
    case 4: o[0] = AddrPostInc{an}; o[1] = AddrPostInc{u8((in.word() >> 12) & 7u)}; break;
    case 0: o[0] = AddrPostInc{an}; o[1] = AbsLong{in.longword()}; break;
    case 1: o[0] = AbsLong{in.longword()}; o[1] = AddrPostInc{an}; break;
    case 2: o[0] = AddrInd{an}; o[1] = AbsLong{in.longword()}; break;
    case 3: o[0] = AbsLong{in.longword()}; o[1] = AddrInd{an}; break;
    default: return set_data_word(rec, req);
  }
  finish_record(rec, req, in, class_mnemonic(C::Move16), C::Move16, InstructionSize::none());
}

}  // namespace

DecodedInstruction decode_mmu(const DecodeRequest& req) {
  // One record, filled in place and returned by name.
  DecodedInstruction rec;
  switch (req.cls) {
    case C::Pmove: decode_68030(req, rec); break;
    // The 68030's PTEST and PFLUSH arrive as Pmove (the command word tells
    // them apart), so PtestPflush here is always the $F5xx page.
    case C::PtestPflush:
    case C::MmuBuiltin:
    case C::MmuLpa: decode_mmu_040(req, rec); break;
    case C::CacheOp: decode_cache(req, rec); break;
    case C::Move16: decode_move16(req, rec); break;
    default: set_data_word(rec, req); break;
  }
  return rec;
}

}  // namespace vq::m68k::detail
