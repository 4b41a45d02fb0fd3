/*
 * Finds C start-up code, basepage code and return-address juggling in a decoded program and turns
 * the findings into comments laid over the ones made earlier. The recogniser step hands one view
 * of the program to every recogniser it is given and also collects library votes. The basepage
 * step runs the start-up analysis first, then the small-model analysis, then the return-address
 * scan, all adding to one table. Neither step changes the inputs or the prior table; both work on
 * additions that they return.
 */
#include "pipeline/startup_pass.hpp"

#include <array>
#include <utility>

#include "annotate/basepage.hpp"
#include "core/dis_options.hpp"
#include "input/decode_front.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "labels/image_callbacks.hpp"
#include "labels/label_selection.hpp"
#include "annotate/comment_merge.hpp"
#include "input/tos_loader.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

namespace m = vq::m68k;

// A start-up recognised this way outweighs any number of routine matches.
constexpr std::uint32_t kStartupVote = 10;
// How sure the verdict of a recognised start-up is.
constexpr std::uint8_t kStartupConfidence = 2;

// Accepts both (A7) and 0(A7), which address the same long.
bool is_stack_top(const m::Operand& op) {
  if (const auto* ind = op.get<m::AddrInd>()) return ind->reg == 7;
  if (const auto* disp = op.get<m::AddrDisp>()) return disp->an == 7 && disp->disp == 0;
  return false;
}

bool is_a7(const m::Operand& op) {
  const auto* an = op.get<m::AddrReg>();
  return an != nullptr && an->reg == 7;
}

bool is_immediate(const m::Operand& op, std::uint32_t value) {
  const auto* imm = op.get<m::Immediate>();
  return imm != nullptr && imm->value == value;
}

// ADDQ.L or ADDI.L #n,(A7): the return address skips n bytes of inline
// parameters. None when the instruction has the form but n is no such count.
enum class Advance : std::uint8_t { NotThisForm, Out, In };

Advance return_address_advance(const m::DecodedInstruction& insn, std::uint32_t& n) {
  if ((insn.mnemonic_class != m::MnemonicClass::Addq && insn.mnemonic_class != m::MnemonicClass::Addi) ||
      insn.size != m::InstructionSize::longword() || !is_stack_top(insn.operands[1])) {
    return Advance::NotThisForm;
  }
  const auto* imm = insn.operands[0].get<m::Immediate>();
  if (imm == nullptr) return Advance::NotThisForm;
  if (imm->value < 1 || imm->value > 64) return Advance::Out;
  n = imm->value;
  return Advance::In;
}

// ADDQ, ADDA or ADD #4,A7, or LEA 4(A7),A7: the caller's return address is
// dropped.
bool drops_return_address(const m::DecodedInstruction& insn) {
  // (ADDI takes no address register.)
  if (m::operation_of(insn) == m::Operation::Add) {
    return is_immediate(insn.operands[0], 4) && is_a7(insn.operands[1]);
  }
  // LEA is tested by its effect, apart from the additions, because its 4 is a displacement on A7
  // and not an immediate operand.
  if (m::class_facts(insn).effect == m::EffectKey::Lea) {
    const auto* disp = insn.operands[0].get<m::AddrDisp>();
    return disp != nullptr && disp->an == 7 && disp->disp == 4 && is_a7(insn.operands[1]);
  }
  return false;
}

// A call straight before the stack adjustment pushed its own return
// address and popped it again: the four bytes then removed are the call's
// argument, however the code goes on.
bool is_call(const m::DecodedInstruction& insn) { return m::flow_of(insn.mnemonic_class) == m::FlowKind::Call; }

// A BRA or JMP, or RTS (not the returns from an exception or with a
// displacement).
bool leaves_routine(const m::DecodedInstruction& insn) {
  const m::ClassFacts& facts = m::class_facts(insn);
  return facts.flow == m::FlowKind::Jump || facts.effect == m::EffectKey::Return;
}

// The view borrows: `decode_at` holds `in` by reference, and the other two readers hold a copy of
// `image`, whose bytes still belong to the run. It must not be used after `in` is gone.
StartupProgramView startup_view(const AnnotationInputs& in, const CodeImage& image) {
  const TosProgram& program = *in.program;
  StartupProgramView view;
  view.instruction_starts = flow_of(in);
  view.text_start = program.text_start;
  view.text_end = program.text_end;
  view.bss_start = program.bss_start;
  view.bss_end = program.bss_end;
  view.decode_at = [&in](std::uint32_t a) { return decode_insn_at_address(in.image, a); };
  view.read_u16 = [image](std::uint32_t a) -> std::optional<std::uint16_t> {
    // Addresses are unsigned, so without this test one below the base would wrap to a huge offset
    // in the subtraction.
    if (a < image.base) return std::nullopt;
    return vq::read_be16(image.bytes, std::size_t{a - image.base});
  };
  view.bytes_from = [image](std::uint32_t a) { return image_bytes_from(image, a); };
  return view;
}

}  // namespace

std::span<const StartupRecogniser> c_startup_recognisers() {
  // Static, because the span handed back points into this array and has to outlive the call.
  static const std::array<StartupRecogniser, 4> recognisers{{
      {0, detect_pure_c_startup},
      {5, detect_ahcc_startup},
      {4, detect_lattice_startup},
      {1, detect_vbcc_startup},
  }};
  return recognisers;
}

StartupProduct run_startup_recognisers(const AnnotationInputs& in, const CommentTable& prior,
                                       std::span<const StartupRecogniser> recognisers) {
  const AnnotationSettings& o = in.settings;
  StartupProduct made{.comments = CommentTable::over(prior), .library_votes = {}, .startup_family = {},
                      .library_vote = {}};
  // One of the two switches is enough to run the recognisers. With basepage annotation alone the
  // comments are added, but the votes and the verdict stay empty.
  if (!o.annotate_stdlib && !o.annotate_basepage) return made;
  CommentTable& comments = made.comments;
  const CodeImage image{in.image.text_start, in.image.bytes};
  const StartupProgramView view = startup_view(in, image);
  for (const StartupRecogniser& r : recognisers) {
    // The loop does not stop at the first match. If the recognisers of families 0 and 4 both
    // match, each family gets 10 votes, and `startup_family` and `library_vote` end up naming
    // family 4, the later one. For comments it is the other way round: at a shared address the
    // earlier recogniser's text stays.
    std::optional<StartupMatch> match = r.detect(view);
    if (!match) continue;
    if (o.annotate_stdlib) {
      made.library_votes[static_cast<LibraryFamily>(r.family)] += kStartupVote;
      made.startup_family = r.family;
      made.library_vote = LibraryVote{r.family, kStartupConfidence};
    }
    for (StartupComment& c : match->comments) add_comment_keep_first(comments, c.address, std::move(c.text));
  }
  return made;
}

// Judges an instruction together with its neighbours in `starts`, so the list has to be in address
// order. An instruction gets at most one of the two comments.
void add_return_address_comments(
    std::span<const std::uint32_t> starts,
    const std::function<std::optional<m::DecodedInstruction>(std::uint32_t)>& decode_at,
    CommentTable& comments) {
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto insn = decode_at(starts[i]);
    if (!insn || insn->is_data()) continue;
    std::uint32_t n = 0;
    switch (return_address_advance(*insn, n)) {
      case Advance::In:
        add_address_comment(
            comments, insn->address,
            "advance return address on stack (+" + std::to_string(n) + " bytes inline params)");
        // Inside the switch, `continue` moves the outer loop on to the next instruction, while the
        // `break` of `NotThisForm` only leaves the switch and goes on to the pop test below.
        continue;
      case Advance::Out:
        continue;
      case Advance::NotThisForm:
        break;
    }
    // The last instruction has no successor that could show the routine being left, so a pop there
    // gets no comment.
    if (!drops_return_address(*insn) || i + 1 == starts.size()) continue;
    if (i > 0) {
      const auto before = decode_at(starts[i - 1]);
      // The call must end exactly where this instruction starts. A 4-byte BSR at 0x100 before
      // ADDQ.L #4,A7 at 0x104 is ordinary argument clean-up and is skipped. The sum is made in 64
      // bits so that it cannot wrap at the top of the address range.
      if (before && !before->is_data() && is_call(*before) &&
          std::uint64_t{before->address} + before->length == insn->address) {
        continue;
      }
    }
    // Only a pop followed by a jump or RTS is taken as dropping the caller's return address;
    // elsewhere the same instruction may just free a local or an argument.
    const auto next = decode_at(starts[i + 1]);
    if (next && !next->is_data() && leaves_routine(*next)) {
      add_address_comment(comments, insn->address, "pop caller return address from stack");
    }
  }
}

CommentTable run_basepage_pass(const AnnotationInputs& in, const CommentTable& prior) {
  const AnnotationSettings& o = in.settings;
  const TosProgram& program = *in.program;
  CommentTable comments = CommentTable::over(prior);
  if (!o.annotate_basepage || (program.kind != InputKind::Tos && program.kind != InputKind::Cpx)) {
    return comments;
  }
  const std::span<const std::uint32_t> starts = flow_of(in);
  // `loaded` holds the bytes of the run's image, unlike `stored` below, which reads the file; both
  // place their first byte at `text_start`.
  const CodeImage loaded{program.text_start, in.image.bytes};
  // The start-up analyses read the TEXT only.
  const InstructionAt text_decode_at = [&](std::uint32_t a) {
    if (a >= program.text_end) return std::optional<m::DecodedInstruction>();
    return decode_at_with_models(loaded, a, o.cpu, o.fpu);
  };
  BasepageAnnotations startup =
      annotate_basepage_startup(starts, program.text_start, program.text_end, text_decode_at);
  for (auto& [address, text] : startup.comments) add_comment_keep_first(comments, address, std::move(text));

  // The relocated longs as the file holds them, behind its header.
  const std::span<const std::uint8_t> file = in.file;
  // A file no longer than its header gives an empty image, since `subspan` may not start beyond
  // the end of the span.
  const CodeImage stored{program.text_start,
                         file.size() > kTosHeaderSize ? file.subspan(kTosHeaderSize)
                                                      : std::span<const std::uint8_t>()};
  const RelocatedLongAt relocated_long_at = [&](std::uint32_t a) {
    return read_relocated_long(stored, a);
  };
  if (auto small = analyse_small_model_base(starts, in.bounds, program.relocs, text_decode_at,
                                            relocated_long_at)) {
    for (auto& [address, text] : small->notes) {
      add_address_comment(comments, address, std::move(text));
    }
  }

  // Decodes through the run's own image, without the cut at `text_end` that `text_decode_at` makes
  // for the two analyses above.
  add_return_address_comments(
      starts, [&in](std::uint32_t a) { return decode_insn_at_address(in.image, a); }, comments);
  return comments;
}

}  // namespace zuviz
