| The Crunch-Mania program loader, for GNU as (m68k, 68000): a 606-byte
| GEMDOS program, TEXT 578 and every other header field 0. Its last TEXT
| longword (file offset 602) the packer fills in with the length of the
| program file before packing. Its DATA segment is the Crunch-Mania
| container of that whole file: the magic ("CrM!" or "DCS!", or "Crm!" for
| data kept as byte differences), a word, the unpacked length, the stream
| length P, then the stream.
|
| The stream is read from its end: its last six bytes are the initial bit
| word W and the shift count S; W shifted right by 16 - S holds the first
| S + 16 bits, then the bytes below it follow, the nearest first. Bits come
| from the low end, each field least significant bit first:
|   1, 8 bits                        a literal
|   0, length V, distance D          V + 2 bytes (V + 1 from V = 22 on)
|                                    from D bytes above
|   0, V = 21, 1 bit, 5 or 14 bits   count + 15 literals
| V: 0 and 1 bit; 10 and 2 bits + 2; 110 and 4 bits + 6; 111 and 8 bits + 22.
| D: 10 and 5 bits; 0 and 9 bits + 32; 11 and 14 bits + 544 (0 is refused).
|
| The file is decoded from its end down to 228(a3), so that its 28-byte
| header ends where this TEXT starts; the program is then relocated, its
| BSS cleared, the basepage filled in, and it starts as TOS started this
| loader: the same stack, with the basepage at 4(sp). The decoder runs from
| a copy: the TEXT from `routine` on and the DATA behind it are one block,
| moved up under the stack (512 bytes left to it) before the output can
| reach them. The 28 bytes of command line under the decoded header go on
| the stack and come back. Branches are written as jbsr, jra and jCC, which
| the assembler makes as short as their targets allow.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER

| The container must hold its header and the stream it declares, and
| declare the file whose length the packer wrote; the file must fit under
| the moved block, which moves up.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	moveq	#-14,%d0
	add.l	20(%a3),%d0		| DATA's length - 14
	jcc	bad_format
	move.l	(%a0),%d1
	cmpi.l	#0x43724D21,%d1		| "CrM!"
	jeq	1f
	cmpi.l	#0x44435321,%d1		| "DCS!"
	jeq	1f
	cmpi.l	#0x43726D21,%d1		| "Crm!"
	jne	bad_format
1:	move.l	6(%a0),%d5		| the file's length
	cmp.l	length(%pc),%d5
	jne	bad_format
	move.l	10(%a0),%d6		| P
	cmp.l	%d6,%d0
	jcs	bad_format
	moveq	#6,%d1
	cmp.l	%d1,%d6
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	move.l	%a1,%d3
	add.l	%d5,%d3			| and where the file ends
	jcs	out_of_memory
	lea	routine(%pc),%a4
	lea	14(%a0,%d0.l),%a2	| the end of DATA
	move.l	%a2,%d0
	sub.l	%a4,%d0			| the block's length
	lea	-stack(%sp),%a5
	move.l	%a5,%d1
	sub.l	%d0,%d1
	jcs	out_of_memory
	bclr	#0,%d1			| its new start, even
	cmp.l	%d3,%d1
	jcs	out_of_memory
	cmp.l	%a4,%d1
	jcs	out_of_memory
	movea.l	%d1,%a5
	adda.l	%d0,%a5
2:	move.b	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	2b
	jmp	init-routine(%a5)

routine:
	LOADER_EXITS

| The next bit in C and X. d7 holds the bits left, d6 their count; the
| stream's bytes are taken downwards from a0, never below a6.
getbit:
	subq.w	#1,%d6
	jcc	1f
	cmpa.l	%a6,%a0
	jls	bad_format
	move.b	-(%a0),%d7		| the rest of d7 is 0: all shifted out
	moveq	#7,%d6
1:	lsr.l	#1,%d7
	rts

| d1 (1 to 14) bits into d0, the first as bit 0; d1 is kept.
getbits:
	move.w	%d1,%d2
1:	jbsr	getbit
	roxr.l	#1,%d0
	subq.w	#1,%d2
	jne	1b
	moveq	#32,%d2
	sub.w	%d1,%d2
	lsr.l	%d2,%d0
	rts

| The stream's bounds and its tail, the output's end, then the command line.
init:
	lea	container+14(%pc),%a6	| the stream, moved
	lea	0(%a6,%d6.l),%a0
	subq.l	#6,%a0			| W, and the bytes below it
	lea	0(%a1,%d5.l),%a4	| the output's end
	movea.l	%a4,%a2
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	movea.l	%a0,%a5
	moveq	#3,%d1
1:	lsl.l	#8,%d7
	move.b	(%a5)+,%d7
	dbf	%d1,1b
	moveq	#0,%d0
	move.b	(%a5)+,%d0
	lsl.w	#8,%d0
	move.b	(%a5),%d0		| S
	moveq	#16,%d1
	cmp.w	%d1,%d0
	jhi	bad_format
	moveq	#16,%d6
	add.w	%d0,%d6
	sub.w	%d0,%d1
	lsr.l	%d1,%d7

| The output is written downwards from its end; every token writes at
| least one byte, so reaching the start ends the loop.
token:
	cmpa.l	%a1,%a2
	jls	tokens_done
	jbsr	getbit
	jcc	match
	moveq	#8,%d1
	jbsr	getbits
	move.b	%d0,-(%a2)
	jra	token

match:
	moveq	#1,%d1
	moveq	#0,%d4
	jbsr	getbit
	jcc	1f
	moveq	#2,%d1
	moveq	#2,%d4
	jbsr	getbit
	jcc	1f
	moveq	#4,%d1
	moveq	#6,%d4
	jbsr	getbit
	jcc	1f
	moveq	#8,%d1
	moveq	#22,%d4
1:	jbsr	getbits
	add.w	%d0,%d4			| V
	moveq	#21,%d0
	cmp.w	%d0,%d4
	jeq	run
	addq.w	#1,%d4
	cmpi.w	#22,%d4
	jhi	2f
	addq.w	#1,%d4			| the length
2:	jbsr	getbit
	jcs	3f
	moveq	#9,%d1
	moveq	#32,%d3
	jra	4f
3:	moveq	#5,%d1
	moveq	#0,%d3
	jbsr	getbit
	jcc	4f
	moveq	#14,%d1
	move.w	#544,%d3
4:	jbsr	getbits
	add.l	%d0,%d3			| D
	jeq	bad_format
| The source must lie inside what is written, the copy inside the output.
	move.l	%a4,%d2
	sub.l	%a2,%d2
	cmp.l	%d2,%d3
	jhi	bad_format
	move.l	%a2,%d2
	sub.l	%a1,%d2
	cmp.l	%d2,%d4
	jhi	bad_format
	lea	0(%a2,%d3.l),%a5
	subq.w	#1,%d4
5:	move.b	-(%a5),-(%a2)
	dbf	%d4,5b
	jra	token

run:
	moveq	#14,%d1
	jbsr	getbit
	jcc	1f
	moveq	#5,%d1
1:	jbsr	getbits
	moveq	#14,%d4
	add.w	%d0,%d4			| count + 15, less one
	move.l	%a2,%d2
	sub.l	%a1,%d2
	cmp.l	%d2,%d4
	jcc	bad_format
2:	moveq	#8,%d1
	jbsr	getbits
	move.b	%d0,-(%a2)
	dbf	%d4,2b
	jra	token

| "Crm!": each byte after the first adds the one before it.
tokens_done:
	move.b	container+2(%pc),%d0
	cmpi.b	#0x6D,%d0
	jne	decoded
	movea.l	%a1,%a5
	move.l	%a4,%d2
	sub.l	%a1,%d2
	subq.l	#1,%d2
	jls	decoded
	move.b	(%a5)+,%d0
1:	add.b	(%a5),%d0
	move.b	%d0,(%a5)+
	subq.l	#1,%d2
	jne	1b

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

| The rest is room: the file's length sits in the TEXT's last longword (a
| loader that grew past it stops the assembler here).
	.org	start + 574
length:
	.long	0
text_end:
container:
