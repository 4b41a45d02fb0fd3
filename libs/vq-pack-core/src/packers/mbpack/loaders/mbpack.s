| The MBPack program loader, for GNU as (m68k, 68000): the whole 472-byte
| template, its GEMDOS header included. The packer rewrites the header's
| lengths and fills in the long at file offset 468 with the unpacked
| program's footprint (file length plus BSS made even). The DATA segment is
| the MBPack item of the whole program file: words of 31 bits read from the
| end, then the first bit word, the check word and the unpacked length.
|
| Tokens, bits in reading order, fields most significant bit first:
|   00 c:3        c + 1 literals        01 d:9        2 bytes from d
|   100 d:10      3 bytes from d        101 d:11      4 bytes from d
|   110 n:8 d:13  n + 1 bytes from d    111 c:8       c + 9 literals
| The output, like the stream, runs from its end down to the file's header,
| which lands where this TEXT starts.

	.include "../../loader_common/forward.i"

	.text
header:
	.word	0x601A
	.long	444, 0, 0, 0, 0, 0
	.word	0

| The item moves up behind the program's footprint and 1 KiB of slack; the
| decoder, copied behind the item, reads it downwards from where it runs.
start:
	ITEM_ENTRY footprint
	move.l	20(%a3),%d1		| DATA's length, made even
	addq.l	#1,%d1
	bclr	#0,%d1
	MOVE_ITEM_AND_ROUTINE

| An item shorter than its trailer, an empty one or one longer than the
| footprint the packer measured stops the loader: nothing decoded could be
| started.
	.org	start + 80
routine:
	lea	-12(%a6),%a0		| the stream's end
	cmpa.l	%a4,%a0
	jcs	bad_format
	move.l	8(%a0),%d0		| the unpacked length
	jeq	bad_format
	cmp.l	footprint(%pc),%d0
	jhi	bad_format
	lea	0(%a2,%d0.l),%a1	| the output's end
	move.l	(%a0),%d7		| the first bit word
	bra.s	token

	FORWARD_EXITS

	.set	WIDER, 1
	.include "../../lsd/loaders/tokens.i"

| d2 + 1 bits shifted into d0 from the right. A word taken in gives its
| low 31 bits, bit 0 first, with a marker set above them; a stream used up
| before the output is whole stops the loader.
bits:
	lsr.l	#1,%d7
	bne.s	2f
	cmpa.l	%a4,%a0
	jls	bad_format
	move.l	-(%a0),%d7
	lsr.l	#1,%d7
	bset	#30,%d7
2:	addx.l	%d0,%d0
	dbf	%d2,bits
	rts

	FORWARD_START

| The rest is room: the footprint follows the 440 code bytes (a loader that
| grew past it stops the assembler here).
	.org	header + 468
footprint:
	.long	0
routine_end:
