/*
 * Computes the address an operand accesses and the value its address register holds afterwards.
 * Both public functions hand register modes to effect_of, which picks linear, reverse-carry or
 * modulo arithmetic from the low 16 bits of Mn through step and offset_by; only
 * agu_effective_address writes Rn back. Absolute, immediate and jump operands bypass all of this
 * and yield ea.value.
 */
#include "vq/dsp56k/agu.hpp"

#include <bit>

namespace vq::dsp56k {

namespace {

constexpr std::uint32_t kLinear = 0xFFFF;
constexpr std::uint32_t kReverseCarry = 0x0000;

std::uint32_t to16(std::int64_t v) { return static_cast<std::uint32_t>(v & 0xFFFF); }

// Reads the low 16 bits as two's complement, so $FFFD becomes -3 and $8000 becomes -32768.
std::int64_t signed16(std::uint32_t v) {
  const auto low = static_cast<std::int64_t>(v & 0xFFFFu);
  return low >= 0x8000 ? low - 0x10000 : low;
}

// The modulo buffer that holds `r` for modifier `m`.
struct Buffer {
  std::int64_t base;
  std::int64_t size;  // m + 1
  std::uint32_t mask;
  bool power_of_two;
};

// The base is r with as many low bits cleared as m needs: m = 9 needs 4 bits, so r = $19 gives
// base $10, size 10 and mask $F. The k >= 32 case avoids a shift by the full width, which is
// undefined in C++.
Buffer buffer_of(std::uint32_t r, std::uint32_t m) {
  const unsigned k = static_cast<unsigned>(std::bit_width(m));
  const std::uint32_t mask = (k >= 32) ? 0xFFFFFFFFu : ((1u << k) - 1u);
  return {static_cast<std::int64_t>(r & ~mask), std::int64_t{m} + 1, mask, (m & (m + 1)) == 0};
}

// Corrects by one buffer length only, so the caller must keep the step no longer than the buffer.
// With m = 9, $19 + 1 gives $1A, past the top at $19, and comes back as $10.
std::int64_t wrap_once(std::int64_t value, const Buffer& b) {
  if (value > b.base + b.size - 1) return value - b.size;
  if (value < b.base) return value + b.size;
  return value;
}

std::uint32_t step(std::uint32_t r, std::uint32_t m, int delta) {
  if (m == kLinear) return to16(std::int64_t{r} + delta);
  if (m == kReverseCarry) return r ^ 1u;
  const Buffer b = buffer_of(r, m);
  if (b.power_of_two) return to16((r & ~m) | ((static_cast<std::uint32_t>(std::int64_t{r} + delta)) & m));
  return to16(wrap_once(std::int64_t{r} + delta, b));
}

// `negative`: the update by -Nn.
std::uint32_t offset_by(std::uint32_t r, std::uint32_t n, std::uint32_t m, bool negative) {
  if (m == kLinear) {
    const std::int64_t offset = negative ? -std::int64_t{n} : std::int64_t{n};
    return to16(std::int64_t{r} + offset);
  }
  if (m == kReverseCarry) return r ^ 1u;
  const std::int64_t offset = negative ? -signed16(n) : signed16(n);
  const std::int64_t a = signed16(n) < 0 ? -signed16(n) : signed16(n);
  const Buffer b = buffer_of(r, m);
  if (b.power_of_two) {
    // The multiple-of-buffer test must come before the size test: with m = 7, N = 16 moves r by
    // 16, whereas N = 9 is over the limit and leaves r alone.
    if ((static_cast<std::uint32_t>(a) & m) == 0) return to16(std::int64_t{r} + offset);
    if (a > std::int64_t{m}) return r;
    return to16((r & ~m) | (static_cast<std::uint32_t>(std::int64_t{r} + offset) & m));
  }
  if ((static_cast<std::uint32_t>(a) & b.mask) == 0) return to16(std::int64_t{r} + offset);
  if (a > b.size) return r;
  return to16(wrap_once(std::int64_t{r} + offset, b));
}

// The access address and the new Rn of `ea`.
struct Effect {
  std::uint32_t address;
  std::uint32_t new_r;
  bool updates;
};

Effect effect_of(const DspAddressRegisters& regs, const DspEa& ea) {
  const std::uint32_t r = regs.r[ea.n] & 0xFFFFu;
  const std::uint32_t n = regs.n[ea.n];
  const std::uint32_t m = regs.m[ea.n] & 0xFFFFu;
  switch (ea.mode) {
    case DspEaMode::Indirect: return {r, r, false};
    case DspEaMode::PreDecrement: {
      const std::uint32_t updated = step(r, m, -1);
      return {updated, updated, true};
    }
    case DspEaMode::PostDecrement: return {r, step(r, m, -1), true};
    case DspEaMode::PostIncrement: return {r, step(r, m, +1), true};
    case DspEaMode::PostDecrementN: return {r, offset_by(r, n, m, true), true};
    case DspEaMode::PostIncrementN: return {r, offset_by(r, n, m, false), true};
    case DspEaMode::IndexedN: return {to16(std::int64_t{r} + n), r, false};
    default: return {ea.value, r, false};
  }
}

bool addresses_a_register(const DspEa& ea) {
  switch (ea.mode) {
    case DspEaMode::ShortAbsolute:
    case DspEaMode::LongAbsolute:
    case DspEaMode::Immediate:
    case DspEaMode::Jump12: return false;
    default: return true;
  }
}

}  // namespace

std::optional<std::uint32_t> agu_effective_address(DspAddressRegisters& registers, const DspEa& ea) {
  // The range check must precede effect_of, which indexes the register arrays with ea.n. A failed
  // check leaves the registers unchanged.
  if (addresses_a_register(ea) && ea.n > 7) return std::nullopt;
  if (!addresses_a_register(ea)) return ea.value;
  const Effect e = effect_of(registers, ea);
  if (e.updates) registers.r[ea.n] = e.new_r;
  return e.address;
}

std::optional<std::uint32_t> agu_updated_address(const DspAddressRegisters& registers, const DspEa& ea) {
  if (!addresses_a_register(ea)) return ea.value;
  if (ea.n > 7) return std::nullopt;
  const Effect e = effect_of(registers, ea);
  return e.updates ? e.new_r : e.address;
}

}  // namespace vq::dsp56k
