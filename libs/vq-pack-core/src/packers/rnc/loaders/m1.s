| The RNC method 1 program loader, for GNU as (m68k, 68000): a 790-byte
| GEMDOS program whose last two longwords (file offsets 782 and 786) the
| packer fills in with the unpacked program's BSS, rounded up to even, and
| the unpacked file's length. Its DATA segment is the RNC stream of the
| whole program file: "RNC" 1 (the long word at file offset 276 that the
| loader compares with it), the unpacked length, the payload length, two
| CRCs, the leeway and the chunk count, then the payload.
|
| The payload: bits taken from bit 0 up of 16-bit little-endian words (the
| first two skipped), literal bytes standing right behind the word whose
| bits are being taken. Each chunk: three code tables (raw counts,
| distances - 1, lengths - 2; each a 5-bit count n, then n 4-bit code
| lengths, canonical codes shorter first and in symbol order within a
| length), a 16-bit item count, then a raw count and its bytes, and for
| each further item a distance, a length, a raw count and its bytes. A
| symbol s below 2 is the number s; a larger one is 2^(s-1) plus s - 1
| further bits.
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
	move.w	#3*66,%d5		| three code tables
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
	movea.l	v_work(%a5),%a3		| the three code tables
	jbsr	reload
	lsr.l	#2,%d7			| the two skipped bits
	moveq	#14,%d6
	jra	chunk

bad:
	jra	bad_format

| The next word: d7 the four bytes at a0, little-endian (its low half the
| word, the next one above it), d6 its 16 bits; a0 moves past the word.
reload:
	cmpa.l	%a6,%a0
	jbcc	bad			| the payload ended early
	jbsr	le32
	addq.l	#2,%a0
	moveq	#16,%d6
	rts

| d7: the four bytes at a0, little-endian.
le32:
	move.b	3(%a0),%d7
	lsl.l	#8,%d7
	move.b	2(%a0),%d7
	lsl.l	#8,%d7
	move.b	1(%a0),%d7
	lsl.l	#8,%d7
	move.b	(%a0),%d7
	rts

| The magic that the checks compare with the stream's first long word, at
| file offset 276.
	.org	start + 248
magic:
	.long	0x524E4301		| "RNC" 1

| d0 (1 to 16) bits into d1, the first taken as bit 0.
getbits:
	move.w	%d0,%d2
	subq.w	#1,%d2
1:	tst.w	%d6
	jbne	2f
	jbsr	reload
2:	lsr.l	#1,%d7
	roxr.l	#1,%d1
	subq.w	#1,%d6
	dbf	%d2,1b
	moveq	#32,%d2
	sub.w	%d0,%d2
	lsr.l	%d2,%d1
	rts

| d0 raw bytes to the output: they stand at a0; the bits of the current
| word stay, and the bytes behind the run become the ones above them.
raw:
	move.l	%a2,%d1
	sub.l	%a1,%d1
	cmp.l	%d0,%d1
	jbcs	bad			| past the declared length
	jra	2f
1:	move.b	(%a0)+,(%a1)+
2:	dbf	%d0,1b
	move.l	%d7,%d0
	jbsr	le32
	lsl.l	%d6,%d7
	moveq	#1,%d2
	lsl.l	%d6,%d2
	subq.l	#1,%d2
	and.l	%d2,%d0
	or.l	%d0,%d7
	rts

| A code table at d3(a3): its count (a word), then one entry per symbol of
| its code (bit-reversed) and its length, a word each.
read_table:
	moveq	#5,%d0
	jbsr	getbits
	cmpi.w	#16,%d1
	jbhi	bad
	move.w	%d1,(%a3,%d3.w)
	move.w	%d3,-(%sp)
	move.w	%d1,%d4
	jra	3f
2:	moveq	#4,%d0
	jbsr	getbits
	move.w	%d1,4(%a3,%d3.w)
	addq.w	#4,%d3
3:	dbf	%d4,2b
| Canonical codes: a counter over the lengths 1 to 15, doubled after each.
	move.w	%d6,-(%sp)		| the bits left, kept
	moveq	#0,%d5
	moveq	#1,%d4
4:	move.w	2(%sp),%d3
	move.w	(%a3,%d3.w),%d2
	jra	7f
5:	cmp.w	4(%a3,%d3.w),%d4
	jbne	6f
	move.l	%d5,%d1
	moveq	#0,%d0
	move.w	%d4,%d6
	subq.w	#1,%d6
8:	lsr.l	#1,%d1
	roxl.l	#1,%d0
	dbf	%d6,8b
	move.w	%d0,2(%a3,%d3.w)	| the code, reversed
	addq.l	#1,%d5
6:	addq.w	#4,%d3
7:	dbf	%d2,5b
	add.l	%d5,%d5
	addq.w	#1,%d4
	cmpi.w	#15,%d4
	jbls	4b
	move.w	(%sp)+,%d6
	move.w	(%sp)+,%d3
	rts

| A number decoded with the table at d3(a3), into d1: the first entry whose
| code the next bits show.
decode:
	moveq	#0,%d1
	move.w	(%a3,%d3.w),%d2
	jbeq	5f			| an empty table: 0
	moveq	#0,%d4
	jra	2f
1:	move.w	4(%a3,%d3.w),%d0
	jbeq	3f
	moveq	#1,%d1
	lsl.w	%d0,%d1
	subq.w	#1,%d1
	and.w	%d7,%d1
	cmp.w	2(%a3,%d3.w),%d1
	jbeq	4f
3:	addq.w	#4,%d3
	addq.w	#1,%d4
2:	dbf	%d2,1b
	jra	bad
4:	jbsr	getbits			| the code's bits
	move.l	%d4,%d1
	move.w	%d4,%d0
	subq.w	#1,%d0
	jbls	5f			| symbols 0 and 1
	jbsr	getbits
	bset	%d0,%d1			| 2^(s - 1) + the bits
5:	rts

chunk:
	cmpa.l	%a2,%a1
	jbcc	finish
	move.l	%a1,-(%sp)		| a chunk must add something
	moveq	#0,%d3
	jbsr	read_table		| raw counts
	moveq	#66,%d3
	jbsr	read_table		| distances
	move.w	#132,%d3
	jbsr	read_table		| lengths
	moveq	#16,%d0
	jbsr	getbits
	move.w	%d1,%d5			| the items
	jbeq	8f
	subq.w	#1,%d5
	jra	5f			| the first item is a raw count only
6:	cmpa.l	%a2,%a1
	jbcc	8f
	moveq	#66,%d3
	jbsr	decode
	addq.l	#1,%d1
	move.l	%d1,-(%sp)		| the distance
	move.w	#132,%d3
	jbsr	decode
	addq.l	#2,%d1			| the length
	move.l	(%sp)+,%d3
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d1,%d0
	jbcs	bad			| past the declared length
	neg.l	%d3
	subq.w	#1,%d1
1:	move.b	0(%a1,%d3.l),(%a1)+
	dbf	%d1,1b
5:	moveq	#0,%d3
	jbsr	decode
	move.l	%d1,%d0
	jbsr	raw
	dbf	%d5,6b
8:	move.l	(%sp)+,%d0
	cmpa.l	%d0,%a1
	jbeq	bad			| a chunk that adds nothing
	jra	chunk

	LOADER_FINISH
	.even
routine_end:

| The rest is room: the parameters sit in the TEXT's last two longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 754
bss_len:
	.long	0
unpacked_len:
	.long	0
text_end:
