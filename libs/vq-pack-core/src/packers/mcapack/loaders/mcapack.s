| The MCA Packer program loader, for GNU as (m68k, 68000): a 386-byte GEMDOS
| program whose last longword (file offset 382) the packer fills in with the
| load footprint of the unpacked program: its file length plus its BSS
| rounded up to even. Its DATA segment is the "Cru_" container of the whole
| program file: the magic, the container's length, the unpacked length,
| then the bit stream.
|
| Its bit stream is the one loader_common/class_tokens.i decodes.

	.include "../../loader_common/forward.i"
	.include "../../loader_common/class_tokens.i"

	.text
	LOADER_HEADER
start:
	FORWARD_ENTRY footprint

| The copied routine starts 80 bytes into TEXT.
	.org	start + 80
routine:
	lea	-28(%a1),%a1		| where the file's header goes
	movea.l	%a1,%a2
	cmpi.l	#0x4372755F,(%a4)+	| "Cru_"
	bne.s	start_program
	addq.l	#4,%a4			| past the container's length
	CLASS_TOKENS

	FORWARD_START

	FOOTPRINT_SLOT 354
routine_end:
text_end:
