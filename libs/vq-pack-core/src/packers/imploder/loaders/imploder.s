| The ST Imploder program loader, for GNU as (m68k, 68000): the whole
| 764-byte template, its GEMDOS header included. The packer rewrites the
| header's lengths and fills in the long at file offset 760 with the
| unpacked program's footprint (file length plus BSS made even). The DATA
| segment is the Imploder item of the whole program file: a 12-byte header
| (magic, unpacked length, end offset E), the stream bytes 12 .. E - 1,
| then at E a 50-byte table: the stream's first twelve bytes (8..11, 4..7,
| 0..3), the first literal run, the pad flag, the first bit-buffer byte,
| the distance bases and bit counts.
|
| The stream is read from E (E - 1 when the pad flag's bit 7 is clear)
| down to its start, the output written from its end down to the file's
| header, which lands where this TEXT starts. Each step: a literal run of
| raw stream bytes, then, unless the output is whole, a match:
|   length    0: 2   10: 3   110: 4   1110: 5   11110 v(3): 6 + v
|             11111, then a raw byte (1 to 255)
|   class     0, 1, 2 for lengths 2, 3, 4; 3 for the rest
|   next run  selector 0 / 10 / 11, then the class's extra bits over the
|             selector's base (fixed tables below)
|   distance  selector 0 / 10 / 11, then the table's bit count for the
|             selector and class, over 1 plus the table's base
| Bits come from a byte buffer, most significant first; its lowest set
| bit marks its end, and each byte taken in gives eight bits.

	.include "../../loader_common/forward.i"

	.include "../../loader_common/steps.i"

	.text
header:
	.word	0x601A
	.long	736, 0, 0, 0, 0, 0
	.word	0

| The item moves up behind the program's footprint and 1 KiB of slack; the
| decoder, copied behind the item, reads it downwards from where it runs.
| The DATA length is even as the packer writes it; an odd one drops its
| last byte, which only a pad byte can be.
start:
	ITEM_ENTRY footprint
	moveq	#-2,%d1
	and.l	20(%a3),%d1		| DATA's length, made even
	MOVE_ITEM_AND_ROUTINE

| An item whose table lies outside it, or whose output would reach the
| item or is too short for a program header, stops the loader: nothing
| decoded could be started. Registers from here: a0 the stream, a1 the
| output, a2 its start, a3 the basepage, a4 the item, a5 its table, a6
| the output's end, d7 the bit buffer.
routine:
	move.l	%a6,%d0
	sub.l	%a4,%d0			| the item's length
	move.l	8(%a4),%d1		| E
	btst	#0,%d1
	jne	bad_format
	moveq	#12,%d2
	cmp.l	%d2,%d1
	jcs	bad_format
	moveq	#50,%d2
	add.l	%d1,%d2
	jcs	bad_format
	cmp.l	%d0,%d2
	jhi	bad_format
	lea	0(%a4,%d1.l),%a5	| the table
	move.l	4(%a4),%d0		| the unpacked length
	moveq	#28,%d2
	cmp.l	%d2,%d0
	jcs	bad_format
	move.l	%a4,%d2
	sub.l	%a2,%d2
	cmp.l	%d0,%d2
	jcs	bad_format
	lea	0(%a2,%d0.l),%a1
	movea.l	%a1,%a6
	move.l	(%a5),8(%a4)		| the stream's first twelve bytes back
	move.l	4(%a5),4(%a4)
	move.l	8(%a5),(%a4)
	movea.l	%a5,%a0
	tst.b	16(%a5)
	jmi	1f
	subq.l	#1,%a0			| a pad byte, never read
1:	move.b	17(%a5),%d7
	moveq	#0x7F,%d0
	and.b	%d7,%d0
	jne	2f
	moveq	#-128,%d7		| no bits in it
2:	move.l	12(%a5),%d3		| the first literal run
	jra	run

	FORWARD_EXITS

| d3 literals, then a match unless the output is whole.
run:
	jra	2f
1:	cmpa.l	%a4,%a0
	jls	bad_format
	cmpa.l	%a2,%a1
	jls	bad_format
	move.b	-(%a0),-(%a1)
2:	subq.l	#1,%d3
	jcc	1b
	cmpa.l	%a2,%a1
	jls	start_program
| The length: up to four 1s before a 0, or five 1s; d4 the class.
	moveq	#0,%d4
1:	jbsr	getbit
	jcc	2f
	addq.w	#1,%d4
	cmpi.w	#5,%d4
	jne	1b
2:	moveq	#2,%d3
	add.w	%d4,%d3
	cmpi.w	#4,%d4
	jcs	classed
	jne	raw_length
	moveq	#3,%d1
	jbsr	getbits
	moveq	#6,%d3
	add.l	%d2,%d3
	jra	class3
raw_length:
	cmpa.l	%a4,%a0
	jls	bad_format
	moveq	#0,%d3
	move.b	-(%a0),%d3
	jeq	bad_format
class3:
	moveq	#3,%d4
classed:
| The run after the match, from the fixed tables.
	jbsr	selector
	moveq	#0,%d1
	move.b	run_bits(%pc,%d5.w),%d1
	jbsr	getbits
	moveq	#0,%d6
	move.b	run_base(%pc,%d5.w),%d6
	add.l	%d2,%d6
| The distance, from the item's tables: selector 0 counts from 1, the
| others from 1 plus their base.
	jbsr	selector
	moveq	#0,%d1
	move.b	34(%a5,%d5.w),%d1
	jbsr	getbits
	addq.l	#1,%d2
	subq.w	#4,%d5
	jcs	1f
	add.w	%d5,%d5
	moveq	#0,%d1
	move.w	18(%a5,%d5.w),%d1
	add.l	%d1,%d2
| d3 bytes from d2 above, held to what is written and what is left.
1:	move.l	%a6,%d1
	sub.l	%a1,%d1
	cmp.l	%d2,%d1
	jcs	bad_format
	move.l	%a1,%d1
	sub.l	%a2,%d1
	cmp.l	%d3,%d1
	jcs	bad_format
	subq.w	#1,%d3
1:	subq.l	#1,%a1
	move.b	0(%a1,%d2.l),(%a1)
	dbf	%d3,1b
	move.l	%d6,%d3
	jra	run

| The literal run's extra bits and base by selector (rows) and class.
run_bits:
	.byte	1, 1, 1, 1, 2, 3, 3, 4, 4, 5, 7, 14
run_base:
	.byte	0, 0, 0, 0, 2, 2, 2, 2, 6, 10, 10, 18

| Selector 0 (bit 0), 1 (bits 10) or 2 (bits 11): 4 times it plus the
| class in d5.
selector:
	move.w	%d4,%d5
	jbsr	getbit
	jcc	1f
	addq.w	#4,%d5
	jbsr	getbit
	jcc	1f
	addq.w	#4,%d5
1:	rts

| d1 bits into d2, the first the most significant.
getbits:
	moveq	#0,%d2
	jra	2f
1:	jbsr	getbit
	addx.l	%d2,%d2
2:	dbf	%d1,1b
	rts

| The next bit in C and X. When only the marker is left, a stream byte
| comes in with a new marker below it (X is set: the marker went out).
getbit:
	add.b	%d7,%d7
	jne	1f
	cmpa.l	%a4,%a0
	jls	bad_format
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts

	FORWARD_START

| The rest is room: the footprint follows the 732 code bytes (a loader that
| grew past it stops the assembler here).
	.org	header + 760
routine_end:
footprint:
	.long	0
