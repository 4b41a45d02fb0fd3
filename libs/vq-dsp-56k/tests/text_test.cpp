#include "vq/dsp56k/text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vq/dsp56k/cycles.hpp"
#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {
namespace {

DspInstruction decode(const std::vector<std::uint32_t>& words) { return decode_dsp_instruction(words, 0x40); }

class MapLabels final : public DspLabelResolver {
 public:
  explicit MapLabels(std::map<std::uint32_t, std::string> p) : p_(std::move(p)) {}
  std::optional<std::string_view> lookup(std::uint8_t space, std::uint32_t address) const override {
    if (space != kSpaceP) return std::nullopt;
    const auto it = p_.find(address);
    if (it == p_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::uint32_t, std::string> p_;
};

struct TextCase {
  std::vector<std::uint32_t> words;
  const char* text;
};

const TextCase kTexts[] = {
    // Words without operands, and the data lines of words that are none.
    {{0x000000}, "NOP"},
    {{0x00000C}, "RTS"},
    {{0x00008C}, "ENDDO"},
    {{0x000005}, "ILLEGAL"},
    {{0x000001}, "DC $000001  ; unknown"},
    {{0x0BC0E5}, "DC $0BC0E5  ; unknown"},
    // Parallel instructions: ALU operands in a column of 16 before moves.
    {{0x200000}, "DC $200000  ; parallel"},
    {{0x200004}, "DC $200004  ; parallel"},
    {{0x200013}, "CLR     A"},
    {{0x200001}, "TFR     B,A"},
    {{0x200029}, "ADC     X,B"},
    {{0x20008C}, "MPY     -X0,X0,B"},
    {{0x2000F7}, "MACR    -Y1,X1,A"},
    {{0xF09800}, "MOVE    X:(R0)+,X0      Y:(R4)+,Y0"},
    {{0xF09840}, "ADD     X0,A            X:(R0)+,X0      Y:(R4)+,Y0"},
    {{0x8F4800}, "MOVE    B,X:(R0)+N0     B,Y:(R6)"},
    {{0x56BF13}, "CLR     A               X:$003F,A"},
    {{0x56E800}, "MOVE    X:(R0+N0),A"},
    {{0x6D5900}, "MOVE    R5,Y:(R1)+"},
    {{0x11A000}, "MOVE    X:(R0),X0       A,Y1"},
    // R:Y and class II through Y: the register move comes first.
    {{0x1B5900}, "MOVE    B,X0            B,Y:(R1)+"},
    {{0x11DC50}, "ADD     Y0,A            A,X0            Y:(R4)+,Y1"},
    {{0x1CF400, 0x123456}, "MOVE    B,X1            #$123456,Y0"},
    {{0x208E00}, "MOVE    X0,A"},
    {{0x204000}, "MOVE    (R0)-N0"},
    {{0x205B00}, "MOVE    (R3)+"},
    {{0x4A8500}, "MOVE    L:$0005,AB"},
    {{0x4B0500}, "MOVE    BA,L:$0005"},
    {{0x40C800}, "MOVE    L:(R0)+N0,A10"},
    {{0x48F000, 0x001234}, "MOVE    L:>$1234,A"},
    {{0x08A013}, "CLR     A               Y0,A            A,Y:(R0)"},
    {{0x082013}, "CLR     A               A,X:(R0)        X0,A"},
    {{0x200100}, "DC $200100  ; parallel"},  // registers that name nothing
    {{0x5E7400, 0x000111}, "DC $5E7400  ; parallel"},  // an immediate where memory is written
    // Immediates: the mark tells the assembler the form.
    {{0x44F400, 0x000012}, "MOVE    #>$12,X0"},
    {{0x44F400, 0x123456}, "MOVE    #$123456,X0"},
    {{0x44F400, 0x120000}, "MOVE    #>$120000,X0"},
    {{0x44F400, 0xFFFF80}, "MOVE    #>$FFFF80,X0"},
    {{0x44F400, 0xFFFF7F}, "MOVE    #$FFFF7F,X0"},
    {{0x44F400, 0x000100}, "MOVE    #$100,X0"},
    {{0x241200}, "MOVE    #<$120000,X0"},
    {{0x321200}, "MOVE    #<$12,R2"},
    {{0x2C3400}, "MOVE    #<$34,A1"},
    {{0x60F400, 0x000012}, "MOVE    #>$12,R0"},
    {{0x60F400, 0x001234}, "MOVE    #$1234,R0"},
    {{0x11B400, 0x000777}, "MOVE    #$777,X0        A,Y1"},
    // MOVEP.
    {{0x084420}, "MOVEP   X:>$FFE0,X0"},
    {{0x08C420}, "MOVEP   X0,X:>$FFE0"},
    {{0x08D860}, "MOVEP   P:(R0)+,X:$FFE0"},
    {{0x09F4BF, 0x000007}, "MOVEP   #>$7,Y:$FFFF"},
    {{0x0845BF}, "MOVEP   X:>$FFFF,X:(R5)-N5"},
    {{0x0870C0, 0x00FFE0}, "MOVEP   X:<$FFC0,Y:>$FFE0"},
    {{0x0870C0, 0x000010}, "MOVEP   X:>$FFC0,Y:>$0010"},
    {{0x084000}, "DC $084000  ; movep"},
    // MOVEC: the other operand comes first when it is the source.
    {{0x05FFA0}, "MOVEC   #$FF,M0"},
    {{0x04C4B9}, "MOVEC   X0,SR"},
    {{0x0444B9}, "MOVEC   SR,X0"},
    {{0x053F60}, "MOVEC   M0,Y:<$3F"},
    {{0x05F421, 0xFFFFFF}, "MOVEC   #$FFFFFF,M1"},
    {{0x055821}, "MOVEC   M1,X:(R0)+"},
    {{0x04C0B9}, "DC $04C0B9  ; movec"},
    // Loops.
    {{0x060380, 0x00001F}, "DO      #$3,$0020"},
    {{0x060380, 0x00FFFF}, "DO      #$3,$0000"},
    {{0x060000, 0x001234}, "DO      X:$00,$1235"},
    {{0x06C400, 0x000042}, "DO      X0,$0043"},
    {{0x067040, 0x000050, 0}, "DO      Y:>$0050,$0051"},
    {{0x0618A5}, "REP     #$518"},
    {{0x065820}, "REP     X:(R0)+"},
    {{0x067420, 0x000005}, "DC $067420  ; rep"},  // a count read from an immediate "address"
    {{0x06C020}, "DC $06C020  ; rep"},
    // MOVEM, LUA, Tcc, ANDI/ORI, DIV, NORM.
    {{0x07120E}, "MOVEM   A,P:$0012"},
    {{0x07F084, 0x001234}, "MOVEM   P:>$1234,X0"},
    {{0x044B12}, "LUA     (R3)+N3,R2"},
    {{0x032041}, "TNE     X0,A            R0,R1"},
    {{0x027000}, "TGT     B,A"},
    {{0x022010}, "DC $022010  ; TNE"},
    {{0x00FEB8}, "ANDI    #$FE,MR"},
    {{0x0000B9}, "ANDI    #$00,CCR"},
    {{0x0000FA}, "ORI     #$00,OMR"},
    {{0x00FEBC}, "DC $00FEBC  ; ANDI"},
    {{0x00FEBB}, "DC $00FEBB  ; ANDI"},
    {{0x0004FF}, "DC $0004FF  ; ORI"},
    {{0x018040}, "DIV     X0,A"},
    {{0x01D518}, "NORM    R5,B"},
    // Bit operations and bit jumps.
    {{0x0A0005}, "BCLR    #5,X:$00"},
    {{0x0BA805}, "BCHG    #5,X:$FFE8"},
    {{0x0AF96D}, "BSET    #13,SR"},
    {{0x0A5817}, "BCLR    #23,X:(R0)+"},
    {{0x0A0018}, "DC $0A0018  ; BCLR"},
    {{0x0AC045}, "DC $0AC045  ; BCLR"},
    {{0x0AA983, 0x000040}, "JCLR    #3,X:$FFE9,$0040"},
    {{0x0AC420, 0x001234}, "JSET    #0,X0,$1234"},
    // Jumps.
    {{0x0C0123}, "JMP     <$0123"},
    {{0x0D0123}, "JSR     <$0123"},
    {{0x0E2123}, "JNE     <$0123"},
    {{0x0FFFFF}, "JSLE    <$0FFF"},
    {{0x0AF080, 0x001234}, "JMP     >$1234"},
    {{0x0BE080}, "JSR     (R0)"},
    {{0x0AE0A2}, "JNE     (R0)"},
    {{0x0AF480, 0x000001}, "DC $0AF480  ; jump"},
};

TEST(DspText, RecordsAreWrittenAsTheListingShowsThem) {
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(dsp_instruction_plain_text(decode(c.words)), c.text) << fmt::format("${:06X}", c.words[0]);
  }
}

TEST(DspText, PTargetsTakeTheirLabels) {
  const MapLabels labels({{0x1234, "L1"}, {0x0123, "SHORT"}, {0x0043, "LOOP_END"}, {0x0040, "TOP"}});
  const struct {
    std::vector<std::uint32_t> words;
    const char* text;
  } cases[] = {
      {{0x0AF080, 0x001234}, "JMP     L1"},
      {{0x0C0123}, "JMP     <SHORT"},
      {{0x06C400, 0x000042}, "DO      X0,LOOP_END"},
      {{0x0AC420, 0x001234}, "JSET    #0,X0,L1"},
      {{0x0AF080, 0x001235}, "JMP     >$1235"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_dsp_instruction(decode(c.words), labels), c.text);
}

// The a56 spelling: a bare address is long, "<" short, "<<" a peripheral;
// "#<" takes the 8-bit field as it stands in the word. What a56 cannot
// write back into the same words is data.
TEST(DspText, A56Syntax) {
  const MapLabels labels({{0x0040, "TOP"}});
  const struct {
    std::vector<std::uint32_t> words;
    const char* text;
  } cases[] = {
      {{0x5FA000}, "MOVE    Y:<$0020,B"},
      {{0x56F000, 0x000010}, "MOVE    X:$0010,A"},
      {{0x48F000, 0x001234}, "MOVE    L:$1234,A"},
      {{0x489000}, "MOVE    L:<$0010,A"},
      {{0x252000}, "MOVE    #<$20,X1"},
      {{0x2FFF00}, "MOVE    #<$FF,B"},
      {{0x305100}, "MOVE    #<$51,R0"},
      {{0x44F400, 0x000012}, "MOVE    #>$12,X0"},
      {{0x10B400, 0x123456}, "MOVE    #$123456,X0     A,Y0"},
      {{0x0AF080, 0x001234}, "JMP     $1234"},
      {{0x0AF080, 0x000040}, "JMP     TOP"},
      {{0x0C0040}, "JMP     <TOP"},
      {{0x08F4A3, 0x123456}, "MOVEP   #$123456,X:<<$FFE3"},
      {{0x084423}, "MOVEP   X:<<$FFE3,X0"},
      {{0x0870A3, 0x000010}, "MOVEP   X:<<$FFE3,X:$0010"},
      {{0x08D860}, "MOVEP   P:(R0)+,X:<<$FFE0"},
      {{0x0AA000}, "BCLR    #0,X:<<$FFE0"},
      {{0x0A1021}, "BSET    #1,X:<$10"},
      {{0x0A7022, 0x001234}, "BSET    #2,X:$1234"},
      {{0x0A1080, 0x000040}, "JCLR    #0,X:<$10,TOP"},
      {{0x061000, 0x00003F}, "DO      X:<$10,TOP"},
      {{0x079004}, "MOVEM   P:<$0010,X0"},
      {{0x0512A0}, "MOVEC   #<$12,M0"},
      {{0x05F420, 0x001234}, "MOVEC   #$1234,M0"},
      {{0x000005}, "ILLEGAL"},
      // Forms a56 would write as other words.
      {{0x05F420, 0x000012}, "DC $05F420  ; movec"},                    // it takes the short form
      {{0x067020, 0x000010}, "DC $067020  ; rep"},                      // it shortens the address
      {{0x0A70A0, 0x001234, 0x000040}, "DC $0A70A0  ; JSET"},           // it has no third word
      {{0x0870A3, 0x00FFE0}, "DC $0870A3  ; movep"},                    // it refuses I/O to I/O
      {{0xFA9800}, "DC $FA9800  ; parallel"},                           // it refuses A twice
      {{0x01817F}, "DC $01817F  ; not the word a56 writes for DIV Y1,B"},
      {{0x0AF080, 0x011234}, "DC $0AF080  ; not the word a56 writes for JMP $1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_dsp_instruction(decode(c.words), labels, DspSyntax::A56), c.text)
        << fmt::format("${:06X}", c.words[0]);
  }
}

TEST(DspText, MovepNeedsExactlyOneMove) {
  DspInstruction r = decode({0x084420});
  r.moves[1] = r.moves[0];
  r.move_count = 2;
  EXPECT_EQ(dsp_instruction_plain_text(r), "DC $084420  ; movep");
  r.moves = {};
  r.move_count = 0;
  EXPECT_EQ(dsp_instruction_plain_text(r), "DC $084420  ; movep");
}

TEST(DspText, RegisterAndEffectiveAddressForms) {
  EXPECT_EQ(format_dsp_register({DspReg::Nn, 3}), "N3");
  EXPECT_EQ(format_dsp_register({DspReg::LC, 0}), "LC");
  EXPECT_EQ(format_dsp_register({DspReg::Raw, 3}), std::nullopt);
  EXPECT_EQ(format_dsp_register({DspReg::None, 0}), std::nullopt);
  const struct {
    DspEa ea;
    const char* text;
  } eas[] = {
      {{DspEaMode::Indirect, 3, 0}, "(R3)"},          {{DspEaMode::PreDecrement, 3, 0}, "-(R3)"},
      {{DspEaMode::PostDecrement, 3, 0}, "(R3)-"},    {{DspEaMode::PostIncrement, 3, 0}, "(R3)+"},
      {{DspEaMode::PostDecrementN, 3, 0}, "(R3)-N3"}, {{DspEaMode::PostIncrementN, 3, 0}, "(R3)+N3"},
      {{DspEaMode::IndexedN, 3, 0}, "(R3+N3)"},       {{DspEaMode::ShortAbsolute, 0, 0x3F}, "$003F"},
      {{DspEaMode::LongAbsolute, 0, 0x12}, ">$0012"}, {{DspEaMode::Immediate, 0, 0x1F}, "#$1F"},
  };
  for (const auto& e : eas) EXPECT_EQ(format_dsp_ea(e.ea), e.text);
  EXPECT_EQ(format_dsp_space_ea(kSpaceY, {DspEaMode::Indirect, 1, 0}), "Y:(R1)");
  EXPECT_EQ(format_dsp_space_ea(kSpaceP, {DspEaMode::Indirect, 1, 0}), "P:(R1)");
  EXPECT_EQ(format_dsp_space_ea(kSpaceX, {DspEaMode::Immediate, 0, 0x12}), "#$12");
}

TEST(DspText, EveryDecodedWordGivesTextOrADataLine) {
  // No record of any first word makes the formatter fail to answer, and a
  // data line is always the word itself with a remark.
  for (std::uint32_t word = 0; word < (1u << 24); word += 61) {
    const std::uint32_t window[3] = {word, 0x00FFE0, 0x000123};
    const std::string text = dsp_instruction_plain_text(decode_dsp_instruction(window, 0));
    ASSERT_FALSE(text.empty()) << word;
    if (text.starts_with("DC ")) {
      ASSERT_TRUE(text.starts_with(fmt::format("DC ${:06X}  ; ", word))) << text;
    }
  }
}

struct CycleCase {
  std::vector<std::uint32_t> words;
  unsigned cycles;
};

const CycleCase kCycles[] = {
    {{0x000000}, 1},                       // NOP
    {{0x00000C}, 2},                       // RTS
    {{0x000006}, 4},                       // SWI
    {{0x060380, 0x000042}, 3},             // DO #3
    {{0x067040, 0x000050, 0}, 4},          // DO with a long absolute count address
    {{0x56E800}, 2},                       // X:(R0+N0)
    {{0x56D800}, 1},                       // X:(R0)+
    {{0x56F800}, 2},                       // X:-(R0)
    {{0xF09800}, 1},                       // XY moves, no -(Rn)
    {{0x44F400, 0x123456}, 2},             // long immediate
    {{0x241200}, 1},                       // short immediate
    {{0x0AF080, 0x001234}, 3},             // JMP long absolute
    {{0x0AE080}, 2},                       // JMP (R0)
    {{0x0C0123}, 2},                       // 12-bit JMP
    {{0x084420}, 2},                       // MOVEP register form, address long absolute
    {{0x08D860}, 3},                       // MOVEP P:(R0)+
    {{0x09F4BF, 0x000007}, 3},             // MOVEP immediate to a peripheral
    {{0x07F084, 0x001234}, 4},             // MOVEM P:>$1234
    {{0x0AA983, 0x000040}, 3},             // JCLR
    {{0x0A5817}, 2},                       // BCLR X:(R0)+
    {{0x0A7017, 0x000010}, 3},             // BCLR X:>$0010
    {{0x05F421, 0xFFFFFF}, 2},             // MOVEC from a long immediate
    {{0x044B12}, 2},                       // LUA
    {{0x000005}, 4},                       // ILLEGAL traps as SWI does
};

TEST(DspCycles, BasePlusModePenalties) {
  for (const CycleCase& c : kCycles) {
    EXPECT_EQ(dsp_instruction_cycles(decode(c.words)), c.cycles) << fmt::format("${:06X}", c.words[0]);
  }
}

}  // namespace
}  // namespace vq::dsp56k
