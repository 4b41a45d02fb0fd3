/*
 * Tests an address of a 68k image for signs of code, text or tables and hands the answers on as
 * votes. The arms in the table take a CandidateFacts, which settles the cheap facts when built and
 * works out the dear one on first request. A gate tells whether an arm applies there, and a
 * predicate looks at the address sets or the bytes. The scans walk forward by decoded length and
 * treat an item bound after the first instruction as the end of the evidence. Sets, options and
 * memos behind null pointers are optional: a missing set holds nothing, and a missing memo leads
 * to a direct scan.
 */
#include "classify/likelihood_arms.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "classify/shapes.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"

namespace zuviz {

namespace {

namespace m = vq::m68k;
using Bytes = std::span<const std::uint8_t>;

// Scans carry addresses in 64 bits so that stepping past the top cannot wrap. Without this limit,
// 0xFFFFFFFE + 4 would narrow to 2 and could match a bound there.
constexpr std::uint64_t kLastAddress = 0xFFFFFFFFu;

// The fallback is one static object, so the returned reference stays valid after the call.
const DisOptions& options_of(const LikelihoodContext& c) {
  static const DisOptions defaults;
  return c.options != nullptr ? *c.options : defaults;
}

// A null set answers no, so a gate that rests on it stays shut.
bool in(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }

bool is_split_point(const LikelihoodContext& c, std::uint32_t a) {
  return c.split_points != nullptr && c.split_points->contains(a);
}

// The binary search needs item_bounds in ascending order. The range test comes first because the
// cast would drop the high bits.
bool is_item_bound(const LikelihoodContext& c, std::uint64_t x) {
  return x <= kLastAddress &&
         std::binary_search(c.item_bounds.begin(), c.item_bounds.end(), static_cast<std::uint32_t>(x));
}

// The image bytes from `x` to the image end; empty when `x` lies below the
// text base or at or past the end, so that every test on them fails.
Bytes bytes_from(const LikelihoodContext& c, std::uint64_t x) {
  if (x < c.text_base) return {};
  // With a text base of 0x1000 and 0x20 image bytes, 0x101E leaves the last two bytes and 0x1020
  // leaves none.
  const std::uint64_t offset = x - c.text_base;
  if (offset >= c.image.size()) return {};
  return c.image.subspan(static_cast<std::size_t>(offset));
}

// Reads two bytes unchecked, so the caller must pass at least that many. It accepts a NOP or a
// zero word.
bool is_filler_word(Bytes b) { return (b[0] == 0x4E && b[1] == 0x71) || (b[0] == 0 && b[1] == 0); }

CodeSpanView span_view(const LikelihoodContext& c) {
  const DisOptions& o = options_of(c);
  return CodeSpanView{c.text_base, c.image, c.insn_start_memo, o.cpu, o.fpu};
}

// `rest` must begin at the byte for `x`. The callers have found bytes there before they narrow the
// address.
m::DecodedInstruction decode(const LikelihoodContext& c, Bytes rest, std::uint64_t x) {
  const DisOptions& o = options_of(c);
  return decode_insn_at(rest, static_cast<std::uint32_t>(x), o.cpu, o.fpu);
}

// The minimum of 2 keeps a scan moving when a record has length 0. Otherwise it would spend its
// remaining rounds on the same word.
std::uint64_t step_of(const m::DecodedInstruction& insn) {
  return std::max<std::uint64_t>(insn.length, 2);
}

// ---------------------------------------------------------------------------
// Gates

bool item_gate(const CandidateFacts& f) {
  // A name or a relocation is enough alone. A split point counts only where decoded flow also
  // stops, since a split by itself says little about data.
  const LikelihoodContext& c = f.context();
  const std::uint32_t a = f.address();
  return in(c.named_addresses, a) || in(c.reloc_targets, a) ||
         (is_split_point(c, a) && in(c.flow_stops, a));
}

// Needs the stop exactly at the candidate, whereas follows_run_end() also accepts a stop with a
// little padding after it.
bool run_end(const CandidateFacts& f) { return in(f.context().flow_stops, f.address()); }

bool named_run_end(const CandidateFacts& f) {
  return run_end(f) && in(f.context().named_addresses, f.address());
}

// Whatever passes here also passes item_gate, which in addition lets through named and relocated
// addresses away from a flow stop.
bool wide_run_end(const CandidateFacts& f) {
  const LikelihoodContext& c = f.context();
  const std::uint32_t a = f.address();
  return run_end(f) &&
         (in(c.named_addresses, a) || is_split_point(c, a) || in(c.reloc_targets, a));
}

// Asks for a symbol or a relocation. A split point or a name found only in named_addresses does
// not open this gate.
bool follows_run_end_gate(const CandidateFacts& f) {
  const LikelihoodContext& c = f.context();
  return f.follows_run_end() &&
         (in(c.symbol_addresses, f.address()) || in(c.reloc_targets, f.address()));
}

// ---------------------------------------------------------------------------
// Arms

template <typename Predicate>
Vote vote(RuleReason reason, bool applies, Predicate&& predicate) {
  // The arms all vote in the Named family, so only the reason tells them apart. The predicate
  // travels as a callable beside the flag.
  return make_vote(RuleFamily::Named, reason, applies, std::forward<Predicate>(predicate));
}

// An arm on the first bytes at the candidate: it needs `need` bytes there
// and fails without them.
template <typename Predicate>
Vote word_arm(const CandidateFacts& f, RuleReason reason, bool applies, std::size_t need,
              Predicate&& predicate) {
  // `need` must be at least 2, because b[0] and b[1] are read whatever the predicate wants, and it
  // must cover the highest index the predicate reads. The lambda borrows its captures by
  // reference, so it is good only during this call.
  return vote(reason, applies, [&] {
    const Bytes b = bytes_from(f.context(), f.address());
    return b.size() >= need && predicate(b[0], b[1], b);
  });
}

template <typename Predicate>
Vote gated_word_arm(const CandidateFacts& f, RuleReason reason, std::size_t need,
                    Predicate&& predicate) {
  return word_arm(f, reason, item_gate(f), need, std::forward<Predicate>(predicate));
}

// Used on the high opcode byte, where bits 1 to 3 hold a register number and bit 0 belongs to the
// next field. even_in(b, 0x20, 0x2E) thus accepts 0x20, 0x22 and so on to 0x2E, one value per
// register.
bool even_in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b % 2 == 0 && b >= lo && b <= hi; }
bool odd_in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b % 2 == 1 && b >= lo && b <= hi; }
bool between(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// The prefixes admit any label that begins with aes_ or vdi_, while PALETTE must match whole and
// in capitals.
bool is_smart_param_name(std::string_view name) {
  return name == "aes_ctrl_table" || name == "aes_pb" || name == "vdi_pb" ||
         name.starts_with("aes_") || name.starts_with("vdi_") || name == "PALETTE";
}

// Whether a memo of the context was made over the context's own bytes.
bool over_image(const LikelihoodContext& c, Bytes bytes) {
  // Compares the pointer and the size, not the contents. A memo over an equal copy is refused and
  // the caller scans directly.
  return bytes.data() == c.image.data() && bytes.size() == c.image.size();
}

bool probable_string(const CandidateFacts& f) {
  const LikelihoodContext& c = f.context();
  ProbableStringIndex* index = c.probable_strings;
  // The index is asked by address, so its base must agree with the context as well as its bytes.
  // Another base would shift each answer.
  if (index != nullptr && index->base() == c.text_base && over_image(c, index->bytes())) {
    return index->at(f.address());
  }
  return is_probable_string_at(c.text_base, c.image, f.address());
}

// A parse always holds the command it needs, so a parse is never empty.
bool escape_text(const CandidateFacts& f) {
  const LikelihoodContext& c = f.context();
  Vt52TextScan* scan = c.escape_texts;
  if (scan != nullptr && over_image(c, scan->bytes())) {
    const std::uint64_t x = f.address();
    // This memo is asked by offset, so an address below the text base must be turned away before
    // the subtraction wraps.
    return x >= c.text_base && scan->parses_at(static_cast<std::size_t>(x - c.text_base));
  }
  const auto seq = parse_vt52_sequences(bytes_from(c, f.address()));
  return seq && !seq->tokens.empty();
}

// A short text that ends where an item begins: five printable bytes or
// more, then a NUL, or two, up to an item bound. A LEA or PEA of a routine
// points at such text right after the routine's return (EmuTOS's
// " *,:;<=>?[]|" and " :\*.*"), and the string score, which weighs runs of
// punctuation as tables, does not hold it. The bounds inside the text are
// those of the instructions it reads as; code that a label splits off after
// a return rarely ends in zero bytes exactly where the next item starts.
bool item_is_one_c_string(const CandidateFacts& f) {
  const LikelihoodContext& c = f.context();
  const std::uint64_t a = f.address();
  const Bytes rest = bytes_from(c, a);
  std::size_t run = 0;
  while (run < rest.size() && is_printable_byte(rest[run])) ++run;
  // The run covers all the printable bytes from the candidate on, so the byte after it is a NUL,
  // some other unprintable byte or the image end.
  if (run < 5) return false;
  // For "abcde" at 0x1000 the run is 5: k = 1 needs a NUL at 0x1005 and a bound at 0x1006, k = 2 a
  // second NUL and a bound at 0x1007. The size test precedes the read, and a nonzero byte ends the
  // loop.
  for (std::size_t k = 1; k <= 2 && run + k <= rest.size() && rest[run + k - 1] == 0; ++k) {
    if (is_item_bound(c, a + run + k)) return true;
  }
  return false;
}

// Passing the text runs selects the other overload of the matcher. The caller uses only whether
// there is a result.
std::optional<std::size_t> alert_at(const LikelihoodContext& c, std::uint32_t address) {
  if (c.text_runs != nullptr) return match_alert_string_at(c.text_base, c.image, address, *c.text_runs);
  return match_alert_string_at(c.text_base, c.image, address);
}

// Whole groups of 00 0n xx 00 (n <= 7) over at least 16 bytes up to the
// next item bound: a table of small longs.
bool small_long_groups(const CandidateFacts& f) {
  const Bytes rest = bytes_from(f.context(), f.address());
  // Cut to the image, since an item may reach beyond its bytes. An 18-byte item then fails as it
  // is not made of whole groups.
  const std::size_t q = std::min<std::size_t>(rest.size(), item_length(f.context(), f.address()));
  if (q < 16 || q % 4 != 0) return false;
  for (std::size_t i = 0; i < q; i += 4) {
    // The third byte of a group is free: 00 03 20 00 passes, 00 08 20 00 does not.
    if (rest[i] != 0 || rest[i + 1] > 7 || rest[i + 3] != 0) return false;
  }
  return true;
}

bool tiny_zero(const CandidateFacts& f) {
  const std::uint32_t n = item_length(f.context(), f.address());
  const Bytes rest = bytes_from(f.context(), f.address());
  // n >= 1 matters because all_of over an empty range is true, and item_length gives 0 at the end
  // of the text. The size test keeps begin() + n inside the image.
  return n >= 1 && n <= 4 && rest.size() >= n &&
         std::all_of(rest.begin(), rest.begin() + n, [](std::uint8_t b) { return b == 0; });
}

using R = RuleReason;

}  // namespace

// ---------------------------------------------------------------------------
// Scans

std::uint32_t next_item_bound(const LikelihoodContext& context, std::uint32_t address) {
  // upper_bound looks strictly past the address, so a bound at the candidate itself does not end
  // its item. With bounds 0x1000 and 0x1010, address 0x1000 gives 0x1010, and 0x1010 gives
  // text_end.
  const auto it = std::upper_bound(context.item_bounds.begin(), context.item_bounds.end(), address);
  return it != context.item_bounds.end() ? *it : context.text_end;
}

// Gives 0 at or past text_end, where no bound lies ahead, instead of letting the subtraction wrap.
std::uint32_t item_length(const LikelihoodContext& context, std::uint32_t address) {
  const std::uint32_t bound = next_item_bound(context, address);
  return bound > address ? bound - address : 0;
}

// Decodes up to eight instructions and says yes at the first junk one. Running into the next item
// or out of bytes first means no.
bool junk_ahead(const LikelihoodContext& context, std::uint32_t address) {
  std::uint64_t x = address;
  for (int i = 0; i < 8; ++i) {
    // The first round skips this test because the candidate is often a bound itself, and the scan
    // would then end before it looked at anything.
    if (i > 0 && is_item_bound(context, x)) return false;
    const Bytes rest = bytes_from(context, x);
    if (rest.size() < 2) return false;
    const auto insn = decode(context, rest, x);
    if (is_junk_insn(insn)) return true;
    x += step_of(insn);
  }
  return false;
}

// Forwards to the overload that takes a code view. The instruction start memo goes along in that
// view.
bool dead_insn_run_at(const LikelihoodContext& context, std::uint32_t address) {
  return dead_insn_run_at(span_view(context), context.item_bounds, address);
}

// Looks for an opcode word in line A or line F that the program has no evident use for. A
// trap_scan_limit of 0 makes the answer no.
bool trap_word_ahead(const LikelihoodContext& context, std::uint32_t address) {
  const DisOptions& o = options_of(context);
  const std::uint64_t limit = o.trap_scan_limit;
  // A Line-A call that code discovery reached, or any one after the first
  // instruction of a symbol: the program's own graphics calls.
  const bool symbol = in(context.symbol_addresses, address);
  std::uint64_t x = address;
  for (std::uint64_t i = 0; i < limit; ++i) {
    if (i > 0 && is_item_bound(context, x)) return false;
    const Bytes rest = bytes_from(context, x);
    if (rest.size() < 2) return false;
    const auto w = static_cast<std::uint16_t>(rest[0] << 8 | rest[1]);
    // The range is A000 to A00F. A00A as the first word of a symbol still counts as a trap unless
    // it is a code seed; as the second instruction of that symbol it is passed over and the scan
    // goes on.
    const bool known_line_a = w >= 0xA000 && w <= 0xA00F &&
                              (in(context.code_seeds, static_cast<std::uint32_t>(x)) || (i > 0 && symbol));
    const auto insn = decode(context, rest, x);
    if (w >> 12 == 0xA && !known_line_a) return true;
    if (w >> 12 == 0xF) {
      // All the tests must hold: coprocessor number 1 in bits 9 to 11, an FPU chosen in the
      // options, and a decode that gave a real F instruction. F200 passes the mask, F000 does not
      // and counts as a trap at once.
      const bool fpu_insn = (w & 0x0E00) == 0x0200 && o.fpu != m::FpuKind::None &&
                            insn.mnemonic.starts_with('F') &&
                            insn.status != m::kStatusNotInstruction;
      if (!fpu_insn) return true;
    }
    // Stepping by decoded length keeps extension words out of the test, so an operand such as A123
    // is not taken for a trap.
    x += step_of(insn);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Facts

CandidateFacts::CandidateFacts(const LikelihoodContext& context, std::uint32_t address)
    : context_(context), address_(address) {
  const Bytes at = bytes_from(context, address);
  first_word_zero_ = at.size() >= 2 && at[0] == 0 && at[1] == 0;
  // A split point that nothing names or relocates, in front of a zero word,
  // is where discovery ran into padding, not a call target. A zero word
  // followed by a byte immediate other than 0 is ORI.B #n,D0 as assemblers
  // write it: code a branch leads to, not padding.
  const bool ori_b_d0 = first_word_zero_ && at.size() >= 4 && at[2] == 0 && at[3] != 0;
  // Being a code seed is enough unless the exception applies. At a bare split point 00 00 00 00
  // loses the status, 00 00 00 05 keeps it, and a zero word with fewer than four bytes left loses
  // it. A name or a relocation keeps it in each case.
  is_code_ref_ = in(context.code_seeds, address) &&
                 !(is_split_point(context, address) && !in(context.named_addresses, address) &&
                   !in(context.reloc_targets, address) && first_word_zero_ && !ori_b_d0);
  follows_run_end_ = in(context.flow_stops, address);
  // Tries a stop 2, 4, 6 and 8 bytes back. For a stop at 0x1000 followed by 4E71 and 0000, the
  // candidate 0x1004 finds it at d = 4 and both words are filler. An odd distance is not tried.
  for (std::uint32_t d = 2; d <= 8 && !follows_run_end_; d += 2) {
    // The comparison with d comes first so that an address near zero does not wrap around in the
    // lookup.
    if (address < d || !in(context.flow_stops, address - d)) continue;
    const Bytes gap = bytes_from(context, address - d);
    // The gap is empty when it would begin below the text base, and short when the candidate lies
    // past the image end. is_filler_word needs the whole gap present.
    if (gap.size() < d) continue;
    bool filler = true;
    for (std::uint32_t k = 0; k < d && filler; k += 2) filler = is_filler_word(gap.subspan(k, 2));
    follows_run_end_ = filler;
  }
}

bool CandidateFacts::flows_as_code() const {
  // Kept after the first call, since the answer costs two scans. The trap scan runs first and a
  // hit spares the region test.
  if (!flows_as_code_) {
    flows_as_code_ = !trap_word_ahead(context_, address_) &&
                     region_is_likely_code(context_, address_, item_length(context_, address_));
  }
  return *flows_as_code_;
}

// ---------------------------------------------------------------------------
// The arms in their order

const std::array<LikelihoodArm, kLikelihoodArmCount> kLikelihoodArms = {
    // 1: a symbol whose bytes are escape text or a C string.
    +[](const CandidateFacts& f) {
      const LikelihoodContext& c = f.context();
      return vote(R::EscSym, true, [&] {
        return in(c.esc_symbol_addresses, f.address()) || in(c.cstr_symbol_addresses, f.address());
      });
    },
    // 2: a GEM parameter block or a palette named by the smart labels.
    +[](const CandidateFacts& f) {
      return vote(R::SmartParam, true, [&] {
        const auto* names = f.context().label_names;
        // Without smart labels this arm has nothing to say, so the predicate fails.
        if (names == nullptr) return false;
        const auto it = names->find(f.address());
        return it != names->end() && is_smart_param_name(it->second);
      });
    },
    // 3
    +[](const CandidateFacts& f) {
      const LikelihoodContext& c = f.context();
      return vote(R::BracketAlert, true, [&] {
        return alert_at(c, f.address()).has_value();
      });
    },
    // 4, 5: the two code arms.
    +[](const CandidateFacts& f) { return vote(R::CodeRef, true, [&] { return f.is_code_ref(); }); },
    +[](const CandidateFacts& f) { return vote(R::FlowRun, true, [&] { return f.flows_as_code(); }); },
    // 6 to 8: text and tables where decoded code ends.
    +[](const CandidateFacts& f) {
      // The short text test is accepted only here, directly at the stop. Arm 11, which tolerates
      // padding, relies on the string score alone.
      return vote(R::String, run_end(f), [&] { return probable_string(f) || item_is_one_c_string(f); });
    },
    +[](const CandidateFacts& f) { return vote(R::EscString, run_end(f), [&] { return escape_text(f); }); },
    +[](const CandidateFacts& f) {
      return vote(R::Zerofill, named_run_end(f), [&] { return small_long_groups(f); });
    },
    // 9, 10
    +[](const CandidateFacts& f) {
      return vote(R::DcwFallback, named_run_end(f), [&] { return junk_ahead(f.context(), f.address()); });
    },
    +[](const CandidateFacts& f) {
      // Same reason and predicate as arm 35 under a narrower gate, so at a run end the dead run is
      // voted on ahead of the first-word arms.
      return vote(R::DeadInsnRun, wide_run_end(f),
                  [&] { return dead_insn_run_at(f.context(), f.address()); });
    },
    // 11, 12: text just past the padding after decoded code.
    +[](const CandidateFacts& f) {
      return vote(R::String, follows_run_end_gate(f), [&] { return probable_string(f); });
    },
    +[](const CandidateFacts& f) {
      return vote(R::EscString, follows_run_end_gate(f), [&] { return escape_text(f); });
    },
    // 13
    +[](const CandidateFacts& f) {
      const LikelihoodContext& c = f.context();
      // The candidates are found elsewhere. This arm only looks them up, and the option switches
      // it off.
      return vote(R::NullRun, options_of(c).null_run_switch != 0,
                  [&] { return in(c.null_run_candidates, f.address()); });
    },
    // 14
    +[](const CandidateFacts& f) {
      // No gate, so a trap word counts even at an address that nothing names. The same scan makes
      // arm 5 fail.
      return vote(R::LineTrap, true, [&] { return trap_word_ahead(f.context(), f.address()); });
    },
    // 15
    +[](const CandidateFacts& f) { return vote(R::TinyZero, item_gate(f), [&] { return tiny_zero(f); }); },
    // 16 to 34: first words that real code does not use.
    +[](const CandidateFacts& f) {
      // The excluded ranges keep second bytes such as 0x30 from voting, while 00 10 votes. 00 00
      // matches too, so a zero item too long for arm 15 can still vote here.
      return gated_word_arm(f, R::OriTable, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return b0 == 0x00 && !between(b1, 0x28, 0x39) && !between(b1, 0x68, 0x79) &&
               !between(b1, 0xA8, 0xBF);
      });
    },
    +[](const CandidateFacts& f) {
      // The mask leaves the register bits free: 01, 03 and so on to 0F pass, so 03 0C matches and
      // 03 10 does not.
      return gated_word_arm(f, R::BtstMovep, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return (b0 & 0xF1) == 0x01 && b1 < 0x10;
      });
    },
    +[](const CandidateFacts& f) {
      // A second byte of 08 to 0F is an address register operand, which these immediate and bit
      // instructions cannot take.
      return gated_word_arm(f, R::AnDirect, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return (b0 == 0x02 || b0 == 0x04 || b0 == 0x06 || b0 == 0x08 || b0 == 0x0A || b0 == 0x0C) &&
               (b1 & 0xF8) == 0x08;
      });
    },
    +[](const CandidateFacts& f) {
      // The two top bits of the second byte are the size here, and 11 is none of byte, word or
      // long. 0x08 is absent from the list because in bit instructions those bits select the
      // operation.
      return gated_word_arm(f, R::IllegalSize, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return (b0 == 0x02 || b0 == 0x04 || b0 == 0x06 || b0 == 0x0A || b0 == 0x0C) && b1 >= 0xC0;
      });
    },
    +[](const CandidateFacts& f) {
      // Reads as a byte move out of an address register, as in 12 09, which the 68000 does not
      // have.
      return gated_word_arm(f, R::MoveBAn, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return even_in(b0, 0x10, 0x1E) && (b1 & 0xF8) == 0x08;
      });
    },
    +[](const CandidateFacts& f) {
      // OR.B between data registers is a legal instruction, so this is only a sign of data and
      // leans on the gate.
      return gated_word_arm(f, R::OrB, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return even_in(b0, 0x80, 0x8E) && b1 < 0x08;
      });
    },
    +[](const CandidateFacts& f) {
      return gated_word_arm(f, R::OrAn, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return even_in(b0, 0x80, 0x8E) && ((b1 & 0xF8) == 0x48 || (b1 & 0xF8) == 0x88);
      });
    },
    +[](const CandidateFacts& f) {
      // Also a legal form, but 20 20 is two spaces, so blank-padded text matches.
      return gated_word_arm(f, R::MoveLPredec, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return even_in(b0, 0x20, 0x2E) && (b1 & 0xF8) == 0x20;
      });
    },
    +[](const CandidateFacts& f) {
      return gated_word_arm(f, R::MoveLUndef, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return even_in(b0, 0x20, 0x2E) && b1 == 0xFF;
      });
    },
    +[](const CandidateFacts& f) {
      // Second bytes 3A to 3F are byte size with a PC-relative, immediate or unassigned operand,
      // none of which these instructions can write to.
      return gated_word_arm(f, R::UnaryPcRel, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return (b0 == 0x40 || b0 == 0x42 || b0 == 0x44 || b0 == 0x46) && between(b1, 0x3A, 0x3F);
      });
    },
    +[](const CandidateFacts& f) {
      // Checks only for a printable byte after the escape, not for a known command as escape_text
      // does, and it needs no run end.
      return gated_word_arm(f, R::Vt52, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return b0 == 0x1B && between(b1, 0x20, 0x7E);
      });
    },
    +[](const CandidateFacts& f) {
      // Needs six bytes, as the opcode and its whole zero address are compared.
      return gated_word_arm(f, R::JmpZero, 6, [](std::uint8_t, std::uint8_t, Bytes b) {
        return b[0] == 0x4E && b[1] == 0xF9 && b[2] == 0 && b[3] == 0 && b[4] == 0 && b[5] == 0;
      });
    },
    +[](const CandidateFacts& f) {
      // The limit of 0x80 leaves LEA (such as 41 F9) and CHK.W alone, whose second bytes start at
      // C0 and 80.
      return gated_word_arm(f, R::MiscChk, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return odd_in(b0, 0x41, 0x4F) && b1 < 0x80;
      });
    },
    +[](const CandidateFacts& f) {
      return gated_word_arm(f, R::ClrWAn, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return b0 == 0x42 && (b1 & 0xF8) == 0x48;
      });
    },
    +[](const CandidateFacts& f) {
      // MOVEQ needs bit 8 clear, so an odd first byte cannot be one. Text such as "so" (73 6F)
      // lands here.
      return gated_word_arm(f, R::IllegalMoveq, 2, [](std::uint8_t b0, std::uint8_t, Bytes) {
        return odd_in(b0, 0x71, 0x7F);
      });
    },
    // 31 has no gate: no code writes a word to mode 7 register 7.
    +[](const CandidateFacts& f) {
      return word_arm(f, R::IllegalMoveWDst, true, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return b0 == 0x3F && b1 >= 0xC0;
      });
    },
    +[](const CandidateFacts& f) {
      // Needs four bytes because b[3], the low byte of the immediate word, must be zero. b[2] is
      // not looked at.
      return gated_word_arm(f, R::AndiEoriZero, 4, [](std::uint8_t b0, std::uint8_t b1, Bytes b) {
        return (b0 == 0x02 || b0 == 0x0A) && b1 <= 0x07 && b[3] == 0x00;
      });
    },
    +[](const CandidateFacts& f) {
      return gated_word_arm(f, R::NegxB, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return b0 == 0x40 && b1 < 0x08;
      });
    },
    +[](const CandidateFacts& f) {
      // MOVEM loads have a second byte of 80 or more, so they do not match.
      return gated_word_arm(f, R::MovemUndef, 2, [](std::uint8_t b0, std::uint8_t b1, Bytes) {
        return b0 == 0x4C && b1 < 0x80;
      });
    },
    // 35
    +[](const CandidateFacts& f) {
      // Catches the named and relocated items that arm 10 passes over because no decoded flow
      // stops there. Coming last, it follows the more specific first-word reasons.
      return vote(R::DeadInsnRun, item_gate(f), [&] { return dead_insn_run_at(f.context(), f.address()); });
    },
};

}  // namespace zuviz
