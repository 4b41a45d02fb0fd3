| The Pack-Fire program loader, for GNU as (m68k, 68000), included by the
| two loaders with their block offset `block_at` (610 for the current
| loader, 574 for the preceding one): a GEMDOS program of `block_at` bytes
| whose TEXT goes on into the "FIRE" block behind it, so that DATA, BSS and
| symbols stay empty; prgflags 1 and absflag 0xFFFF (no relocation). At
| file offset 30 the text "Pack-Fire!" is jumped over, at 40 a PC-relative
| load puts the block's address + 120 into a0, and the packer fills in the
| block's length - 120 at 48 and the length of the program file packed at
| 56.
|
| The block: "FIRE", its own length, the file's length (the loader takes
| both lengths from its patched longwords), then a bit stream read from its
| end towards its start, one byte at a time, top bit first;
| a 1 bit below the last data bit of the last byte marks where its bits
| end. Literal bytes are taken from the same downward cursor, between the
| bytes of bits. The output is written from its end downwards; each round
| is a group of literals, then one code:
|   0 / 10 / 11 vv / 11 11 vv / 11 11 11 vvv / 11 11 11 111 v*10
|                            none, 1, 2-4, 5-7, 8-14 or 15-1038 literals
|   00 00 cc o      a fill: o + 1 copies of the byte above (o = 0: none)
|   00 vv ... cc o  vv 1-3: 4, 6 or 8 bits of length from 5, 21 or 85
|   01 o8           2 bytes, o from 0 to 255
|   10 00           a zero byte
|   10 vv o         vv 1-3: 3 bytes, offset class vv - 1
|   11 0 nnn        the byte 1 << n
|   11 1 0 00       one copy of the byte above
|   11 1 0 vv o     4 bytes, offset class vv - 1
|   11 1 1 00       the byte 0xFF
|   11 1 1 vv o     5 bytes, offset class vv - 1
| An offset class c is 4, 8, 12 or 16 bits above 0, 16, 272 or 4368. A copy
| of L bytes with offset o takes the L bytes that start o bytes above the
| end of those it writes.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` to the block's end is one piece, moved up under the stack
| (512 bytes left to it) before the output can reach it. The 28 bytes of
| command line under the decoded header go on the stack and come back.
| Every read is held to the block, every write to the declared length,
| every source to what is written.

stack		= 512

	.text
header:
	.word	0x601A
	.long	container-start, 0, 0, 0, 0, 1
	.word	0xFFFF

start:
	bra.s	1f
	.ascii	"Pack-Fire!"
1:	lea	container+120(%pc),%a0
	moveq	#120,%d7
	bra.s	main
block_less:
	.long	0			| the block's length - 120, at 48
	.long	0x46495245		| "FIRE"
file_length:
	.long	0			| the packed file's length, at 56

| The block must lie inside the TEXT; the file must fit under the moved
| piece, which must move up.
main:
	movea.l	4(%sp),%a3		| basepage
	add.l	block_less(%pc),%d7	| the block's length
	move.l	12(%a3),%d0		| TEXT's length
	subi.l	#container-start,%d0	| what of it the block may take
	jcs	bad_format
	cmp.l	%d7,%d0
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	move.l	file_length(%pc),%d6
	add.l	%a1,%d6			| and where the file ends
	jcs	out_of_memory
	lea	routine(%pc),%a4
	lea	-119(%a0,%d7.l),%a2	| (a0 is the block + 120)
	move.l	%a2,%d0
	andi.w	#0xFFFE,%d0		| the block's end, made even
	movea.l	%d0,%a2
	lea	-stack(%sp),%a5		| the piece's new end
	move.l	%a5,%d0
	sub.l	%a2,%d0
	add.l	%a4,%d0			| and its new start
	cmp.l	%d6,%d0
	jcs	out_of_memory
	cmp.l	%a4,%d0
	jcs	out_of_memory
1:	move.w	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	1b
	jmp	init-routine(%a5)

	.even
routine:
| The next bit in C and X, called through a6. The bits are shifted through
| d7 with the marker behind them: when only the marker is left, the next
| byte comes in, the marker (in X) going in behind its bits.
getbit:
	add.b	%d7,%d7
	jne	1f
	cmpa.l	%a4,%a0			| (X stays as the add left it)
	jls	bad_format
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts

| d0.b + 1 bits into d1, the first the most significant; called through a3.
getbits:
	moveq	#0,%d1
1:	jsr	(%a6)
	addx.l	%d1,%d1
	subq.b	#1,%d0
	jcc	1b
	rts

bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| The output's bounds: a2 its start, a1 the cursor, d6 its end; the
| stream's: a4 its start (the tables lie below it), a0 the cursor.
init:
	lea	container+12(%pc),%a4	| the stream, moved
	lea	-12(%a4,%d7.l),%a0	| and its end
	movea.l	%a1,%a2
	movea.l	%d6,%a1
	movem.l	(%a2),%d0-%d5/%a5
	movem.l	%d0-%d5/%a5,-(%sp)	| the command line's last 28 bytes
	lea	getbits(%pc),%a3
	lea	getbit(%pc),%a6
	move.b	-(%a0),%d7		| the last byte, with the marker

| A group of literals. Each class of the count escapes to the next on its
| largest value, which the next class's values then add to.
round:
	jsr	(%a6)
	jcc	code
	moveq	#1,%d3
	lea	groups-container-12(%a4),%a5
	moveq	#4,%d4
1:	move.b	(%a5)+,%d0
	jsr	(%a3)
	add.w	%d1,%d3
	cmp.b	(%a5)+,%d1
	dbne	%d4,1b
literals:
	cmpa.l	%a4,%a0
	jls	bad_format
	cmpa.l	%a2,%a1
	jls	bad_format
	move.b	-(%a0),-(%a1)
	subq.w	#1,%d3
	jne	literals

| The file is whole once the cursor reaches its start; a file declared
| empty ends here before anything is written.
code:
	cmpa.l	%a2,%a1
	jeq	decoded
	jsr	(%a6)
	jcs	code_1
	jsr	(%a6)
	jcs	pair
	moveq	#1,%d0
	jsr	(%a3)
	subq.w	#1,%d1
	jcc	long_match
	jbsr	class_offset		| 00 00: a fill of d1 + 1 bytes,
	move.l	%d1,%d3
	jeq	round
	addq.l	#1,%d3
	neg.l	%d1			| a copy of the byte above
	jra	copy

long_match:
	add.w	%d1,%d1
	lea	lengths-container-12(%a4,%d1.w),%a5
	move.b	(%a5)+,%d0
	jsr	(%a3)
	moveq	#0,%d3
	move.b	(%a5),%d3
	add.w	%d1,%d3
	jbsr	class_offset
	jra	copy

pair:
	moveq	#7,%d0
	jsr	(%a3)
	moveq	#2,%d3
	jra	copy

| Two bits of offset class, then the offset of that class into d1.
class_offset:
	moveq	#1,%d0
	jsr	(%a3)
| The offset of class d1 (0 to 3) into d1: 4, 8, 12 or 16 bits.
offset:
	moveq	#0,%d2
	move.b	%d1,%d0
	lsl.b	#2,%d0
	addq.b	#3,%d0
	add.w	%d1,%d1
	move.w	offsets-container-12(%a4,%d1.w),%d2
	jsr	(%a3)
	add.l	%d2,%d1
	rts

| 10, 11 10 and 11 11: 3, 4 or 5 bytes, or (class bits 00) the byte 0x00,
| the repeat of the byte above or the byte 0xFF.
code_1:
	moveq	#3,%d3
	jsr	(%a6)
	jcc	1f
	jsr	(%a6)
	jcc	power
	moveq	#2,%d3
	jsr	(%a6)
	addx.w	%d3,%d3			| 4, or 5 after a 1
1:	moveq	#1,%d0
	jsr	(%a3)
	subq.w	#1,%d1
	jcc	short_match
	subq.w	#4,%d3
	jeq	repeat
	scc	-(%a1)			| 0x00 for 3, 0xFF for 5
	jra	next
repeat:
	moveq	#1,%d3
	moveq	#0,%d1
	jra	copy
power:
	moveq	#2,%d0
	jsr	(%a3)
	clr.b	-(%a1)
	bset	%d1,(%a1)
	jra	next
short_match:
	jbsr	offset

| d3 bytes whose source ends d1 + d3 above the cursor: the source must lie
| in what is written, the bytes inside the output.
copy:
	lea	0(%a1,%d1.l),%a5
	adda.l	%d3,%a5
	cmpa.l	%d6,%a5
	jhi	bad_format
	move.l	%a1,%d0
	sub.l	%a2,%d0
	cmp.l	%d3,%d0
	jcs	bad_format
1:	move.b	-(%a5),-(%a1)
	subq.l	#1,%d3
	jne	1b

next:
	cmpa.l	%a2,%a1
	jne	round

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	movea.l	32(%sp),%a3		| the basepage, above the command line
	.include "../../loader_common/start_program.i"

| The rest is room; the decoding tables close the TEXT before the block (a
| loader that grew into them stops the assembler here).
	.org	block_at - 24
| The offset classes' bases.
offsets:
	.word	0, 16, 272, 4368
| The literal groups' classes: bits - 1 and the value that escapes to the
| next (the last never does).
groups:
	.byte	0, 1, 1, 3, 1, 3, 2, 7, 9, 0
| The long-match lengths of class bits 01, 10 and 11: bits - 1, base.
lengths:
	.byte	3, 5, 5, 21, 7, 85
container:
