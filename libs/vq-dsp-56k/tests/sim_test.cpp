#include "vq/dsp56k/sim.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {
namespace {

DspSimState with_memory() {
  DspSimState s;
  s.p.assign(0x400, 0);
  s.x.assign(0x10000, 0);
  s.y.assign(0x10000, 0);
  return s;
}

TEST(DspSim, HostQueueAndExternalFlags) {
  DspSimState s = with_memory();
  s.host_received = {0x1ABCDEF};
  EXPECT_EQ(dsp_sim_read_memory(s, kSpaceX, 0xFFEB), 0xABCDEFu);
  EXPECT_EQ(dsp_sim_read_memory(s, kSpaceX, 0xFFEB), 0u);
  EXPECT_EQ(s.access_flags, 0);
  dsp_sim_write_memory(s, kSpaceX, 0xFFEB, 0xFF123456);
  EXPECT_EQ(s.host_transmitted, (std::vector<std::uint32_t>{0x123456}));
  EXPECT_EQ(s.x[0xFFEB], 0u);
  const struct {
    std::uint8_t space;
    std::uint32_t address;
    std::uint8_t flags;
  } writes[] = {{kSpaceY, 0x0100, kExternalY}, {kSpaceY, 0x00FF, 0},     {kSpaceP, 0x0200, kExternalP},
                {kSpaceX, 0xFFC0, 0},          {kSpaceP, 0x01FF, 0},     {kSpaceX, 0xFFBF, kExternalX}};
  for (const auto& w : writes) {
    s.access_flags = 0;
    dsp_sim_write_memory(s, w.space, w.address, 0x1000007);
    EXPECT_EQ(s.access_flags, w.flags) << w.address;
  }
  EXPECT_EQ(s.y[0x0100], 7u);
  // Past the end of a memory: reads 0, writes are dropped.
  s.access_flags = 0;
  dsp_sim_write_memory(s, kSpaceP, 0x500, 1);
  EXPECT_EQ(dsp_sim_read_memory(s, kSpaceP, 0x500), 0u);
  EXPECT_EQ(s.access_flags, kExternalP);
}

TEST(DspSim, StackPushes) {
  DspSimState s;
  s.sp = 0x0F;
  s.ssh[0] = s.ssl[0] = 5;
  dsp_sim_push_stack(s, 0x111, 0x222);
  EXPECT_EQ(s.sp, 0x10u);
  EXPECT_EQ(s.ssh[0], 0u);
  EXPECT_EQ(s.ssl[0], 0u);
  s.sp = 0x20;
  dsp_sim_push_stack(s, 0x1111111, 0x222);
  EXPECT_EQ(s.sp, 0x21u);
  EXPECT_EQ(s.ssh[1], 0x111111u);
  EXPECT_EQ(s.ssl[1], 0x222u);
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::SSH, 0}), 0x111111u);
  dsp_sim_push_stack(s, 7);
  EXPECT_EQ(s.sp, 0x22u);
  EXPECT_EQ(s.ssh[2], 7u);
}

TEST(DspSim, RegisterReadsAndTheLimiter) {
  DspSimState s;
  s.a = std::uint64_t{0x01} << 48 | std::uint64_t{0x123456} << 24 | 0x654321;
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::A, 0}), 0x7FFFFFu);
  s.a = std::uint64_t{0xFE} << 48 | std::uint64_t{0x123456} << 24;
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::A, 0}), 0x800000u);
  s.a = std::uint64_t{0x123456} << 24 | 0x654321;
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::A, 0}), 0x123456u);
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::A0, 0}), 0x654321u);
  s.a |= std::uint64_t{0xFF} << 48;
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::A, 0}), 0x123456u);
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::A2, 0}), 0xFFu);
  s.x0 = 9;
  s.y0 = 10;
  s.r[3] = 0x33;
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::X, 0}), 9u);
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::Y, 0}), 10u);
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::Rn, 11}), 0x33u);  // the low three bits of the index
  EXPECT_EQ(dsp_sim_read_register(s, {DspReg::Raw, 3}), 0u);
}

TEST(DspSim, ConditionCodesUnderScaling) {
  EXPECT_EQ(dsp_scaled_condition_codes(0, 1), 0x04u | 0x10u);
  EXPECT_EQ(dsp_scaled_condition_codes(0, 0), 0u);
  EXPECT_EQ(dsp_scaled_condition_codes(0, 3), 0u);
  const std::uint64_t negative = std::uint64_t{0xFF} << 48 | std::uint64_t{1} << 47;
  EXPECT_EQ(dsp_scaled_condition_codes(negative, 1), 0x08u | 0x10u);
  const std::uint64_t extended = std::uint64_t{0x01} << 48;
  EXPECT_EQ(dsp_scaled_condition_codes(extended, 1), 0x20u);
  EXPECT_EQ(dsp_scaled_condition_codes(std::uint64_t{1} << 46, 2), 0x20u);
  EXPECT_EQ(dsp_scaled_condition_codes(std::uint64_t{1} << 45, 2), 0u);
}

TEST(DspSim, LoweringAndCaches) {
  const auto lower = [](std::vector<std::uint32_t> w) { return lower_dsp_instruction(decode_dsp_instruction(w, 0)); };
  EXPECT_EQ(lower({0x200000}).form, DspLoweredForm::NoOperation);
  const DspLoweredInstruction clr = lower({0x200013});
  EXPECT_EQ(clr.form, DspLoweredForm::Alu);
  EXPECT_EQ(clr.alu.operation, DspAluOp::Clr);
  EXPECT_EQ(lower({0x56BF00}).form, DspLoweredForm::Alu);
  const DspLoweredInstruction jmp = lower({0x0C0123});
  EXPECT_EQ(jmp.form, DspLoweredForm::NonParallel);
  EXPECT_EQ(jmp.kind, DspInstructionKind::Jmp);
  EXPECT_EQ(jmp.opcode, 0x0C0123u);
  const DspSimCaches caches = allocate_dsp_sim_caches();
  EXPECT_EQ(caches.internal.size(), 512u);
  EXPECT_EQ(caches.external.size(), 4096u);
  EXPECT_EQ(caches.blocks.size(), 512u);
  EXPECT_EQ(caches.external.back().form, DspLoweredForm::NoOperation);
  EXPECT_EQ(caches.blocks.front().state, 255);
}

}  // namespace
}  // namespace vq::dsp56k
