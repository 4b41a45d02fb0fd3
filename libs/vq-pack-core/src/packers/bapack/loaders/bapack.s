| The Branch Always Packer program loader, for GNU as (m68k, 68000): a
| 512-byte GEMDOS program whose last two longwords (file offsets 504 and
| 508) the packer fills in with the unpacked program's BSS, rounded up to
| even, and the unpacked file's length. Its DATA segment is the "BRAS"
| container of the whole program file.
|
| The container: "BRAS", its length, the unpacked length, the fields S and
| L, the literal and dictionary counts, four reserved bytes, the dictionary,
| the literal table, then the bit stream in 16-bit words, most significant
| bit first. The packer writes S = 8 and L = 11, the only fields this
| loader takes. Each token is one output word: 0 and 7 bits index the
| dictionary; 1, two bits s below 3 and 9 bits b index it at 128 + s * 512
| + b; 1 1 1 takes the next literal. An odd length writes only the last
| word's high byte.

	.include "../../loader_common/rebuild.i"

	.text
	LOADER_HEADER
start:
	LOADER_ENTRY
	movea.l	16(%a3),%a6		| DATA: the container
	move.l	20(%a3),%d6
	move.l	unpacked_len(%pc),%d7
	moveq	#24,%d0
	cmp.l	%d0,%d6
	bcs.w	bad_format
	cmpi.l	#0x42524153,(%a6)	| "BRAS"
	bne.w	bad_format
	cmp.l	8(%a6),%d7
	bne.w	bad_format
	cmpi.l	#0x0008000B,12(%a6)	| S 8, L 11: the fields the packer writes
	bne.w	bad_format
	moveq	#0,%d5			| no work area
	LOADER_LAYOUT

	.even
routine:
	LOADER_ROUTINE_HEAD
	movea.l	v_payload(%a5),%a0
	movea.l	%a0,%a4
	adda.l	v_payload_len(%a5),%a4	| the end of the data segment
	moveq	#7,%d5			| N, the short index bits
	moveq	#9,%d4			| M, the long index bits
	moveq	#0,%d6
	move.w	18(%a0),%d6		| the dictionary's words
	lea	24(%a0),%a2		| the dictionary
	lea	0(%a2,%d6.l),%a3
	adda.l	%d6,%a3			| the literals
	moveq	#0,%d0
	move.w	16(%a0),%d0
	lea	0(%a3,%d0.l),%a0
	adda.l	%d0,%a0			| their end, where the bit stream starts
	move.l	v_len(%a5),%d7		| bytes still to write
	moveq	#0,%d2			| bits left of the current word
token:
	tst.l	%d7
	beq.s	finish
	moveq	#0,%d3
	bsr.s	getbit
	bcs.s	1f
	move.w	%d5,%d0			| 0: a short index
	bsr.s	getbits
	bra.s	dictionary
1:	moveq	#2,%d0
	bsr.s	getbits
	cmpi.w	#3,%d3
	beq.s	literal
	move.w	%d4,%d0			| s, then the long index's low bits
	bsr.s	getbits
	moveq	#1,%d0
	lsl.l	%d5,%d0
	add.l	%d0,%d3
dictionary:
	cmp.l	%d6,%d3
	bcc.s	bad
	add.l	%d3,%d3
	move.w	0(%a2,%d3.l),%d0
	bra.s	emit
literal:
	move.w	(%a3)+,%d0		| (the packer counted them)
emit:
	moveq	#1,%d3			| high byte first, the low one if wanted
1:	rol.w	#8,%d0
	move.b	%d0,(%a1)+
	subq.l	#1,%d7
	dbeq	%d3,1b
	bra.s	token
bad:
	bra.w	bad_format

| d0 more bits into d3, the first one highest.
getbits:
	subq.w	#1,%d0
	bmi.s	2f
1:	bsr.s	getbit
	addx.l	%d3,%d3
	dbf	%d0,1b
2:	rts

| The next bit in C and X; a new word when the last is used up.
getbit:
	subq.w	#1,%d2
	bpl.s	1f
	cmpa.l	%a4,%a0
	bcc.s	bad			| the stream ended early
	move.w	(%a0)+,%d1
	moveq	#15,%d2
1:	add.w	%d1,%d1
	rts

	LOADER_FINISH
	.even
routine_end:

| The rest is room: the parameters sit in the TEXT's last two longwords (a
| loader that grew past them stops the assembler here).
	.org	start + 476
bss_len:
	.long	0
unpacked_len:
	.long	0
text_end:
