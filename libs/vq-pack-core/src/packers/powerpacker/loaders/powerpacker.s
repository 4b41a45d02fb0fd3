| The PowerPacker program loader, for GNU as (m68k, 68000): a 552-byte
| GEMDOS program whose last longword (file offset 548) the packer fills in
| with the load footprint of the unpacked program: its file length plus its
| BSS rounded up to even. Its DATA segment is the "PP20" stream of the whole
| program file, whole longwords: the magic, the four offset widths, the
| bit stream, and a trailer of the 24-bit unpacked length and the count of
| bits the first word skips.
|
| The bit stream is read from its last longword towards its first, each
| word from bit 0 up (the first one shifted right by the skip count), and a
| field's first bit is its highest. The output is written from its end
| towards its start:
|   0, groups of 2 bits while they are 3 (their sum c), c + 1 bytes of
|      8 bits, then a match without a flag of its own
|   1, a match: class x of 2 bits; below 3, an offset of the class's width
|      and x + 2 bytes; 3, a bit (1: the width of class 3, 0: 7 bits) for
|      the offset, then groups of 3 bits while they are 7, whose sum e
|      makes 5 + e bytes
| A match byte comes from offset + 1 bytes above the one written.
|
| The stream moves to an even address 1 KiB above the footprint, the
| decoder is copied behind it, and the file is decoded so that its 28-byte
| header ends where this TEXT starts; the program is then started as TOS
| started this loader (loader_common/forward.i). Every read is held to the
| bit stream, every write to the file and every offset to what is written.

	.include "../../loader_common/forward.i"

	.text
	LOADER_HEADER
start:
	FORWARD_ENTRY footprint

| The copied routine starts 80 bytes into TEXT; d1 is the stream's length.
| d5 is the output's end, a2 writes downwards to a1, a0 is the last word
| read, a4 the bit stream's start, d7 the word and d6 its bits left.
	.org	start + 80
routine:
	lea	-28(%a1),%a1		| where the file's header goes
	cmpi.l	#0x50503230,(%a4)	| "PP20"
	bne.s	bad_format
	moveq	#12,%d0
	cmp.l	%d0,%d1
	bcs.s	bad_format
	btst	#0,%d1
	bne.s	bad_format		| no stream of whole words
	lea	0(%a4,%d1.l),%a5	| its end
	cmpi.b	#32,-1(%a5)
	bcc.s	bad_format		| a skip count of 32 or more
	move.l	-4(%a5),%d0
	lsr.l	#8,%d0			| the file's length
	cmp.l	footprint(%pc),%d0
	bhi.s	bad_format
	lea	0(%a1,%d0.l),%a2
	move.l	%a2,%d5
	addq.l	#8,%a4			| the bit stream
	lea	-4(%a5),%a0
	moveq	#0,%d6			| no word yet
	moveq	#16,%d0
	cmp.l	%d0,%d1
	bcs.s	token			| a stream too short for a first word
	move.l	-(%a0),%d7
	moveq	#0,%d0
	move.b	-1(%a5),%d0
	lsr.l	%d0,%d7
	moveq	#32,%d6
	sub.b	%d0,%d6
	bra.s	token

	FORWARD_EXITS

| The next bit in C and X; a new word only while one lies above a4.
getbit:
	subq.b	#1,%d6
	bpl.s	1f
	subq.l	#4,%a0
	cmpa.l	%a4,%a0
	bcs.s	bad_format
	move.l	(%a0),%d7
	moveq	#31,%d6
1:	lsr.l	#1,%d7
	rts

| d1 bits into d0, the first one highest.
getbits:
	moveq	#0,%d0
	bra.s	2f
1:	bsr.s	getbit
	addx.l	%d0,%d0
2:	dbf	%d1,1b
	rts

| The sum of d2-bit groups into d3, read while a group is all ones (d4).
groups:
	move.w	%d2,%d1
	bsr.s	getbits
	add.l	%d0,%d3
	cmp.w	%d4,%d0
	beq.s	groups
	rts

token:
	cmpa.l	%a1,%a2
	bls.s	decoded
	bsr.s	getbit
	bcs.s	match
	moveq	#0,%d3
	moveq	#2,%d2
	moveq	#3,%d4
	bsr.s	groups
1:	moveq	#8,%d1
	bsr.s	getbits
	move.b	%d0,-(%a2)
	cmpa.l	%a1,%a2
	bls.s	decoded
	subq.l	#1,%d3
	bcc.s	1b

match:
	moveq	#2,%d1
	bsr.s	getbits
	move.l	%d0,%d3			| the class
	subq.w	#3,%d0
	bne.s	near
	moveq	#7,%d1
	bsr.s	getbit
	bcc.s	1f
	move.b	-1(%a4),%d1		| the width of class 3
1:	bsr.s	getbits
	move.l	%d0,%d4			| the offset
	moveq	#5,%d3
	moveq	#3,%d2
	move.l	%d4,-(%sp)
	moveq	#7,%d4
	bsr.s	groups
	move.l	(%sp)+,%d4
	bra.s	copy
near:
	moveq	#0,%d1
	move.b	-4(%a4,%d3.w),%d1	| the class's width
	bsr.s	getbits
	move.l	%d0,%d4
	addq.w	#2,%d3
| d3 bytes, each from d4 + 1 above the one written, which must lie in what
| is written.
copy:
	move.l	%d5,%d0
	sub.l	%a2,%d0
	cmp.l	%d4,%d0
	jls	bad_format
	lea	1(%a2,%d4.l),%a5
2:	move.b	-(%a5),-(%a2)
	cmpa.l	%a1,%a2
	bls.s	decoded
	subq.l	#1,%d3
	bne.s	2b
	bra.s	token

decoded:
	FORWARD_START

	FOOTPRINT_SLOT 520
routine_end:
text_end:
