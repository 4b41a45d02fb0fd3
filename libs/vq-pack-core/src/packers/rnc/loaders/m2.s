| The RNC method 2 program loader, for GNU as (m68k, 68000): a 738-byte
| GEMDOS program whose last two longwords (file offsets 730 and 734) the
| packer fills in with the unpacked program's BSS, rounded up to even, and
| the unpacked file's length. Its DATA segment is the RNC stream of the
| whole program file: "RNC" 2 (the long word at file offset 272 that the
| loader compares with it), the unpacked length, the payload length, two
| CRCs, the leeway and the chunk count, then the payload.
|
| The payload: control bits from the top of one byte at a time, a byte taken
| only when a bit is needed (the first one's two top bits are skipped), the
| uncoded bytes between them read in order:
|   0, byte                  a literal
|   1 0 x 0                  a match of 4 + x bytes
|   1 0 x 1 y (not 1 1)      a match of 6 + 2x + y bytes
|   1 0 1 1 1, 4 bits n      12 + 4n literal bytes
|   1 1 0, byte b            2 bytes from b + 1 back
|   1 1 1 0                  a match of 3 bytes
|   1 1 1 1, byte z          z + 8 bytes; z = 0 ends a chunk, and one more
|                            bit 1 says a chunk follows
| A match's distance: a prefix code of its high part h (0: 0, 1 1 0: 1,
| 1 0 0 x: 2 + x, 1 a 1 c 1: 4 + 2a + c, 1 a 1 c 0 e: 8 + 4a + 2c + e), then
| the low byte: h * 256 + byte + 1.

	.include "../../loader_common/rebuild.i"

	.text
header:
	.word	0x601A
	.long	text_end-start, 0, 0, 0, 0, 0
	.word	0
start:
	LOADER_ENTRY
	movea.l	16(%a3),%a6		| DATA: the stream
	move.l	20(%a3),%d6
	move.l	unpacked_len(%pc),%d7
	moveq	#18,%d0
	cmp.l	%d0,%d6
	jbcs	bad_format
	move.l	(%a6),%d1
	cmp.l	magic(%pc),%d1
	jbne	bad_format
	cmp.l	4(%a6),%d7
	jbne	bad_format
	add.l	8(%a6),%d0		| the stream's end inside DATA
	jbcs	bad_format
	cmp.l	%d6,%d0
	jbhi	bad_format
	moveq	#0,%d5			| no work area
	LOADER_LAYOUT

	.even
routine:
	LOADER_ROUTINE_HEAD
	movea.l	v_payload(%a5),%a0
	move.l	8(%a0),%d0
	lea	18(%a0),%a0		| the payload
	lea	0(%a0,%d0.l),%a6	| and its end
	movea.l	%a1,%a4			| the output's start
	movea.l	%a1,%a2
	adda.l	v_len(%a5),%a2		| and its end
	jbsr	getbyte
	move.b	%d0,%d7
	ori	#0x10,%ccr		| a 1 behind the bits
	addx.b	%d7,%d7			| the two skipped bits
	add.b	%d7,%d7
	jra	token

bad:
	jra	bad_format

| The next control bit in C and X. The bit byte is shifted through d7 with
| a 1 behind its bits: it is used up when only that 1 is left.
getbit:
	add.b	%d7,%d7
	jbne	1f
	cmpa.l	%a6,%a0
	jbcc	bad			| the payload ended early
	move.b	(%a0)+,%d7
	addx.b	%d7,%d7
1:	rts

| The next uncoded byte in d0.
getbyte:
	cmpa.l	%a6,%a0
	jbcc	bad
	move.b	(%a0)+,%d0
	rts

| The magic that the checks compare with the stream's first long word, at
| file offset 272.
	.org	start + 244
magic:
	.long	0x524E4302		| "RNC" 2

token:
	cmpa.l	%a2,%a1
	jbcc	finish
	jbsr	getbit
	jbcs	1f
	jbsr	getbyte			| 0: a literal
	move.b	%d0,(%a1)+
	jra	token
1:	jbsr	getbit
	jbcs	short
	moveq	#0,%d1
	jbsr	getbit
	addx.b	%d1,%d1			| x
	jbsr	getbit
	jbcs	2f
	addq.w	#4,%d1			| 1 0 x 0
	jra	distance
2:	jbsr	getbit
	addx.b	%d1,%d1			| 2x + y
	cmpi.b	#3,%d1
	jbeq	run
	addq.w	#6,%d1
	jra	distance
run:	moveq	#0,%d1
	moveq	#3,%d2
3:	jbsr	getbit
	addx.b	%d1,%d1
	dbf	%d2,3b
	lsl.w	#2,%d1
	add.w	#12,%d1
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d1,%d0
	jbcs	bad			| past the declared length
	subq.w	#1,%d1
4:	jbsr	getbyte
	move.b	%d0,(%a1)+
	dbf	%d1,4b
	jra	token
short:	jbsr	getbit
	jbcs	5f
	moveq	#2,%d1			| 1 1 0: 2 bytes, a byte's distance
	jbsr	getbyte
	moveq	#0,%d3
	move.b	%d0,%d3
	addq.w	#1,%d3
	jra	copy
5:	jbsr	getbit
	jbcs	6f
	moveq	#3,%d1			| 1 1 1 0
	jra	distance
6:	jbsr	getbyte
	moveq	#0,%d1
	move.b	%d0,%d1
	jbeq	end_mark
	addq.w	#8,%d1
	jra	distance
| An end mark: 1, a chunk follows; 0, the stream ended before the declared
| length.
end_mark:
	jbsr	getbit
	jbcs	token

| d1 bytes: the distance's high part, then its low byte, into d3.
distance:
	moveq	#0,%d3
	jbsr	getbit
	jbcc	9f			| 0
	jbsr	getbit
	addx.b	%d3,%d3			| a
	jbsr	getbit
	jbcs	7f
	tst.b	%d3
	jbne	9f			| 1 1 0: 1
	moveq	#1,%d3
	jbsr	getbit
	addx.b	%d3,%d3			| 1 0 0 x: 2 + x
	jra	9f
7:	jbsr	getbit
	addx.b	%d3,%d3			| 2a + c
	jbsr	getbit
	jbcc	8f
	addq.b	#4,%d3			| 1 a 1 c 1
	jra	9f
8:	jbsr	getbit
	addx.b	%d3,%d3			| 1 a 1 c 0 e
	addq.b	#8,%d3
9:	lsl.w	#8,%d3
	jbsr	getbyte
	move.b	%d0,%d3
	addq.l	#1,%d3
| d1 bytes from d3 back: the distance inside what is written, the bytes
| within what is left.
copy:
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d3,%d0
	jbcs	bad
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d1,%d0
	jbcs	bad
	movea.l	%a1,%a3
	suba.l	%d3,%a3
	subq.w	#1,%d1
1:	move.b	(%a3)+,(%a1)+
	dbf	%d1,1b
	jra	token

	LOADER_FINISH
	.even
routine_end:

| The rest is room: the parameters sit in the TEXT's last two longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 702
bss_len:
	.long	0
unpacked_len:
	.long	0
text_end:
