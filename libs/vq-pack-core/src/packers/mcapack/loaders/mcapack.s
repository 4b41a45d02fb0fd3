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
header:
	.word	0x601A
	.long	text_end-start, 0, 0, 0, 0, 0
	.word	0
start:
	FORWARD_BASE
	move.l	footprint(%pc),%d0
	FORWARD_MOVE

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

| The rest is room: the footprint sits in the TEXT's last longword (a loader
| that grew past it stops the assembler here).
	.org	start + 354
footprint:
	.long	0
routine_end:
text_end:
