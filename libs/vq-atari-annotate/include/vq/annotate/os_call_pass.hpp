// The operating-system call annotation pass: every GEMDOS, BIOS and XBIOS
// trap, every call of a wrapper routine, every GEM TRAP #2 and every Line-A
// word of the discovered code becomes annotation records; with hardware
// notes on, every instruction that touches a hardware register gets one too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/annotate/io_tracking.hpp"
#include "vq/annotate/records.hpp"
#include "vq/m68k/model.hpp"

namespace vq::annotate {

// What the hardware annotator carries from one instruction to the next: the
// hardware address each of A0-A6 is known to hold.
using HwState = AddressRegisterState;

// The note for one instruction's hardware access, and the state update after
// it.
std::optional<Annotation> hw_access_note(const m68k::DecodedInstruction& insn, std::uint8_t machine, const HwState& state);
void update_hw_state(const m68k::DecodedInstruction& insn, HwState& state);

// What one pass learnt of a call target: the trap number of a stack wrapper
// (0: none), and whether it may still be a register wrapper (false once that
// was tested and failed; a call to the same target need not decode it again).
struct WrapperVerdict {
  std::uint8_t trap = 0;
  bool may_be_register_wrapper = true;
  // Whether a call to the target may still give records.
  bool may_have_records() const { return trap != 0 || may_be_register_wrapper; }
};
using WrapperCache = std::map<std::uint32_t, WrapperVerdict>;

// 1, 13 or 14 for the names of stack-wrapper routines (_gemdos,
// call_xbios...), else 0.
std::uint8_t wrapper_trap_for_name(std::string_view name);

// 1, 13 or 14 when the routine at `target` pops its return address, traps
// and returns; else 0.
std::uint8_t classify_wrapper_routine(std::uint32_t target, const DecodeAt& decode);

// The callbacks of one pass.
struct PassCallbacks {
  DecodeAt decode_at;
  ReadWord read_word;
  SymbolAt symbol_at;
  StringAt string_at;
};

// The verdict on `target`, classified as a stack wrapper on its first call.
const WrapperVerdict& wrapper_verdict(std::uint32_t target, WrapperCache& cache, const PassCallbacks& callbacks);

// The records of one JSR or BSR to a known target.
void annotate_call_site(const CallSite& call, std::span<const WindowEntry> entries,
                        std::span<const std::uint32_t> labels, WrapperCache& cache, const PassCallbacks& callbacks,
                        std::vector<Annotation>& out);

// The pass. `labels` (sorted ascending) holds the addresses control can
// reach other than by falling through.
std::vector<Annotation> annotate_os_calls(const CodeSites& sites, const AnnotationSwitches& switches,
                                          std::span<const std::uint32_t> labels, const OsCallScanOptions& options,
                                          const DecodeAt& decode_at, const ReadWord& read_word,
                                          const SymbolAt& symbol_at);

// The same pass, handing each record to `sink` in the order the list above
// holds them, so that a caller need not keep the whole list.
using AnnotationSink = std::function<void(Annotation&&)>;
void annotate_os_calls(const CodeSites& sites, const AnnotationSwitches& switches, std::span<const std::uint32_t> labels,
                       const OsCallScanOptions& options, const DecodeAt& decode_at, const ReadWord& read_word,
                       const SymbolAt& symbol_at, const AnnotationSink& sink);

// The pass for an object listing: the entry is the first code address, the
// seeds are the labels, no ranges are excluded and no text is shown.
CommentMap os_call_comment_map(const CodeSites& sites, const AnnotationSwitches& switches,
                               std::span<const std::uint32_t> labels, const DecodeAt& decode_at,
                               const ReadWord& read_word, const SymbolAt& symbol_at);
std::vector<Annotation> os_call_annotations(const CodeSites& sites, const AnnotationSwitches& switches,
                                            std::span<const std::uint32_t> labels, const DecodeAt& decode_at,
                                            const ReadWord& read_word, const SymbolAt& symbol_at);

}  // namespace vq::annotate
