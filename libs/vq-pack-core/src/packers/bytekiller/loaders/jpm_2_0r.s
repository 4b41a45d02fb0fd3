| The Byte Killer 2.0r program template, for GNU as (m68k, 68000): a
| 28-byte header and a 364-byte TEXT. The packer fills in the header's DATA
| length (the JPM container, which is the DATA segment) and BSS length (the
| rest of the unpacked file), and appends the container and a relocation
| table that names one longword, at TEXT offset 6: GEMDOS turns it into
| the address of DATA, where the loader finds the container. The table
| ends with the file, without a 0 byte.
|
| The container is read from its end: a 12-byte trailer (its own length,
| the unpacked length, "JPM!"), below it the first word of the stream,
| then words further down. Bits are taken from the low end of a 16-bit
| register that keeps a marker above the bits not read yet:
|   0 0, n:3            n + 1 literals of 8 bits
|   0 1, d:8            2 bytes from d above
|   1 0 0, d:9          3 bytes
|   1 0 1, d:10         4 bytes
|   1 1 0, n:8, d:13    n + 1 bytes
|   1 1 1, n:8          n + 9 literals
| The output is written from its end down.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it). The output, which grows down from its end,
| stays below the block, so no stream word is overwritten before it is
| read. The 28 bytes of command line under the decoded header go on the
| stack and come back.

stack		= 512

	.text
header:
	.word	0x601A
	.long	text_end-start		| TEXT
	.long	0, 0			| DATA and BSS: the packer's
	.long	0, 0, 0
	.word	0			| relocated by GEMDOS

start:
	movea.l	4(%sp),%a3		| basepage
	.word	0x41F9			| lea (DATA).l,%a0: GEMDOS relocates the
	.long	container-start		| longword at TEXT offset 6
| The container: an even length, ending in "JPM!" and a file that is not
| empty. The decoder never reads the trailer's own length.
	move.l	20(%a3),%d0
	btst	#0,%d0
	jne	bad_format
	lea	0(%a0,%d0.l),%a2
	cmpi.l	#0x4A504D21,-(%a2)
	jne	bad_format
	move.l	-(%a2),%d5		| the file's length
	jeq	bad_format
| The file from 228(a3) on must end below the block, which moves up; the
| magic and the file's length stay behind.
	lea	228(%a3),%a4
	move.l	%a4,%d1
	add.l	%d5,%d1
	jcs	out_of_memory
	lea	routine(%pc),%a1
	lea	-stack(%sp),%a5		| the block's new end
	move.l	%a5,%d0
	sub.l	%a2,%d0
	add.l	%a1,%d0			| and its new start
	cmp.l	%d1,%d0
	jcs	out_of_memory
	cmp.l	%a1,%d0
	jcs	out_of_memory
1:	move.w	-(%a2),-(%a5)
	cmpa.l	%a1,%a2
	jhi	1b
	jmp	init-routine(%a5)

| From here on the code runs from its copy. a0: the stream word last read,
| from the end down; a5: the stream's start; d7: the bit register; a1: the
| output, written from its end down to a4.
routine:
bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| The next bit in C and X. A register left with its marker alone (or with
| nothing) takes the word below, whose top bit becomes what was shifted
| out: the marker.
getbit:
	lsr.w	#1,%d7
	jne	1f
	cmpa.l	%a5,%a0			| (X stays as the shift left it)
	jls	bad_format
	move.w	-(%a0),%d7
	roxr.w	#1,%d7
1:	rts

| d1 + 1 bits into d2, the first one highest; getbyte: 8 bits.
getbyte:
	moveq	#7,%d1
getbits:
	moveq	#0,%d2
1:	jbsr	getbit
	addx.w	%d2,%d2
	dbf	%d1,1b
	rts

init:
	lea	-stack-6(%sp),%a0	| the first word, under the trailer's length
	move.w	(%a0),%d7
	lea	container(%pc),%a5
	lea	0(%a4,%d5.l),%a1
	movem.l	(%a4),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
| A command stores at least one byte, so the output's start ends the loop.
command:
	cmpa.l	%a4,%a1
	jls	decoded
	jbsr	getbit
	jcs	long_prefix
	jbsr	getbit
	jcs	copy_2
	moveq	#2,%d1			| 0 0: 1 to 8 literals
	jbsr	getbits
	move.w	%d2,%d3
literals:
	jbsr	getbyte
	cmpa.l	%a4,%a1
	jls	bad_format
	move.b	%d2,-(%a1)
	dbf	%d3,literals
	jra	command
copy_2:					| 0 1: two bytes, 8-bit distance
	jbsr	getbyte
	moveq	#1,%d3
	jra	copy
long_prefix:
	moveq	#1,%d1
	jbsr	getbits
	subq.w	#2,%d2
	jmi	copy_3_4
	jne	long_literals
	jbsr	getbyte			| 1 1 0: n + 1 bytes, 13-bit distance
	move.w	%d2,%d3
	moveq	#12,%d1
	jbsr	getbits
	jra	copy
long_literals:				| 1 1 1: n + 9 literals
	jbsr	getbyte
	move.w	%d2,%d3
	addq.w	#8,%d3
	jra	literals
copy_3_4:				| 1 0 0: three bytes, 9 bits; 1 0 1: four, 10
	move.w	%d2,%d3
	addq.w	#4,%d3
	move.w	%d3,%d1
	addq.w	#6,%d1
	jbsr	getbits
| d3 + 1 bytes from d2 above the byte being written. A source beyond the
| output's end only reads.
copy:
	cmpa.l	%a4,%a1
	jls	bad_format
	move.b	-1(%a1,%d2.w),-(%a1)
	dbf	%d3,copy
	jra	command

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

| The rest is room: the TEXT has the template's length (a loader that grew
| past it stops the assembler here).
	.org	start + 364
text_end:
container:
