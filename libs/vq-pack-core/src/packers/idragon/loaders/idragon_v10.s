| The Ivory Dragon 1.0 program loader, for GNU as (m68k, 68000): a 426-byte
| GEMDOS program whose last two longwords (file offsets 418 and 422) the
| packer fills in with the unpacked program's BSS, rounded up to even, and
| the unpacked file's length. Its DATA segment is the "ID1!" container of
| the whole program file: the magic, the unpacked length, the stream's
| length, a reserved longword, then the stream.
|
| The stream's bits come from each byte's top down, and a field's first bit
| is its highest:
|   0, 8 bits                    a literal
|   1 0, 6 bits v                offset v + 1
|   1 1 0, 10 bits v             offset v + 65
|   1 1 1, 13 bits v             offset v + 1089
| A match's offset is followed by the Elias gamma code of its length - 1: n
| zeros, a one, then n bits below it. The output's end is tested between
| tokens only: the packer's last match ends there.

	.include "../../loader_common/forward.i"

	.text
	LOADER_HEADER
start:
	FORWARD_ENTRY file_len, bss_len

| The copied routine starts 84 bytes into TEXT.
	.org	start + 84
routine:
	lea	-28(%a1),%a1		| where the file's header goes
	movea.l	%a1,%a2
	cmpi.l	#0x49443121,(%a4)+	| "ID1!"
	bne.w	start_program
	move.l	(%a4)+,%d0		| the file's length
	beq.w	start_program
	cmp.l	file_len(%pc),%d0
	bhi.s	bad_format
	adda.l	%d0,%a2			| the output's end
	lea	8(%a4),%a0		| the stream, past its length and the reserved word
	moveq	#-128,%d7		| no bits left
token:
	cmpa.l	%a2,%a1
	bcc.s	start_program
	bsr.s	getbit
	bcs.s	match
	moveq	#7,%d1
	bsr.s	getbits
	move.b	%d0,(%a1)+
	bra.s	token

| The offset's prefix chooses its width and base.
match:
	moveq	#5,%d1
	moveq	#1,%d4
	bsr.s	getbit
	bcc.s	1f
	moveq	#9,%d1
	moveq	#65,%d4
	bsr.s	getbit
	bcc.s	1f
	moveq	#12,%d1
	move.w	#1089,%d4
1:	bsr.s	getbits
	add.l	%d4,%d0
	movea.l	%a1,%a5
	suba.l	%d0,%a5
	bsr.s	gamma			| the length - 1
2:	move.b	(%a5)+,(%a1)+
	subq.l	#1,%d0
	bcc.s	2b
	bra.s	token

	FORWARD_EXITS

| The next bit in C and X. The byte is shifted through d7 with a 1 behind
| its bits: the byte is used up when only that 1 is left.
getbit:
	add.b	%d7,%d7
	bne.s	1f
	move.b	(%a0)+,%d7
	addx.b	%d7,%d7
1:	rts

| d1 + 1 bits into d0, the first one highest.
getbits:
	moveq	#0,%d0
1:	bsr.s	getbit
	addx.l	%d0,%d0
	dbf	%d1,1b
	rts

| An Elias gamma code into d0.
gamma:
	moveq	#0,%d2
1:	bsr.s	getbit
	bcs.s	2f
	addq.w	#1,%d2
	bra.s	1b
2:	moveq	#1,%d0
	bra.s	4f
3:	bsr.s	getbit
	addx.l	%d0,%d0
4:	dbf	%d2,3b
	rts

	FORWARD_START

| The rest is room: the two parameters sit in the TEXT's last longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 390
bss_len:
	.long	0
file_len:
	.long	0
routine_end:
text_end:
