| The Exomizer program loader, for GNU as (m68k, 68000): the 518 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last two
| longwords (file offsets 538 and 542) the packer fills in with the BSS
| length of the unpacked program rounded up to even and the length of its
| file. Its DATA segment is the Exomizer container of the whole program
| file: "EXO3" or "EXOM" (compared with the magics held at file offsets
| 248 and 256, the operands of the check), the unpacked length, the
| stream's length, then the stream.
|
| The stream: bits from bit 0 of each bit byte up, a new bit byte taken
| only when a bit is needed (the first one is the stream's first byte),
| literal bytes between them; a value of n bits is read highest bit first.
| It opens with four tables of 4-bit widths (16 lengths, 16 offsets for
| three bytes or more, 16 for two bytes, 4 for one byte); entry k of a
| table covers base .. base + 2^width - 1, the bases running on from 1.
| Then tokens:
|   1, a byte                        a literal
|   0 x g, 1 (g < 16), the length's extra bits, the offset table's index
|     (2 bits for length 1, else 4) and the offset's extra bits: a copy
|   0 x 16, 1                        the end
|   0 x 17, 1, 16 bits n, n bytes    a run of literals
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it, for the tables and the command line)
| before the output can reach them. The 28 bytes of command line under
| the decoded header go on the stack and come back.

stack		= 512
tables		= 52*4			| base * 16 + width, an entry a longword

	.include "../../loader_common/steps.i"

	.text
| The container must hold its header, declare the file's length, and
| the file and its BSS must lie under the moved block, which moves up.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container+4(%pc),%a0
	moveq	#-12,%d6
	add.l	20(%a3),%d6		| DATA's length - 12: the stream
	jcc	bad_format
	move.l	length(%pc),%d5		| the file's length
	cmp.l	(%a0),%d5		| as the container declares it
	jne	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	move.l	bss(%pc),%d1
	add.l	%d5,%d1
	jcs	out_of_memory
	add.l	%a1,%d1
	jcs	out_of_memory
	MOVE_BLOCK_UP 8, %d6
	jmp	init-routine(%a5)

routine:
	LOADER_EXITS

| The next bit in C and X. The bit byte is shifted out of d7 towards bit
| 0 with a 1 above its bits: the byte is used up when that 1 leaves.
getbit:
	lsr.b	#1,%d7
	jne	1f
	cmpa.l	%a6,%a0			| (X stays the 1 that left)
	jcc	bad_format
	move.b	(%a0)+,%d7
	roxr.b	#1,%d7
1:	rts

| d0 bits into d2, the first one the highest.
getbits:
	moveq	#0,%d2
	jra	2f
1:	jbsr	getbit
	addx.l	%d2,%d2
2:	dbf	%d0,1b
	rts

| The value of table entry d0: its base plus its extra bits, in d3.
value:
	add.w	%d0,%d0
	add.w	%d0,%d0
	move.l	0(%a5,%d0.w),%d3
	moveq	#15,%d0
	and.w	%d3,%d0
	lsr.l	#4,%d3
	jbsr	getbits
	add.l	%d2,%d3
	rts

| A literal is a run of one; every byte must fit the output and come from
| the stream.
literal:
	moveq	#0,%d2
1:	cmpa.l	%a2,%a1
	jcc	bad_format
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,(%a1)+
	dbf	%d2,1b
token:
	jbsr	getbit
	jcs	literal
	moveq	#0,%d4			| the count of 0 bits
2:	jbsr	getbit
	jcs	code
	addq.w	#1,%d4
	cmpi.w	#18,%d4
	jcs	2b
	jra	bad_format

| g 0 bits: 16 ends the stream, 17 starts a run of literals, below that
| a copy.
code:
	cmpi.w	#16,%d4
	jeq	end
	jcs	copy
	moveq	#16,%d0
	jbsr	getbits			| the run's length
	subq.l	#1,%d2
	jcc	literal+2
	jra	token

| The stream must end at the file's length.
end:
	cmpa.l	%a2,%a1
	jne	bad_format
	lea	tables(%sp),%sp
	jra	decoded

	.org	start + 214
| The container's magic, either of two.
init:
	move.l	container(%pc),%d1
	cmpi.l	#0x45584F33,%d1		| "EXO3", at file offset 248
	jeq	1f
	cmpi.l	#0x45584F4D,%d1		| "EXOM", at file offset 256
	jne	bad_format
1:	lea	container+12(%pc),%a0	| the stream, moved
	lea	0(%a0,%d6.l),%a6	| and its end
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	lea	-tables(%sp),%sp
	movea.l	%sp,%a5
	moveq	#1,%d7			| no bits yet
	moveq	#51,%d4			| the entries left
1:	moveq	#15,%d0
	and.w	%d4,%d0
	subq.w	#3,%d0
	jne	2f
	moveq	#1,%d3			| each table's bases start at 1
2:	moveq	#4,%d0
	jbsr	getbits			| the width
	move.l	%d3,%d1
	lsl.l	#4,%d1
	or.b	%d2,%d1
	move.l	%d1,(%a5)+
	moveq	#0,%d1
	bset	%d2,%d1
	add.l	%d1,%d3
	dbf	%d4,1b
	movea.l	%sp,%a5
	jra	token

| The length, then the offset from the table the length picks: it must
| lie inside what is written, and the copy inside the output.
copy:
	move.w	%d4,%d0
	jbsr	value
	move.l	%d3,%d5			| the length
	moveq	#2,%d0
	moveq	#48,%d6
	subq.l	#1,%d3
	jeq	2f
	moveq	#4,%d0
	moveq	#32,%d6
	subq.l	#1,%d3
	jeq	2f
	moveq	#16,%d6
2:	jbsr	getbits			| the index
	move.w	%d2,%d0
	add.w	%d6,%d0
	jbsr	value			| the offset
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d0,%d3
	jhi	bad_format
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d5,%d0
	jcs	bad_format
	neg.l	%d3
3:	move.b	0(%a1,%d3.l),(%a1)+
	subq.l	#1,%d5
	jne	3b
	jra	token

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

| The rest is room: the two parameters sit in the TEXT's last longwords
| (a loader that grew past them stops the assembler here).
	.org	start + 510
bss:
	.long	0
length:
	.long	0
container:
