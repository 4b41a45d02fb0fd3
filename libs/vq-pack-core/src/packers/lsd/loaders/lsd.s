| The LSD 1.2 program loader, for GNU as (m68k, 68000): the whole 460-byte
| template, its GEMDOS header included. The packer rewrites the header's
| lengths and fills in the two longs at file offsets 452 (the unpacked
| program's BSS length, made even) and 456 (its file length). The DATA
| segment is the LSD item of the whole program file: longwords of bits read
| from the end, then the initial bit word, the check word, the unpacked
| length and "END!".
|
| Tokens, bits in reading order, fields most significant bit first:
|   00 c:3       c + 1 literals        01 d:8       2 bytes from d
|   100 d:9      3 bytes from d        101 d:10     4 bytes from d
|   110 n:8 d:12 n + 1 bytes from d    111 c:8      c + 9 literals
| The output, like the stream, runs from its end down to the file's header,
| which lands where this TEXT starts.

	.include "../../loader_common/forward.i"

	.include "../../loader_common/steps.i"

	.text
header:
	.word	0x601A
	.long	424, 0, 0, 0, 0, 0
	.word	0

| The item moves up behind the program's footprint and 1 KiB of slack; the
| decoder, copied behind the item, reads it downwards from where it runs.
start:
	ITEM_ENTRY file_len, bss_len
	move.l	20(%a3),%d1		| DATA's length, made even
	addq.l	#1,%d1
	bclr	#0,%d1
	MOVE_ITEM_AND_ROUTINE

| An item of another magic, an empty one or one longer than the file the
| packer measured stops the loader: nothing decoded could be started.
	.org	start + 84
routine:
	lea	-16(%a6),%a0		| the stream's end
	cmpi.l	#0x454E4421,12(%a0)	| "END!"
	bne.s	bad_format
	move.l	8(%a0),%d0		| the unpacked length
	beq.s	bad_format
	cmp.l	file_len(%pc),%d0
	bhi.s	bad_format
	lea	0(%a2,%d0.l),%a1	| the output's end
	move.l	(%a0),%d7		| the initial bit word: 0 holds no bits, as 1
	bne.s	token
	moveq	#1,%d7
	bra.s	token

	FORWARD_EXITS

	.set	WIDER, 0
	.include "tokens.i"

| d2 + 1 bits shifted into d0 from the right. The marker, a set bit above
| the data, comes back through X when a longword is taken in; a stream
| used up before the output is whole stops the loader.
bits:
	lsr.l	#1,%d7
	bne.s	2f
	cmpa.l	%a4,%a0
	jls	bad_format
	move.l	-(%a0),%d7
	roxr.l	#1,%d7
2:	addx.l	%d0,%d0
	dbf	%d2,bits
	rts

	FORWARD_START

| The rest is room: the two longs follow the 424 code bytes (a loader that
| grew past them stops the assembler here).
	.org	header + 452
bss_len:
	.long	0
file_len:
	.long	0
routine_end:
