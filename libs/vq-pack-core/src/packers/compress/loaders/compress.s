| The Compress program loader, for GNU as (m68k, 68000): a 684-byte GEMDOS
| program whose last longword (file offset 680) the packer fills in with
| the unpacked file's length. Its DATA segment is a Unix compress stream
| (0x1F 0x9D, flags, codes) of the whole program file.
|
| Codes of 9 to max_bits bits, least significant bit first, in groups of
| eight; the rest of a group is skipped where the width grows or the table
| is cleared. The width grows when the next free code passes 2^width - 1,
| up to max_bits, where the table's end is the limit.
|
| Work area: 2^max_bits entries of four bytes (prefix code, last byte) and
| 2^max_bits bytes on which a string is put together back to front.

	.include "../../loader_common/rebuild.i"

v_old		= v_family	| the previous code
v_code		= v_family+2	| the code being decoded
v_size		= v_family+4	| 2^max_bits
v_max_bits	= v_family+8
v_lead		= v_family+10	| the first byte of the last string

	.text
	LOADER_HEADER
start:
	LOADER_ENTRY
	movea.l	16(%a3),%a6		| DATA: the stream
	move.l	20(%a3),%d6
	move.l	unpacked_len(%pc),%d7
	cmpi.w	#0x1F9D,(%a6)
	bne.w	bad_format
	moveq	#0x1F,%d0
	and.b	2(%a6),%d0
	cmpi.b	#16,%d0
	bhi.w	bad_format	| (below 9 no code finds its entry)
	moveq	#0,%d5
	bset	%d0,%d5
	move.l	%d5,%d1
	lsl.l	#2,%d5
	add.l	%d1,%d5			| five bytes a table entry
	LOADER_LAYOUT

	.even
routine:
	LOADER_ROUTINE_HEAD
	movea.l	v_payload(%a5),%a0
	move.l	v_payload_len(%a5),%d6
	subq.l	#3,%d6
	lsl.l	#3,%d6			| the code bits
	moveq	#0x1F,%d0
	and.b	2(%a0),%d0
	move.w	%d0,v_max_bits(%a5)
	moveq	#0,%d1
	bset	%d0,%d1
	move.l	%d1,v_size(%a5)
	movea.l	v_work(%a5),%a2		| the table
	lea	0(%a2,%d1.l),%a6
	lsl.l	#2,%d1
	adda.l	%d1,%a6			| the top of the string stack
	movea.w	#256,%a4		| the first free code
	tst.b	2(%a0)
	bpl.s	1f
	addq.w	#1,%a4			| block mode: 256 clears
1:	addq.l	#3,%a0			| the codes
	move.l	v_len(%a5),%d7		| bytes still to write
	moveq	#0,%d1			| the bit position
	moveq	#0,%d2			| codes read of the group
| The first code, and the first after a clear, stands for itself.
clear:
	moveq	#9,%d3			| the width
	move.l	%a4,%d4			| the next free code
	bsr.w	getcode
	bmi.w	bad
	cmpi.w	#256,%d0
	bcc.w	bad
	move.b	%d0,(%a1)+
	subq.l	#1,%d7
	move.w	%d0,v_old(%a5)
next_code:
	tst.l	%d7
	beq.w	finish
	bsr.w	getcode
	bmi.w	bad			| the stream ended early
	cmpi.w	#256,%d0
	bne.s	string
	cmpa.w	#257,%a4
	bne.s	string
	bsr.s	align			| clear: a fresh table and group
	bra.s	clear
string:
	movea.l	%a6,%a3
	move.w	%d0,v_code(%a5)
	cmp.l	%d4,%d0
	bhi.s	bad			| past the next free code
	bne.s	2f
	move.b	v_lead(%a5),-(%a3)	| the previous string and its first byte
	moveq	#0,%d0
	move.w	v_old(%a5),%d0
2:	cmpi.w	#256,%d0
	bcs.s	3f
	move.l	%d0,%d5
	lsl.l	#2,%d5
	move.b	2(%a2,%d5.l),-(%a3)
	moveq	#0,%d0
	move.w	0(%a2,%d5.l),%d0
	bra.s	2b
3:	move.b	%d0,-(%a3)
	move.b	%d0,v_lead(%a5)
4:	cmpa.l	%a6,%a3			| out, up to the length
	bcc.s	5f
	subq.l	#1,%d7
	bcs.w	finish
	move.b	(%a3)+,(%a1)+
	bra.s	4b
5:	cmp.l	v_size(%a5),%d4
	bcc.s	6f
	move.l	%d4,%d5			| the new entry: previous code, first byte
	lsl.l	#2,%d5
	move.w	v_old(%a5),0(%a2,%d5.l)
	move.b	v_lead(%a5),2(%a2,%d5.l)
	addq.l	#1,%d4
	move.l	%d4,%d5			| past 2^width - 1 below max_bits: one bit wider
	lsr.l	%d3,%d5
	beq.s	6f
	cmp.w	v_max_bits(%a5),%d3
	beq.s	6f
	bsr.s	align
	addq.w	#1,%d3
6:	move.w	v_code(%a5),v_old(%a5)
	bra.w	next_code
bad:
	bra.w	bad_format

| Skips the rest of the group when codes were read from it.
align:
	tst.w	%d2
	beq.s	2f
1:	add.l	%d3,%d1
	addq.w	#1,%d2
	cmpi.w	#8,%d2
	bne.s	1b
	moveq	#0,%d2
2:	rts

| The next code of d3 bits in d0, or -1 (N set) when fewer bits are left.
getcode:
	move.l	%d1,%d0
	lsr.l	#3,%d0
	lea	0(%a0,%d0.l),%a3
	moveq	#0,%d0
	move.b	2(%a3),%d0
	swap	%d0
	move.b	1(%a3),%d0
	lsl.w	#8,%d0
	move.b	(%a3),%d0
	moveq	#7,%d5
	and.w	%d1,%d5
	lsr.l	%d5,%d0
	add.l	%d3,%d1
	cmp.l	%d6,%d1
	bhi.s	9f			| (the bytes read past the end are the work area's)
	addq.w	#1,%d2
	andi.w	#7,%d2
	moveq	#1,%d5
	lsl.l	%d3,%d5
	subq.l	#1,%d5
	and.l	%d5,%d0
	rts
9:	moveq	#-1,%d0
	rts

	LOADER_FINISH
	.even
routine_end:

| The rest is room: the parameter sits in the TEXT's last longword (a
| loader that grew past it stops the assembler here).
	.org	start + 652
unpacked_len:
	.long	0
text_end:
