// The inventory of stored loader stubs, as data: one row per stub in the
// order of the packer modules, and the decode errors of each module. A
// row's text is filled in by its packer's module once that loader is
// written and proven; until then the row says what the loader must be.
#include <initializer_list>

#include "packers/aplib/loader_text.hpp"
#include "packers/bapack/loader_text.hpp"
#include "packers/brieflz/loader_text.hpp"
#include "packers/bytekiller/loader_texts.hpp"
#include "packers/compress/loader_text.hpp"
#include "packers/cranker/loader_text.hpp"
#include "packers/crm/loader_text.hpp"
#include "packers/dbug/loader_texts.hpp"
#include "packers/dek/loader_text.hpp"
#include "packers/delta/loader_text.hpp"
#include "packers/doynamite/loader_text.hpp"
#include "packers/escape/loader_text.hpp"
#include "packers/exomizer/loader_text.hpp"
#include "packers/fire/loader_texts.hpp"
#include "packers/fourpak/loader_text.hpp"
#include "packers/ftlp/loader_text.hpp"
#include "packers/godpack/loader_text.hpp"
#include "packers/gollum/loader_text.hpp"
#include "packers/happy/loader_text.hpp"
#include "packers/idragon/loader_text.hpp"
#include "packers/imploder/loader_text.hpp"
#include "packers/jam/loader_texts.hpp"
#include "packers/jek/loader_texts.hpp"
#include "packers/lpacker/loader_text.hpp"
#include "packers/lsd/loader_text.hpp"
#include "packers/lz4/loader_text.hpp"
#include "packers/lzsa/loader_texts.hpp"
#include "packers/mbpack/loader_text.hpp"
#include "packers/mcapack/loader_text.hpp"
#include "prg/stub_inventory.hpp"

namespace vq::pack {
namespace {

struct PrgStubRowMaker {
  PrgStubRow row;
  constexpr PrgStubRowMaker with_header(std::uint32_t prgflags, std::uint16_t absflag) const {
    PrgStubRowMaker m = *this;
    m.row.prgflags = prgflags;
    m.row.absflag = absflag;
    return m;
  }
  // The module's stored text, once the loader is written.
  constexpr PrgStubRowMaker with_text(PrgStubText text) const {
    PrgStubRowMaker m = *this;
    m.row.text = text;
    return m;
  }
  constexpr operator PrgStubRow() const { return row; }  // NOLINT: table rows convert on purpose
};

constexpr PrgStubForm kImage = PrgStubForm::image;
constexpr PrgStubForm kCode = PrgStubForm::code_only;
constexpr PrgStubUse kFootprint = PrgStubUse::footprint_word;
constexpr PrgStubUse kBssLength = PrgStubUse::bss_and_length_words;
constexpr PrgStubUse kLength = PrgStubUse::length_word;
constexpr PrgStubUse kSlack = PrgStubUse::slack;
constexpr PrgStubUse kOwnFile = PrgStubUse::own_file;
constexpr PrgStubUse kRecognition = PrgStubUse::recognition;

// `patches` in patch order: none, one or two offsets.
constexpr PrgStubRowMaker prg_stub_row(std::string_view packer, std::string_view family, std::string_view module,
                                       std::string_view variant, std::uint32_t size, PrgStubForm form, PrgStubUse use,
                                       std::initializer_list<std::uint32_t> patches) {
  PrgStubRow r;
  r.packer = packer;
  r.family = family;
  r.module = module;
  r.variant = variant;
  r.size = size;
  r.form = form;
  r.use = use;
  for (const std::uint32_t offset : patches) {
    if (r.patch_count == r.patches.size()) throw "a stub takes at most two parameter longwords";
    r.patches[r.patch_count++] = offset;
  }
  return PrgStubRowMaker{r};
}

constexpr PrgStubRow kPrgStubRows[] = {
    prg_stub_row("Bytekiller", "bytekiller", "packers/bytekiller/prg", "", 398, kCode, kRecognition, {})
        .with_text(&bytekiller_historical_v20_text),
    prg_stub_row("Bytekiller 3.0", "bytekiller", "packers/bytekiller/prg_3_0", "", 388, kCode, kOwnFile, {})
        .with_text(&bytekiller_historical_v30_text),
    prg_stub_row("PowerPacker", "powerpacker", "packers/powerpacker/prg", "", 552, kImage, kFootprint, {548}),
    prg_stub_row("StoneCracker", "stonecracker", "packers/stonecracker/prg", "", 450, kCode, kFootprint, {474}),
    prg_stub_row("Crunch-Mania", "crm", "packers/crm/prg", "", 606, kImage, kLength, {602})
        .with_text(&crm_loader_text),
    prg_stub_row("DEK", "dek", "packers/dek/prg", "", 466, kImage, kFootprint, {462})
        .with_text(&dek_loader_text),
    prg_stub_row("JEK", "jek", "packers/jek/prg", "616 1", 616, kImage, kOwnFile, {})
        .with_header(0, 0xFFFF)
        .with_text(&jek_corrected_word_text),
    prg_stub_row("JEK", "jek", "packers/jek/prg", "616 2", 616, kImage, kOwnFile, {})
        .with_header(0, 0xFFFF)
        .with_text(&jek_corrected_long_text),
    prg_stub_row("JEK", "jek", "packers/jek/prg", "646 1", 646, kImage, kOwnFile, {})
        .with_header(0, 0xFFFF)
        .with_text(&jek_historical_word_text),
    prg_stub_row("JEK", "jek", "packers/jek/prg", "646 2", 646, kImage, kOwnFile, {})
        .with_header(0, 0xFFFF)
        .with_text(&jek_historical_long_text),
    prg_stub_row("LSD", "lsd", "packers/lsd/prg", "", 460, kImage, kBssLength, {452, 456})
        .with_text(&lsd_loader_text),
    prg_stub_row("LZ4", "lz4", "packers/lz4/prg", "", 358, kCode, kBssLength, {378, 382})
        .with_text(&lz4_loader_text),
    prg_stub_row("NRV", "nrv", "packers/nrv/prg", "2b", 366, kCode, kFootprint, {390}),
    prg_stub_row("NRV", "nrv", "packers/nrv/prg", "2d", 368, kCode, kFootprint, {392}),
    prg_stub_row("NRV", "nrv", "packers/nrv/prg", "2e", 378, kCode, kFootprint, {402}),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "1", 414, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "2", 420, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "3", 446, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "4", 452, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "5", 562, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "6", 584, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "7", 594, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PFX", "pfx", "packers/pfx/prg", "8", 616, kImage, kRecognition, {}).with_header(1, 0x0000),
    prg_stub_row("PMC", "pmc", "packers/pmc/prg", "", 1150, kImage, kBssLength, {1142, 1146}),
    prg_stub_row("POV", "pov", "packers/pov/prg", "", 352, kImage, kFootprint, {348}),
    prg_stub_row("RNC", "rnc", "packers/rnc/prg", "method 1", 790, kImage, kBssLength, {782, 786}),
    prg_stub_row("RNC", "rnc", "packers/rnc/prg", "method 2", 738, kImage, kBssLength, {730, 734}),
    prg_stub_row("ZX0", "zx0", "packers/zx0/prg", "", 370, kCode, kBssLength, {390, 394}),
    prg_stub_row("ZX7", "zx7", "packers/zx7/prg", "", 348, kCode, kFootprint, {372}),
    prg_stub_row("DBUG", "dbug", "packers/dbug/prg", "1.0", 430, kImage, kFootprint, {426})
        .with_text(&dbug_v10_loader_text),
    prg_stub_row("DBUG", "dbug", "packers/dbug/prg", "2.0", 526, kImage, kFootprint, {522})
        .with_text(&dbug_v20_loader_text),
    prg_stub_row("Fire", "fire", "packers/fire/prg", "1", 610, kImage, kRecognition, {})
        .with_header(1, 0xFFFF)
        .with_text(&fire_current_loader_text),
    prg_stub_row("Fire", "fire", "packers/fire/prg", "2", 574, kImage, kRecognition, {})
        .with_header(1, 0xFFFF)
        .with_text(&fire_preceding_loader_text),
    prg_stub_row("FTLP", "ftlp", "packers/ftlp/prg", "", 342, kImage, kFootprint, {338})
        .with_text(&ftlp_loader_text),
    prg_stub_row("LZSA", "lzsa", "packers/lzsa/prg", "1_0", 410, kCode, kSlack, {434})
        .with_text(&lzsa1_loader_text),
    prg_stub_row("LZSA", "lzsa", "packers/lzsa/prg", "2_0", 600, kCode, kSlack, {624})
        .with_text(&lzsa2_loader_text),
    prg_stub_row("QPAC", "qpac", "packers/qpac/prg", "", 412, kCode, kBssLength, {432, 436}),
    prg_stub_row("UPKR", "upkr", "packers/upkr/prg", "", 480, kCode, kSlack, {504}),
    prg_stub_row("aPLib", "aplib", "packers/aplib/prg", "", 510, kCode, kFootprint, {534})
        .with_text(&aplib_loader_text),
    prg_stub_row("Delta", "delta", "packers/delta/prg", "", 360, kImage, kFootprint, {356})
        .with_text(&delta_loader_text),
    prg_stub_row("Happy", "happy", "packers/happy/prg", "", 452, kImage, kBssLength, {444, 448})
        .with_text(&happy_loader_text),
    prg_stub_row("MegaPacker", "mpack", "packers/mpack/prg", "", 394, kImage, kOwnFile, {}),
    prg_stub_row("Pack2", "pack2", "packers/pack2/prg", "", 606, kImage, kFootprint, {602}),
    prg_stub_row("Turbo", "turbo", "packers/turbo/prg", "", 290, kImage, kBssLength, {282, 286}),
    prg_stub_row("UPACK", "upack", "packers/upack/prg", "", 394, kImage, kFootprint, {390}),
    prg_stub_row("BAPACK", "bapack", "packers/bapack/prg", "", 512, kImage, kBssLength, {504, 508})
        .with_text(&bapack_loader_text),
    prg_stub_row("Escape", "escape", "packers/escape/prg", "", 318, kImage, kFootprint, {314})
        .with_text(&escape_loader_text),
    prg_stub_row("Gollum", "gollum", "packers/gollum/prg", "", 378, kImage, kFootprint, {374})
        .with_text(&gollum_loader_text),
    prg_stub_row("MBPack", "mbpack", "packers/mbpack/prg", "", 472, kImage, kFootprint, {468})
        .with_text(&mbpack_loader_text),
    prg_stub_row("Pampuk", "pampuk", "packers/pampuk/prg", "", 360, kImage, kFootprint, {356}),
    prg_stub_row("Pompey", "pompey", "packers/pompey/prg", "1_5", 456, kImage, kOwnFile, {}),
    prg_stub_row("Pompey", "pompey", "packers/pompey/prg", "1_9", 456, kImage, kOwnFile, {}),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "1", 514, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "2", 516, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "3", 536, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "4", 540, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "5", 582, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "6", 584, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "7", 600, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("Sentry", "sentry", "packers/sentry/prg", "8", 608, kImage, kRecognition, {}).with_header(0, 0xFFFF),
    prg_stub_row("BriefLZ", "brieflz", "packers/brieflz/prg", "", 348, kCode, kFootprint, {372})
        .with_text(&brieflz_loader_text),
    prg_stub_row("Cranker", "cranker", "packers/cranker/prg", "", 622, kCode, kBssLength, {642, 646})
        .with_text(&cranker_loader_text),
    prg_stub_row("4-Packer", "fourpak", "packers/fourpak/prg", "", 296, kImage, kBssLength, {288, 292})
        .with_text(&fourpak_loader_text),
    prg_stub_row("MarlPack", "godpack", "packers/godpack/prg", "", 628, kCode, kBssLength, {648, 652})
        .with_text(&godpack_loader_text),
    prg_stub_row("Idragon", "idragon", "packers/idragon/prg", "", 426, kImage, kBssLength, {418, 422})
        .with_text(&idragon_v10_loader_text),
    prg_stub_row("L-Packer", "lpacker", "packers/lpacker/prg", "", 1156, kCode, kBssLength, {1176, 1180})
        .with_text(&lpacker_loader_text),
    prg_stub_row("MCA Packer", "mcapack", "packers/mcapack/prg", "", 386, kImage, kFootprint, {382})
        .with_text(&mcapack_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v2_1/prg", "2_1", 708, kCode, kOwnFile, {}).with_text(&jam_v21_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v3_0/prg", "2_4 v2", 720, kCode, kOwnFile, {})
        .with_text(&jam_v24_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v3_0/prg", "3_0 lzh", 1142, kCode, kOwnFile, {})
        .with_text(&jam_v30_lzh_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v4_0/prg", "4_0 lzh", 1166, kCode, kOwnFile, {})
        .with_text(&jam_v40_lzh_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v4_0/prg", "4_0 lzw", 516, kCode, kOwnFile, {})
        .with_text(&jam_v40_lzw_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v4_0/prg", "4_0 v2", 730, kCode, kOwnFile, {})
        .with_text(&jam_v40_v2_loader_text),
    prg_stub_row("JAM", "jam", "packers/jam/v4_0/prg", "4_0 ice", 684, kCode, kOwnFile, {})
        .with_text(&jam_v40_ice_loader_text),
    prg_stub_row("Thunder", "thunder", "packers/thunder/prg", "2", 496, kImage, kBssLength, {488, 492}),
    prg_stub_row("Thunder", "thunder", "packers/thunder/prg", "1.0", 394, kCode, kRecognition, {}),
    prg_stub_row("Compress", "compress", "packers/compress/prg", "", 684, kImage, kSlack, {680})
        .with_text(&compress_loader_text),
    prg_stub_row("Exomizer", "exomizer", "packers/exomizer/prg", "", 518, kCode, kBssLength, {538, 542})
        .with_text(&exomizer_loader_text),
    prg_stub_row("Imploder", "imploder", "packers/imploder/prg", "", 764, kImage, kFootprint, {760})
        .with_text(&imploder_loader_text),
    prg_stub_row("Multi-Pak", "multipak", "packers/multipak/prg", "", 386, kImage, kFootprint, {382}),
    prg_stub_row("PUcrunch", "pucrunch", "packers/pucrunch/prg", "", 380, kCode, kFootprint, {404}),
    prg_stub_row("Speed-Packer", "speedpak", "packers/speedpak/prg", "", 392, kImage, kFootprint, {388}),
    prg_stub_row("ST-Cruncher", "stcrunch", "packers/stcrunch/prg", "", 378, kImage, kFootprint, {374}),
    prg_stub_row("Doynamite", "doynamite", "packers/doynamite/prg", "", 348, kCode, kFootprint, {372})
        .with_text(&doynamite_loader_text),
    prg_stub_row("Shrinkler", "shrinkler", "packers/shrinkler/prg", "", 432, kCode, kFootprint, {456}),
    prg_stub_row("VQ-SIZE", "vq", "packers/vq/size/prg", "", 960, kCode, kFootprint, {984}),
    prg_stub_row("VQ-SPEED", "vq", "packers/vq/speed/prg", "", 812, kCode, kFootprint, {836}),
};

constexpr PrgStubDecoderRow kPrgStubDecoderRows[] = {
    {"Automation", "invalid Automation PRG stub hex", {}},
    {"Pack-Ice", "invalid Pack-Ice PRG stub hex", {}},
    {"Bytekiller", "invalid Bytekiller PRG stub hex", {}},
    {"Bytekiller 3.0", "invalid Bytekiller 3.0 stub hex", {}},
    {"PowerPacker", "invalid PowerPacker PRG stub hex", {}},
    {"StoneCracker", "invalid StoneCracker PRG stub hex", {}},
    {"Crunch-Mania", "invalid Crunch-Mania PRG stub hex", {}},
    {"DEK", "invalid DEK PRG stub hex", {}},
    {"JEK", "invalid JEK PRG stub hex", {}},
    {"LSD", "invalid LSD PRG stub hex", {}},
    {"LZ4", "invalid LZ4 PRG stub hex", {}},
    {"NRV", "invalid NRV PRG stub hex", {}},
    {"PFX", "invalid PFX PRG stub hex", {}},
    {"PMC", "invalid PMC PRG stub hex", {}},
    {"POV", "invalid POV PRG stub hex", {}},
    {"RNC", "invalid RNC PRG stub hex", {}},
    {"ZX0", "invalid ZX0 PRG stub hex", {}},
    {"ZX7", "invalid ZX7 PRG stub hex", {}},
    {"DBUG", "invalid DBUG PRG stub hex", {}},
    {"Fire", "invalid Fire PRG stub hex", {}},
    {"FTLP", "invalid FTLP PRG stub hex", {}},
    {"LZSA", "invalid LZSA PRG stub hex", {}},
    {"Atomik 3.3", "invalid Atomik 3.3 PRG stub hex", {}},
    {"Atomik 3.5", "invalid Atomik 3.5 PRG stub hex", {}},
    {"QPAC", "invalid QPAC PRG stub hex", {}},
    {"UPKR", "invalid UPKR PRG stub hex", {}},
    {"aPLib", "invalid aPLib PRG stub hex", {}},
    {"Delta", "invalid Delta PRG stub hex", {}},
    {"Happy", "invalid Happy PRG stub hex", {}},
    {"MegaPacker", "invalid MegaPacker PRG stub hex", {}},
    {"Pack2", "invalid Pack2 PRG stub hex", {}},
    {"Turbo", "invalid Turbo PRG stub hex", {}},
    {"UPACK", "invalid UPACK PRG stub hex", {}},
    {"BAPACK", "invalid BAPACK PRG stub hex", {}},
    {"Escape", "invalid Escape PRG stub hex", {}},
    {"Gollum", "invalid Gollum PRG stub hex", {}},
    {"MBPack", "invalid MBPack PRG stub hex", {}},
    {"Pampuk", "invalid Pampuk PRG stub hex", {}},
    {"Pompey", "invalid Pompey PRG stub hex", "Pompey PRG stub hex has odd length"},
    {"Sentry", "invalid Sentry PRG stub hex", "Sentry PRG stub hex has odd length"},
    {"BriefLZ", "invalid BriefLZ PRG stub hex", {}},
    {"Cranker", "invalid Cranker PRG stub hex", {}},
    {"4-Packer", "invalid 4-Packer PRG stub hex", "4-Packer PRG stub hex has odd length"},
    {"MarlPack", "invalid MarlPack PRG stub hex", {}},
    {"Idragon", "invalid Idragon PRG stub hex", {}},
    {"L-Packer", "invalid L-Packer PRG stub hex", {}},
    {"MCA Packer", "invalid MCA Packer PRG stub hex", {}},
    {"JAM", "invalid JAM PRG stub hex", {}},
    {"Thunder", "invalid Thunder PRG stub hex", {}},
    {"Compress", "invalid Compress PRG stub hex", {}},
    {"Exomizer", "invalid Exomizer PRG stub hex", {}},
    {"Imploder", "invalid Imploder PRG stub hex", {}},
    {"Multi-Pak", "invalid Multi-Pak PRG stub hex", {}},
    {"PUcrunch", "invalid PUcrunch PRG stub hex", {}},
    {"Speed-Packer", "invalid Speed-Packer PRG stub hex", {}},
    {"ST-Cruncher", "invalid ST-Cruncher PRG stub hex", {}},
    {"Doynamite", "invalid Doynamite PRG stub hex", {}},
    {"Shrinkler", "invalid Shrinkler PRG stub hex", {}},
    {"VQ-SIZE", "invalid VQ-SIZE PRG stub hex", {}},
    {"VQ-SPEED", "invalid VQ-SPEED PRG stub hex", {}},
};

}  // namespace

std::span<const PrgStubRow> prg_stub_inventory() { return kPrgStubRows; }

std::span<const PrgStubDecoderRow> prg_stub_decoders() { return kPrgStubDecoderRows; }

}  // namespace vq::pack
