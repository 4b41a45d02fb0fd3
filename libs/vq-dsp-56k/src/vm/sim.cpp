/*
 * Gives masked access to the simulator's memory and registers and turns decoded instructions into
 * a lowered form. Memory reads and writes check for the host queues at X:$FFEB first; other
 * accesses record external use in access_flags, then go to the X, Y or P vector.
 * lower_dsp_instruction produces the DspLoweredInstruction entries that two of the caches from
 * allocate_dsp_sim_caches are made of.
 */
#include "vq/dsp56k/sim.hpp"

namespace vq::dsp56k {

namespace {

constexpr std::uint32_t kWord = 0xFFFFFF;
constexpr std::uint32_t kHostData = 0xFFEB;

std::uint8_t external_flag(std::uint8_t space, std::uint32_t address) {
  if (space == kSpaceX && address >= 0x0100 && address <= 0xFFBF) return kExternalX;
  if (space == kSpaceY && address >= 0x0100 && address <= 0xFFBF) return kExternalY;
  if (space == kSpaceP && address > 0x01FF) return kExternalP;
  return 0;
}

std::vector<std::uint32_t>* memory_of(DspSimState& state, std::uint8_t space) {
  switch (space) {
    case kSpaceX: return &state.x;
    case kSpaceY: return &state.y;
    case kSpaceP: return &state.p;
    default: return nullptr;
  }
}

// The limiter: the middle word while the extension byte is a sign
// extension, else the largest value of the sign.
std::uint32_t limited(std::uint64_t acc) {
  // Extension $01 has bit 55 clear and gives $7FFFFF; $80 has it set and gives $800000.
  const auto extension = static_cast<std::uint32_t>(acc >> 48 & 0xFFu);
  if (extension == 0x00 || extension == 0xFF) return static_cast<std::uint32_t>(acc >> 24 & kWord);
  return (acc >> 55 & 1u) != 0 ? 0x800000u : 0x7FFFFFu;
}

// Both bit positions are included, so 48 to 55 is a width of 8 and a mask of $FF. A width of 64
// would make the shift undefined.
bool all_same(std::uint64_t value, unsigned from_bit, unsigned to_bit) {
  const std::uint64_t width = to_bit - from_bit + 1;
  const std::uint64_t field = value >> from_bit & ((std::uint64_t{1} << width) - 1);
  return field == 0 || field == (std::uint64_t{1} << width) - 1;
}

}  // namespace

std::uint32_t dsp_sim_read_memory(DspSimState& state, std::uint8_t space, std::uint32_t address) {
  if (space == kSpaceX && address == kHostData) {
    // An exhausted queue reads as 0 and the cursor stays put, so words appended later are still
    // delivered in order.
    if (state.host_read >= state.host_received.size()) return 0;
    return state.host_received[state.host_read++] & kWord;
  }
  // The flag is set before the bounds check, so an access beyond the vector still counts as
  // external.
  state.access_flags |= external_flag(space, address);
  const std::vector<std::uint32_t>* memory = memory_of(state, space);
  if (memory == nullptr || address >= memory->size()) return 0;
  return (*memory)[address] & kWord;
}

void dsp_sim_write_memory(DspSimState& state, std::uint8_t space, std::uint32_t address, std::uint32_t value) {
  if (space == kSpaceX && address == kHostData) {
    state.host_transmitted.push_back(value & kWord);
    return;
  }
  state.access_flags |= external_flag(space, address);
  std::vector<std::uint32_t>* memory = memory_of(state, space);
  if (memory == nullptr || address >= memory->size()) return;
  (*memory)[address] = value & kWord;
}

std::uint32_t dsp_sim_read_register(const DspSimState& s, DspRegRef reg) {
  const std::size_t i = reg.index & 7u;
  switch (reg.code) {
    case DspReg::X0:
    case DspReg::X: return s.x0 & kWord;
    case DspReg::X1: return s.x1 & kWord;
    case DspReg::Y0:
    case DspReg::Y: return s.y0 & kWord;
    case DspReg::Y1: return s.y1 & kWord;
    case DspReg::A: return limited(s.a);
    case DspReg::B: return limited(s.b);
    case DspReg::A0: return static_cast<std::uint32_t>(s.a & kWord);
    case DspReg::A1: return static_cast<std::uint32_t>(s.a >> 24 & kWord);
    case DspReg::A2: return static_cast<std::uint32_t>(s.a >> 48 & 0xFFu);
    case DspReg::B0: return static_cast<std::uint32_t>(s.b & kWord);
    case DspReg::B1: return static_cast<std::uint32_t>(s.b >> 24 & kWord);
    case DspReg::B2: return static_cast<std::uint32_t>(s.b >> 48 & 0xFFu);
    case DspReg::Rn: return s.r[i] & kWord;
    case DspReg::Nn: return s.n[i] & kWord;
    case DspReg::Mn: return s.m[i] & kWord;
    case DspReg::PC: return s.pc & kWord;
    case DspReg::SR: return s.sr & kWord;
    case DspReg::OMR: return s.omr & kWord;
    case DspReg::SP: return s.sp & kWord;
    // Reading SSH or SSL does not pop: the state is const, and SP only selects the entry by its
    // low four bits.
    case DspReg::SSH: return s.ssh[s.sp & 0x0Fu] & kWord;
    case DspReg::SSL: return s.ssl[s.sp & 0x0Fu] & kWord;
    case DspReg::LA: return s.la & kWord;
    case DspReg::LC: return s.lc & kWord;
    default: return 0;
  }
}

void dsp_sim_push_stack(DspSimState& state, std::uint32_t high) { dsp_sim_push_stack(state, high, 0); }

void dsp_sim_push_stack(DspSimState& state, std::uint32_t high, std::uint32_t low) {
  const std::uint32_t entry = (state.sp + 1) & 0x0Fu;
  // The increment is not masked, so a push at SP = $0F carries into bit 4 and gives $10. Bits 4
  // and 5 are kept, so that mark survives later pushes. The wrapped entry 0 is zeroed and the
  // pushed words are dropped.
  state.sp = (state.sp & 0x30u) | ((state.sp & 0x0Fu) + 1);
  if (entry == 0) {
    state.ssh[0] = 0;
    state.ssl[0] = 0;
    return;
  }
  state.ssh[entry] = high & kWord;
  state.ssl[entry] = low & kWord;
}

// Modes other than 1 and 2 return 0. The bits are Z $04, N $08, U $10 and E $20, taken from the
// 56-bit value. With only bit 47 set, mode 1 gives 0, while mode 2 finds mixed bits in 46 to 55
// and equal bits 46 and 45, and gives $30.
std::uint32_t dsp_scaled_condition_codes(std::uint64_t value, unsigned scaling_mode) {
  if (scaling_mode != 1 && scaling_mode != 2) return 0;
  std::uint32_t ccr = 0;
  if ((value & ((std::uint64_t{1} << 56) - 1)) == 0) ccr |= 0x04;
  if ((value >> 55 & 1u) != 0) ccr |= 0x08;
  const unsigned low = scaling_mode == 1 ? 48 : 46;
  if (!all_same(value, low, 55)) ccr |= 0x20;
  if ((value >> low & 1u) == (value >> (low - 1) & 1u)) ccr |= 0x10;
  return ccr;
}

DspLoweredInstruction lower_dsp_instruction(const DspInstruction& record) {
  DspLoweredInstruction out;
  out.kind = record.kind;
  out.opcode = record.opcode;
  if (record.kind != DspInstructionKind::Parallel) {
    out.form = DspLoweredForm::NonParallel;
    out.operands = record.operands;
    out.moves = record.moves;
    out.move_count = record.move_count;
    return out;
  }
  const bool no_alu = record.alu.operation == DspAluOp::Move && record.alu.source1.code == DspReg::None &&
                      record.alu.source2.code == DspReg::None && record.alu.destination.code == DspReg::None;
  // A parallel word with neither an ALU operation nor moves keeps the default form. With moves
  // alone it still becomes Alu, carrying the empty operation.
  if (no_alu && record.move_count == 0) return out;
  out.form = DspLoweredForm::Alu;
  out.alu = record.alu;
  out.moves = record.moves;
  out.move_count = record.move_count;
  return out;
}

DspSimCaches allocate_dsp_sim_caches() {
  DspSimCaches caches;
  caches.internal.assign(512, DspLoweredInstruction{});
  caches.external.assign(4096, DspLoweredInstruction{});
  caches.blocks.assign(512, DspSimBlock{});
  return caches;
}

}  // namespace vq::dsp56k
