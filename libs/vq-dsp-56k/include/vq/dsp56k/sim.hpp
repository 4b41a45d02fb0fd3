// Support routines of a DSP56001 instruction-set simulator: memory access
// with the host-port queues and the external-access flags, register reads
// through the accumulator limiter, system-stack pushes, condition codes
// under the scaling modes, and the lowering of records into the form the
// simulator runs, with its caches. The disassembler does not use them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

// Access-flag bits: an access to external X, Y or P memory.
inline constexpr std::uint8_t kExternalX = 0x01;
inline constexpr std::uint8_t kExternalY = 0x02;
inline constexpr std::uint8_t kExternalP = 0x04;

struct DspSimState {
  std::vector<std::uint32_t> p;  // the base memory
  std::vector<std::uint32_t> x;
  std::vector<std::uint32_t> y;
  std::uint8_t access_flags = 0;
  std::vector<std::uint32_t> host_received;  // words the host sent, read in order
  std::size_t host_read = 0;
  std::vector<std::uint32_t> host_transmitted;

  std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::uint64_t a = 0;  // 56 bits: A2:A1:A0
  std::uint64_t b = 0;
  std::array<std::uint32_t, 8> r{}, n{}, m{};
  std::uint32_t pc = 0, sr = 0, omr = 0, sp = 0, la = 0, lc = 0;
  std::array<std::uint32_t, 16> ssh{}, ssl{};
};

// `space` counts X 0, Y 1, P 2. X:$FFEB reads the host receive queue and
// writing it appends to the transmit queue.
std::uint32_t dsp_sim_read_memory(DspSimState& state, std::uint8_t space, std::uint32_t address);
void dsp_sim_write_memory(DspSimState& state, std::uint8_t space, std::uint32_t address, std::uint32_t value);

// A 24-bit register value; A and B through the limiter.
std::uint32_t dsp_sim_read_register(const DspSimState& state, DspRegRef reg);

// Pushes SSH (and SSL) onto the 15-level system stack.
void dsp_sim_push_stack(DspSimState& state, std::uint32_t high);
void dsp_sim_push_stack(DspSimState& state, std::uint32_t high, std::uint32_t low);

// Z, N, E and U of a 56-bit accumulator value under scaling mode 1 (down)
// or 2 (up); 0 for any other mode.
std::uint32_t dsp_scaled_condition_codes(std::uint64_t value, unsigned scaling_mode);

// The form the simulator runs a record in.
enum class DspLoweredForm : std::uint8_t { NoOperation, Alu, NonParallel };
struct DspLoweredInstruction {
  DspLoweredForm form = DspLoweredForm::NoOperation;
  DspInstructionKind kind = DspInstructionKind::Nop;
  std::uint32_t opcode = 0;
  DspAluPart alu;
  std::array<DspMove, 2> moves{};
  std::uint8_t move_count = 0;
  DspOperands operands = DspNoOperands{};
};

DspLoweredInstruction lower_dsp_instruction(const DspInstruction& record);

// A cache block; 255 marks an empty one.
struct DspSimBlock {
  std::uint8_t state = 255;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

struct DspSimCaches {
  std::vector<DspLoweredInstruction> internal;  // 512
  std::vector<DspLoweredInstruction> external;  // 4096
  std::vector<DspSimBlock> blocks;              // 512
};

DspSimCaches allocate_dsp_sim_caches();

}  // namespace vq::dsp56k
