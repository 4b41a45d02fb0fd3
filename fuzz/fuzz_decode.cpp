// The 680x0 decoder on arbitrary bytes, on every processor model and
// floating-point unit. Every buffer handed to it is an exactly-sized heap
// copy, so that AddressSanitizer sees a read past the bytes given. The
// decoder never fails, never depends on bytes past the instruction it
// decoded, and reads bytes past `available` as zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <span>

#include "check.hpp"
#include "vq/m68k/decode.hpp"

namespace {

using vq::m68k::CpuModel;
using vq::m68k::DecodedInstruction;
using vq::m68k::FpuKind;

constexpr FpuKind kFpus[] = {FpuKind::None,   FpuKind::M68881, FpuKind::M68882,
                             FpuKind::M68040, FpuKind::M68060, FpuKind::ColdFire};

// Named in the report of a broken promise.
int current_model = 0;
int current_fpu = 0;

// The first `n` bytes of `data` in a heap block of exactly `n` bytes.
std::unique_ptr<std::uint8_t[]> exact_copy(const std::uint8_t* data, std::size_t n) {
  auto copy = std::make_unique<std::uint8_t[]>(n);
  std::copy_n(data, n, copy.get());
  return copy;
}

DecodedInstruction decode(const std::uint8_t* data, std::size_t n, std::size_t available, std::uint32_t address,
                          CpuModel model, FpuKind fpu) {
  const auto copy = exact_copy(data, n);
  return vq::m68k::decode_instruction(std::span<const std::uint8_t>(copy.get(), n), available, address, model,
                                      fpu);
}

bool same(const DecodedInstruction& a, const DecodedInstruction& b) {
  const bool equal = a.mnemonic == b.mnemonic && a.length == b.length && a.status == b.status &&
                     a.bytes == b.bytes && a.mnemonic_class == b.mnemonic_class;
  if (!equal) {
    std::fprintf(stderr, "model %d fpu %d: ", current_model, current_fpu);
    std::fprintf(stderr, "decoded differently: %.*s length %u status %u / %.*s length %u status %u\n",
                 static_cast<int>(a.mnemonic.size()), a.mnemonic.data(), a.length, a.status,
                 static_cast<int>(b.mnemonic.size()), b.mnemonic.data(), b.length, b.status);
  }
  return equal;
}

void check_one(const std::uint8_t* data, std::size_t size, std::uint32_t address, CpuModel model, FpuKind fpu) {
  current_model = static_cast<int>(model);
  current_fpu = static_cast<int>(fpu);
  const DecodedInstruction full = decode(data, size, size, address, model, fpu);
  FUZZ_CHECK(!full.mnemonic.empty());
  FUZZ_CHECK(full.status <= vq::m68k::kStatusFpuUnsupported);
  FUZZ_CHECK(full.address == address);
  if (size < 2) return;
  FUZZ_CHECK(full.length >= 2 && full.length <= vq::m68k::kMaxInstructionBytes);
  FUZZ_CHECK(full.length % 2 == 0);
  if (full.length > size) {
    FUZZ_CHECK(full.status != vq::m68k::kStatusComplete);
    return;
  }
  // A refused word may have been judged by the words after it (an F-line
  // word by its command word), so only a whole instruction promises more.
  if (full.status != vq::m68k::kStatusComplete) return;
  // Exactly the instruction's own bytes decode to the same record.
  FUZZ_CHECK(same(decode(data, full.length, full.length, address, model, fpu), full));
  // With the input ending inside the instruction, the bytes past the end
  // read as zero: the same as a zero-filled copy.
  if (full.length > 2) {
    const std::size_t cut = full.length - 2u;
    std::uint8_t padded[vq::m68k::kMaxInstructionBytes] = {};
    std::copy_n(data, cut, padded);
    const DecodedInstruction short_input = decode(data, size, cut, address, model, fpu);
    const DecodedInstruction zero_filled = decode(padded, full.length, cut, address, model, fpu);
    FUZZ_CHECK(same(short_input, zero_filled));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t address = size >= 4 ? 0x00FC0000u + (std::uint32_t{data[size - 1]} << 1) : 0x00010000u;
  for (int m = 0; m < vq::m68k::kCpuModelCount; ++m) {
    for (FpuKind fpu : kFpus) check_one(data, size, address, static_cast<CpuModel>(m), fpu);
  }
  // Step through the input as a listing does, on two models.
  for (CpuModel model : {CpuModel::M68030, CpuModel::ColdFire}) {
    std::size_t offset = 0;
    const std::size_t limit = std::min<std::size_t>(size, 4096);
    while (offset < limit) {
      const std::size_t left = limit - offset;
      const DecodedInstruction insn = decode(data + offset, left, left, static_cast<std::uint32_t>(offset), model,
                                             FpuKind::M68882);
      offset += std::min<std::size_t>(left, std::max<std::size_t>(2, insn.length));
    }
  }
  return 0;
}
