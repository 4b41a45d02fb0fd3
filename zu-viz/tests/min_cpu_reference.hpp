// The minimum-processor walk of a section written the plain way: every entry
// walks on its own, with no shortcut and no budget. Slow on hostile
// sections, it is what the product's walk must agree with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classify/cpu_detect.hpp"
#include "classify/credible_insn.hpp"
#include "classify/dispatch_tables.hpp"
#include "classify/min_cpu.hpp"
#include "core/hw_registers.hpp"
#include "input/decode_front.hpp"

namespace zuviz {

// Finds the lowest processor that can run a section by following its code from the section base
// and from each seeded entry, in ascending address order. Each entry walks breadth first with its
// own queue and collects instructions privately; they join the shared `found` map only if the walk
// passes its tests at the end. Since later walks stop at addresses already in `found`, the order
// of entries affects the result. The base walk comes first and is judged more leniently than the
// others. The report is then built from `found` alone.
inline CpuReport reference_min_cpu_section(std::span<const std::uint8_t> bytes,
                                           std::uint32_t base, std::span<const CpuSeed> seeds) {
  namespace m = vq::m68k;
  // Kept in 64 bits so that a section ending at the top of the 32-bit address space does not wrap
  // to zero.
  const std::uint64_t end = std::uint64_t{base} + bytes.size();
  if (bytes.empty()) return {};
  std::set<std::uint32_t> entries{base};
  std::set<std::uint32_t> boundaries;
  std::map<std::uint32_t, std::uint32_t> limits;
  for (const CpuSeed& s : seeds) {
    // Seeds outside the section or at odd addresses are dropped, so `base` stays the smallest
    // entry and is walked first. Only bit 0 of each flag counts, and a later end for the same
    // address replaces an earlier one.
    if (s.address < base || s.address >= end || (s.address & 1u) != 0) continue;
    if ((s.entry & 1u) != 0) entries.insert(s.address);
    if ((s.boundary & 1u) != 0 && s.address != base) boundaries.insert(s.address);
    if ((s.has_end & 1u) != 0) limits[s.address] = s.end;
  }
  const auto inside = [&](std::uint64_t a) { return a >= base && a < end && (a & 1u) == 0; };
  std::map<std::uint32_t, m::DecodedInstruction> found;

  for (const std::uint32_t e : entries) {
    // An entry that an accepted walk already covered needs no walk; one seen only by a rejected
    // walk is still tried.
    if (found.contains(e)) continue;
    const bool at_base = e == base;
    const auto nb = boundaries.upper_bound(e);
    std::uint64_t stop = nb == boundaries.end() ? end : *nb;
    const auto limit = limits.find(e);
    // The entry's own range stops at the next boundary, or at its declared end if that comes no
    // later.
    if (limit != limits.end() && limit->second <= stop) stop = limit->second;
    enum Kind { Entry, Target, Fall };
    std::deque<std::pair<Kind, std::uint32_t>> work{{Entry, e}};
    std::unordered_set<std::uint32_t> visited;
    std::unordered_set<std::uint32_t> targets;
    std::vector<std::pair<std::uint32_t, m::DecodedInstruction>> recorded;
    std::vector<std::uint32_t> reached;
    bool clean = true, ended = false, overrun = false, halted = false;
    const auto target = [&](std::uint32_t t) {
      // Noted even when the address was already visited, because the final test asks which
      // boundaries this walk branched to.
      targets.insert(t);
      if (!visited.contains(t)) work.emplace_back(Target, t);
    };
    while (!work.empty() && !halted) {
      const auto [kind, a] = work.front();
      work.pop_front();
      if (!visited.insert(a).second) continue;
      if (found.contains(a)) {
        // Branching into accepted code merely ends the path, but falling into it from the
        // preceding instruction rejects the whole walk. At the base `found` is still empty.
        if (at_base || kind != Fall) continue;
        clean = false;
        halted = true;
        break;
      }
      // Running out of the section or onto a lone last byte rejects the walk, even at the base.
      if (!inside(a) || end - a < 2) {
        halted = true;
        break;
      }
      // Decoded for the 68040 with a 68882, so that instructions above the 68000 are recognised
      // and can raise the result.
      const m::DecodedInstruction insn =
          decode_insn_at(bytes.subspan(a - base), a, m::CpuModel::M68040, m::FpuKind::M68882);
      // Implausible code ends this path without being recorded; the walk itself can still be kept.
      if (!is_credible_insn(insn)) continue;
      const std::uint32_t n = std::max<std::uint32_t>(insn.length, 2);
      if (a + std::uint64_t{n} > end) {
        halted = true;
        break;
      }
      recorded.emplace_back(a, clone_decoded_instruction(insn));
      const std::string_view mn = insn.mnemonic;
      if (const auto table = match_bra_jump_table(insn, base, static_cast<std::uint32_t>(end), bytes, {},
                                                  a - base, n, m::CpuModel::M68000, m::FpuKind::None)) {
        for (const std::uint32_t t : table->entries) {
          // One table entry outside the section rejects the walk, table and all.
          if (!inside(t)) {
            clean = false;
            halted = true;
            break;
          }
          target(t);
        }
        if (halted) break;
      }
      const m::Operand& op0 = insn.operands[0];
      const m::Operand& op1 = insn.operands[1];
      // A move of an address into an exception vector installs a handler, so the source value is
      // followed as code. A handler outside the section is ignored.
      if (mn.starts_with("MOVE")) {
        bool vector = false;
        if (const auto* v = op1.get<m::AbsShort>()) vector = is_vector_address(v->addr);
        if (const auto* v = op1.get<m::AbsLong>()) vector = is_vector_address(v->addr);
        std::optional<std::uint32_t> h;
        if (const auto* v = op0.get<m::AbsShort>()) h = v->addr;
        if (const auto* v = op0.get<m::AbsLong>()) h = v->addr;
        if (const auto* v = op0.get<m::Immediate>()) h = v->value;
        if (vector && h && inside(*h)) target(*h);
      }
      for (const m::Operand* op : {&op0, &op1}) {
        if (const auto* b = op->get<m::BranchTarget>()) {
          // A relative branch out of the section rejects the walk, whereas the absolute and
          // PC-relative calls and jumps below are just not followed.
          if (!inside(b->addr)) {
            clean = false;
            halted = true;
            break;
          }
          target(b->addr);
          continue;
        }
        if (mn != "JSR" && mn != "JMP" && mn != "BSR") continue;
        std::optional<std::uint32_t> t;
        if (const auto* v = op->get<m::AbsShort>()) t = v->addr;
        if (const auto* v = op->get<m::AbsLong>()) t = v->addr;
        if (const auto* v = op->get<m::PcDisp>()) t = v->addr;
        if (t && inside(*t)) target(*t);
      }
      if (halted) break;
      bool path_end = false;
      for (const std::string_view end_mn :
           {"RTS", "RTE", "RTR", "RTD", "STOP", "RESET", "ILLEGAL", "BRA", "JMP"}) {
        path_end = path_end || mn == end_mn;
      }
      const auto* number = op0.get<m::Immediate>();
      // This trap ends the path only if the bytes right before it match one of these patterns;
      // otherwise execution is taken to return. The checks on `at` prevent reads before the
      // section: at offset 2 only the two-byte pattern can match.
      if (mn == "TRAP" && number != nullptr && number->value == 1) {
        const std::size_t at = a - base;
        const auto before = [&](std::size_t k) { return bytes[at - k]; };
        path_end = (at >= 2 && before(2) == 0x42 && before(1) == 0x67) ||
                   (at >= 4 && before(4) == 0x3F && before(3) == 0x3C && before(2) == 0x00 &&
                    (before(1) == 0x00 || before(1) == 0x4C || before(1) == 0x31));
      }
      if (path_end) {
        ended = true;
        continue;
      }
      const std::uint64_t next = std::uint64_t{a} + n;
      if (next >= end) {
        // Only the base walk may run off the end of the section.
        if (at_base) continue;
        clean = false;
        halted = true;
        break;
      }
      const auto next32 = static_cast<std::uint32_t>(next);
      if (boundaries.contains(next32) && next32 > e && a >= e && a < stop) reached.push_back(next32);
      // With a declared end of 0x110, a two-byte instruction at 0x10E that falls through sets
      // this; an RTS there has already left the loop body.
      if (limit != limits.end() && a >= e && a < limit->second && next >= limit->second) overrun = true;
      if (!visited.contains(next32)) work.emplace_back(Fall, next32);
    }
    bool keep = !halted && clean;
    if (keep && !at_base) {
      // Away from the base, some path must have ended explicitly, none may have run past the
      // declared end, and a boundary reached by falling through must also be a branch target of
      // this walk.
      keep = !overrun && ended && work.empty() &&
             std::ranges::all_of(reached, [&](std::uint32_t b) { return targets.contains(b); });
    }
    if (!keep) continue;
    for (auto& [a, insn] : recorded) found.insert_or_assign(a, std::move(insn));
  }

  CpuReport r;
  CpuLevel top = CpuLevel::M68000;
  for (const auto& [a, insn] : found) {
    const CpuLevelReason need = cpu_requirement_of(insn);
    top = std::max(top, need.level);
    // An FPU instruction that needs no higher processor is listed as 68881/2 and leaves `top`
    // alone.
    if (is_fpu_instruction(insn)) {
      r.requires_fpu = true;
      r.non_68000_insns.push_back(
          {a, std::string(insn.mnemonic),
           std::string(need.level == CpuLevel::M68000 ? "68881/2" : cpu_level_name(need.level)),
           need.reason.empty() ? "FPU instruction (requires 68881/2 coprocessor)" : need.reason});
    } else if (need.level != CpuLevel::M68000) {
      r.non_68000_insns.push_back(
          {a, std::string(insn.mnemonic), std::string(cpu_level_name(need.level)), need.reason});
    }
    r.covered_bytes += insn.length < 3 ? 2u : insn.length;
  }
  r.min_cpu = cpu_level_name(top);
  r.total_insns = found.size();
  r.non_68000_count = r.non_68000_insns.size();
  // Overlapping instructions are counted twice: four bytes at 0x100 plus a jump to two bytes at
  // 0x102 give 6 for a 4-byte section, hence the cap.
  r.covered_bytes = std::min<std::uint64_t>(r.covered_bytes, bytes.size());
  r.section_bytes = bytes.size();
  return r;
}

}  // namespace zuviz
