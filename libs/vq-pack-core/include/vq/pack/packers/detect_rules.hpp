// Family detect rules built so far; the family table points at them.
#pragma once

#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// "PP20" at the start of the data, or at 552 of a packed program.
std::vector<DetectHit> detect_powerpacker(ByteSpan input);
// "RNC" and the method byte 1 or 2 at the start of the data, or at the
// start of a program's data segment.
std::vector<DetectHit> detect_rnc(ByteSpan input);
// "TITN" or "TPAK" at the start of the data.
std::vector<DetectHit> detect_titan(ByteSpan input);
// (Weakly) a program whose biased length field at 60 accounts for the input
// exactly.
std::vector<DetectHit> detect_toxic(ByteSpan input);
// A Crack Art header the decoder takes.
std::vector<DetectHit> detect_crack_art(ByteSpan input);
// An "ATOM" container, bare or at 496 of a program image, or a 1.0
// self-extracting program; release 2 first where its shape fits.
std::vector<DetectHit> detect_thunder(ByteSpan input);

// "ICE!" or "Ice!" data, an "ICE!" member of a program, an "Ice!" member
// behind the 2.20 loader, or the 1.13 trailer.
std::vector<DetectHit> detect_ice(ByteSpan input);
// A JAM member header ("LZH!", "LZW!", "LSD!", "Ice!", "AUTM") that parses.
std::vector<DetectHit> detect_jam(ByteSpan input);
// An Atomik packed program, an "ATM5" container whose picture trailer fits
// its image, or (tentatively) an "ATOM" container.
std::vector<DetectHit> detect_atomik(ByteSpan input);
// An "AU5!" container or program member, an "LSD!" container, or the
// loader of a 2.51 or 2.3 packed program.
std::vector<DetectHit> detect_automation(ByteSpan input);
// A "FIRE" container (every release), the 1.01 "Fire" trailer, or a
// Pack-Fire packed program.
std::vector<DetectHit> detect_fire(ByteSpan input);
// A "Snt2" or "Snt3" trailer (one zero byte may follow), or the loader of a
// 2.05, 2.11, 2.20 or 2.30 packed program.
std::vector<DetectHit> detect_sentry(ByteSpan input);
// A blob whose "POPI" trailer holds its own length, or a packed program's
// blob: one hit for each of the three releases.
std::vector<DetectHit> detect_pompey(ByteSpan input);
// A "TPWM" container or a program with the Turbo loader; 2.0 is never
// proposed, as nothing tells it apart.
std::vector<DetectHit> detect_turbo(ByteSpan input);
// The 2.0r "JPM!" trailer, a 2.0 or 3.0 packed program, or (weakly, with no
// version) a 12-byte header whose packed length accounts for the input.
std::vector<DetectHit> detect_bytekiller(ByteSpan input);
// A D-Bug packed program (magic at 430 or 526), or "DBUG" / "DC2" data.
std::vector<DetectHit> detect_dbug(ByteSpan input);
// An Ivory Dragon 3.0 packed program, a "PAWN" trailer, "ID1!" data, or a
// 1.0 packed program whose data segment starts with "ID1!".
std::vector<DetectHit> detect_idragon(ByteSpan input);
// A bare PFX member whose header checksum and sizes account for the input,
// or a packed program with a member behind one release's loader.
std::vector<DetectHit> detect_pfx(ByteSpan input);

// A stream ending in "JEK!", or a program behind one of the JEK loaders.
std::vector<DetectHit> detect_jek(ByteSpan input);
// A stream ending in "LSD!" (1.5) or "END!" (1.2), or an LSD 1.2 program.
std::vector<DetectHit> detect_lsd(ByteSpan input);
// A stream ending in "SP30".
std::vector<DetectHit> detect_superpacker(ByteSpan input);
// A zero-magic stream whose checksum holds (tentative when it declares no output).
std::vector<DetectHit> detect_zuul(ByteSpan input);
// An "LSD1" container, bare or in a UPACK program.
std::vector<DetectHit> detect_upack(ByteSpan input);
// An NRV block magic at 0, or a program with one behind its loader.
std::vector<DetectHit> detect_nrv(ByteSpan input);
// A "UPX!" container.
std::vector<DetectHit> detect_upx(ByteSpan input);
// A StoneCracker header magic ("S402" excepted) at 0, or at 478 of a program.
std::vector<DetectHit> detect_stonecracker(ByteSpan input);

}  // namespace vq::pack
