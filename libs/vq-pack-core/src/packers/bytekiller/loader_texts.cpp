/*
 * Embeds seven Bytekiller loader texts, each a character array initialised from an included .inc
 * file, and hands them out as string views. The arrays have static storage, so the views own
 * nothing and stay valid for the whole run. Nothing is decoded here: program.cpp turns the texts
 * into bytes.
 */
#include "packers/bytekiller/loader_texts.hpp"

namespace vq::pack {
namespace {

constexpr char kBytekillerHistoricalV20[] =
#include "packers/bytekiller/loaders/historical_2_0.hex.inc"
    ;
constexpr char kBytekillerHistoricalV30[] =
#include "packers/bytekiller/loaders/historical_3_0.hex.inc"
    ;
constexpr char kBytekillerCorrectedV20[] =
#include "packers/bytekiller/loaders/corrected_2_0.hex.inc"
    ;
constexpr char kBytekillerCorrectedV30[] =
#include "packers/bytekiller/loaders/corrected_3_0.hex.inc"
    ;
constexpr char kBytekillerEarlierV20[] =
#include "packers/bytekiller/loaders/earlier_2_0.hex.inc"
    ;
constexpr char kBytekillerEarlierV30[] =
#include "packers/bytekiller/loaders/earlier_3_0.hex.inc"
    ;
constexpr char kBytekillerJpmV20r[] =
#include "packers/bytekiller/loaders/jpm_2_0r.hex.inc"
    ;

// Takes the array by reference so that N is deduced from it. N counts the closing NUL, which N - 1
// leaves out: a literal of four characters has N = 5 and gives a view of length 4.
template <std::size_t N>
constexpr std::string_view bytekiller_text_of(const char (&text)[N]) {
  return {text, N - 1};
}

}  // namespace

std::string_view bytekiller_historical_v20_text() { return bytekiller_text_of(kBytekillerHistoricalV20); }
std::string_view bytekiller_historical_v30_text() { return bytekiller_text_of(kBytekillerHistoricalV30); }
std::string_view bytekiller_corrected_v20_text() { return bytekiller_text_of(kBytekillerCorrectedV20); }
std::string_view bytekiller_corrected_v30_text() { return bytekiller_text_of(kBytekillerCorrectedV30); }
std::string_view bytekiller_earlier_v20_text() { return bytekiller_text_of(kBytekillerEarlierV20); }
std::string_view bytekiller_earlier_v30_text() { return bytekiller_text_of(kBytekillerEarlierV30); }
std::string_view bytekiller_jpm_v20r_text() { return bytekiller_text_of(kBytekillerJpmV20r); }

}  // namespace vq::pack
