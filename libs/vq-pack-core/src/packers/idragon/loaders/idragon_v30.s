| The Ivory Dragon 3.0 program loader, for GNU as (m68k, 68000): the
| 794-byte template of the plain executable. The packer puts the packed
| stream right behind it in TEXT, ending in the unpacked file's length, and
| rewrites `text_len`; the executable has no DATA, BSS or relocation.
|
| The stream is read from its end towards its start, one big-endian
| longword at a time, bit 0 first; the first word's highest set bit is a
| marker. A field's first bit is its highest. The output is filled from its
| last byte down:
|   0, 8 bits                    a literal
|   1 0 0, 4 bits v              1 byte from v + 1 above
|   1 0 1, 3 bits 0, 9 bits v    2 bytes from v above
|   1 0 1, 3 bits z, distance    z + 2 bytes
|   1 1 0, length, distance      length + 10 bytes
|   1 1 1, length                length + 8 literals
| A distance is a class c of 2 bits, then 8, 10, 12 or 13 bits over 0,
| 256, 1280 or 5376; a length a class k of 2 bits, then 2k + 2 bits over
| 0, 3, 18 or 81. A copy takes byte i from byte i + distance, which is
| written already (or still clear: the output starts cleared).
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader. The decoder runs
| from a copy: the TEXT from `routine` on, stream included, moves up under
| the stack before the output can reach it. The 28 bytes of command line
| under the decoded header go on the stack and come back.
|
| The presentation areas, which the packer may rewrite (their template
| bytes are NOPs and a message block of spaces): the message call at file
| offset 50, the background clear at 86, the flash at the head of the
| unpacking loop (284; it acts on the bit buffer d0) and the message block
| at 610, which the message call prints.

stack		= 512

| Names an area by the file offset where the packer writes it; the
| loader test reads these names from the object and fails when one moved.
	.macro	AT offset
area_\offset:
	.endm

	.include "v30.i"

	.text
header:
	.word	0x601A
	.long	1046, 0, 0, 0, 0, 0
	.word	0xFFFF
start:
	move.l	#stack+28,%d0		| the room left to the stack, and the
	movea.l	4(%sp),%a3		| command line's last 28 bytes on it
	movea.l	%sp,%a5
	suba.l	%d0,%a5			| the block's new end
	movea.l	8(%a3),%a4
	adda.l	12(%a3),%a4		| the end of TEXT
	AT	50
message:
	nop				| the message call
	nop
	nop
	nop
	nop
	nop
	movem.l	228(%a3),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the bytes the decoded header covers
	clr.l	-(%sp)
	move.w	#super,-(%sp)		| Super: the palette is the supervisor's
	trap	#1
	addq.l	#6,%sp
	move.l	%d0,%d7			| the old supervisor stack
	move.l	%a5,%d1
	AT	86
	nop				| the background clear
	nop
	nop
	btst	#0,15(%a3)
	bne.s	bad_format		| a TEXT the word copy cannot move
	move.l	-4(%a4),%d5		| the file's length
	moveq	#28,%d2
	cmp.l	%d2,%d5
	bcs.s	bad_format		| no room for a header
	sub.l	%a4,%d1
	lea	routine(%pc),%a2
	add.l	%a2,%d1			| the block's new start
	lea	228(%a3),%a1		| where the file's header goes
	lea	0(%a1,%d5.l),%a0	| and its end
	cmp.l	%a0,%d1
	bcs.s	out_of_memory		| the output would reach the block
	cmp.l	%a2,%d1
	bcs.s	out_of_memory		| (it moves up, never down)
	lea	-4(%a5),%a0		| the stream's end, moved
1:	move.w	-(%a4),-(%a5)
	cmpa.l	%a2,%a4
	bhi.s	1b
	jmp	(%a5)			| the copy's entry

	.even
routine:
	bra.w	init
| Its own exits, not LOADER_EXITS: the word branch keeps every later byte
| at the offset the packer's areas are written at.
bad_format:
	moveq	#-66,%d0		| EPLFMT
	bra.w	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| The next bit in C and X. An empty buffer takes the word below; a word
| the stream does not hold ends it.
getbit:
	lsr.l	#1,%d0
	bne.s	1f
	cmpa.l	%a6,%a0
	bls.s	bad_format
	move.l	-(%a0),%d0
	move.w	#0x10,%ccr		| X: the marker
	roxr.l	#1,%d0
1:	rts

	IDRAGON_FIELDS

| A run of d3 + 1 literals.
run:
	move.l	%a1,%d1
	sub.l	%a4,%d1
	cmp.l	%d3,%d1
	bls.w	bad_format
1:	moveq	#8,%d1
	bsr.w	getbits
	move.b	%d2,-(%a1)
	dbf	%d3,1b

	AT	284
	IDRAGON_LOOP_HEAD
	move.b	%d2,-(%a1)
	IDRAGON_LOOP_TAIL

| a0 is the stream's end and a1 the output's start; d5 the file's length.
init:
	lea	stream+3(%pc),%a6	| a word below must start at stream or above
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a5	| and its end
1:	clr.b	(%a1)+
	cmpa.l	%a5,%a1
	bcs.w	1b
	move.l	-(%a0),%d0		| the first word, with its marker
	bra.w	loop

| d3 bytes from d2 above, held to the output's start and end.
copy:
	move.l	%a1,%d1
	sub.l	%a4,%d1
	cmp.l	%d3,%d1
	jcs	bad_format
	lea	0(%a1,%d2.l),%a2
	cmpa.l	%a5,%a2
	jhi	bad_format
	subq.w	#1,%d3
1:	move.b	-(%a2),-(%a1)
	dbf	%d3,1b
	jra	loop

| Back to user mode, the stack where it is.
decoded:
	move.l	%d7,-(%sp)
	move.w	#0x20,-(%sp)
	trap	#1			| Super
	addq.l	#6,%sp
| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
	.include "../../loader_common/start_program.i"

	.org	header + 610
	AT	610
| The message block: the default prints nothing but spaces.
	IDRAGON_MESSAGE_LINES
	.byte	0x1B, 0x62, 0x03, 0x00, 0x00, 0x00, 0x00
stream:

super		= 0x20			| GEMDOS Super
