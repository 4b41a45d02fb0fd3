| The Multi-Pak program loader, for GNU as (m68k, 68000): a 386-byte GEMDOS
| program whose last longword (file offset 382) the packer fills in with the
| load footprint of the unpacked program: its file length plus its BSS
| rounded up to even. Its DATA segment is the 01 "ZEK" container of the
| whole program file: the magic, two bytes the loader passes over, the
| unpacked length, then the bit stream that loader_common/class_tokens.i
| decodes.
|
| The container moves to an even address 1 KiB above the footprint, the
| decoder is copied behind it, and the file is decoded so that its 28-byte
| header ends where this TEXT starts; the program is then started as TOS
| started this loader (loader_common/forward.i).

	.include "../../loader_common/forward.i"
	.include "../../loader_common/class_tokens.i"

	.text
	LOADER_HEADER
start:
	FORWARD_ENTRY footprint

| The copied routine starts 80 bytes into TEXT. A container without the
| magic is no program of this packer.
	.org	start + 80
routine:
	lea	-28(%a1),%a1		| where the file's header goes
	movea.l	%a1,%a2
	cmpi.l	#0x015A454B,(%a4)+	| 01 "ZEK"
	bne.s	bad_format
	addq.l	#2,%a4			| past the two bytes after it
	CLASS_TOKENS

	FORWARD_START

	FOOTPRINT_SLOT 354
routine_end:
text_end:
