| The Pack 2.0 program loader, for GNU as (m68k, 68000): a 606-byte GEMDOS
| program whose last longword (file offset 602) the packer fills in with the
| load footprint of the unpacked program: its file length plus its BSS
| rounded up to even. Its DATA segment is the 2.0 stream of the whole
| program file: 1F 1E, the unpacked length, the longest code length P (1 to
| 24), the count of codes of each length 1 to P (the last one less 2), the
| bytes of the codes in that order (the last code of length P is the end
| and has none), then the codes, each byte's bits from bit 7 down.
|
| The codes of one length are consecutive values in the order of the
| bytes; each length takes the highest values the shorter ones leave. So a
| code read bit by bit is one of length L once its value reaches the
| lowest code of that length, base L, and its byte is the (value - base L)th
| of the length's. The bases, the lengths' first indexes and counts lie in
| a table of 8 bytes a length on the stack.
|
| The file is decoded over this TEXT by a copy of the decoder, moved up
| under the stack with the DATA (512 bytes left to it), and started as TOS
| started this loader (COMPACT_MOVE_UP, loader_common/compact_start.i). Every
| read is held to the block's end and every write to the file's length;
| the end code must come at the file's end, if it comes.

stack		= 512
table		= 8 * 24

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
start:
	movea.l	4(%sp),%a3		| basepage
	COMPACT_FOOTPRINT_MOVE 0x1F1E, w, 2

	.even
routine:
	LOADER_EXITS

	GETBIT

| The table: for length L at 8 * (L - 1), base L, the index of its first
| byte and its count (the codes' value V counts from 1 << 24 down, so that
| the codes of length L are V >> (24 - L) and below).
init:
	BLOCK_STREAM_START 7
	moveq	#0,%d0
	move.b	container+6(%pc),%d0	| P
	jeq	bad_format
	cmpi.w	#24,%d0
	jhi	bad_format
	lea	-table(%sp),%sp
	move.l	#0x1000000,%d3		| V
	moveq	#0,%d4			| the codes so far
	moveq	#0,%d5			| 8 * (L - 1)
	moveq	#23,%d2			| 24 - L
1:	cmpa.l	%a6,%a0
	jcc	bad_format
	moveq	#0,%d1
	move.b	(%a0)+,%d1		| the count of length L
	subq.w	#1,%d0
	jne	2f
	addq.w	#2,%d1			| length P's, with the end code
2:	move.l	%d1,%d6
	lsl.l	%d2,%d6
	sub.l	%d6,%d3
	move.l	%d3,%d6
	lsr.l	%d2,%d6
	move.l	%d6,0(%sp,%d5.w)	| base L
	move.w	%d4,4(%sp,%d5.w)
	move.w	%d1,6(%sp,%d5.w)
	add.w	%d1,%d4
	addq.w	#8,%d5
	subq.w	#1,%d2
	tst.w	%d0
	jne	1b
	move.w	%d5,%d3			| the table's end
	movea.l	%a0,%a5			| the codes' bytes
	lea	-1(%a0,%d4.w),%a0	| and the codes behind them
	cmpa.l	%a6,%a0
	jhi	bad_format
	moveq	#-128,%d7		| no bit byte yet

| One code: its value in d1, its length's entry at d5.
code:
	cmpa.l	%a2,%a1
	jcc	done
	moveq	#0,%d1
	moveq	#0,%d5
1:	jbsr	getbit
	addx.l	%d1,%d1
	cmp.l	0(%sp,%d5.w),%d1
	jcc	2f
	addq.w	#8,%d5
	cmp.w	%d3,%d5
	jcs	1b
	jra	bad_format		| no code of P bits or fewer
2:	sub.l	0(%sp,%d5.w),%d1
	moveq	#0,%d2
	move.w	6(%sp,%d5.w),%d2
	cmp.l	%d2,%d1
	jcc	bad_format
	add.w	4(%sp,%d5.w),%d1
	move.w	%d1,%d2
	addq.w	#1,%d2
	cmp.w	%d4,%d2
	jeq	3f			| the end code
	move.b	0(%a5,%d1.w),(%a1)+
	jra	code
3:	cmpa.l	%a2,%a1
	jne	bad_format		| an end before the file's
done:
	lea	table(%sp),%sp

decoded:
	.include "../../loader_common/compact_start.i"

| The rest is room.
	FOOTPRINT_SLOT 574
text_end:
container:
