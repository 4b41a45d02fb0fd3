| The BriefLZ program loader, for GNU as (m68k, 68000): the 348 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last
| longword (file offset 372) the packer fills in with the load footprint of
| the unpacked program: its file length plus its BSS rounded up to even.
| Its DATA segment is the "BLZ1" container of the whole program file: the
| magic, the unpacked length, the stream length, then the stream. The
| container's first longword is compared with the magic kept at TEXT
| offset 214 (file offset 242).
|
| The stream is one run of bytes: control bits come from tag bytes, most
| significant bit first, a tag byte taken from the run only at the moment
| a bit is needed and none is left; literal and distance bytes are taken
| from the run where they fall:
|   0, byte                      a literal
|   1, gamma k, 0, byte e        k + 1 bytes from e + 1 back
|   1, gamma k, 1, gamma h, e    k + 1 bytes from h * 256 + e + 1 back
| A gamma code: an implied leading 1, then while a 1 comes, one more bit.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts: the output covers the loader and its DATA, so the decoder runs
| from a copy. Everything from `routine` to the end of DATA is moved up,
| to end `stack` bytes under the stack TOS gave, and only when the file's
| footprint stays below the copy. The 28 bytes of command line under the
| decoded header go on the stack and come back once the program is
| relocated, its BSS cleared and the basepage filled in; it then starts
| as TOS started this loader, with the basepage at 4(sp). Branches are
| jbsr, jra and jCC, which the assembler makes as short as their targets
| allow.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
start:
	movea.l	4(%sp),%a3		| basepage
	movea.l	16(%a3),%a0		| DATA: the container
	moveq	#-12,%d0
	add.l	20(%a3),%d0		| DATA's length past the header
	jcc	bad_format
	move.l	(%a0)+,%d1
	cmp.l	magic(%pc),%d1
	jne	bad_format
	move.l	(%a0)+,%d5		| the file's length
	move.l	footprint(%pc),%d4
	cmp.l	%d4,%d5
	jhi	out_of_memory
	move.l	(%a0)+,%d6		| the stream's, inside DATA
	cmp.l	%d6,%d0
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	add.l	%a1,%d4			| and where its footprint ends
	jcs	out_of_memory
	lea	routine(%pc),%a4
	adda.l	%d0,%a0			| DATA's end, even
	lea	-stack(%sp),%a5		| the copy's end
	move.l	%a5,%d0
	sub.l	%a0,%d0			| how far the block moves: up only
	jcs	out_of_memory
	add.l	%a4,%d0			| the copy's start
	cmp.l	%d4,%d0
	jcs	out_of_memory
1:	move.w	-(%a0),-(%a5)
	cmpa.l	%a4,%a0
	jhi	1b
	moveq	#-128,%d7		| no tag bit left
	jmp	init-routine(%a5)

| The exits lie in the routine: before the block is moved they are its
| first bytes, and afterwards the copy's.
	.even
routine:
	LOADER_EXITS

	GETBIT

| A gamma code into d1; one past 32 bits is no length or distance a file
| of this machine can have.
gamma:
	moveq	#1,%d1
1:	jbsr	getbit
	jcc	2f
	jbsr	getbit
	addx.l	%d1,%d1
	jcc	1b
	jra	bad_format
2:	rts

init:
	STREAM_START
	FLAG_TOKEN copy

| The length, then the distance: the short form up to 256, else the high
| part's gamma above the low byte. The distance must stay inside what is
| written; the copy stops at the output's end.
copy:
	jbsr	gamma
	move.l	%d1,%d4			| k
	moveq	#0,%d1
	jbsr	getbit
	jcc	1f
	jbsr	gamma
	rol.l	#8,%d1			| h * 256, when h has no more than 24 bits
	tst.b	%d1
	jne	bad_format
1:	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d1		| the distance less one
	move.l	%a1,%d2
	sub.l	%a4,%d2			| what is written
	sub.l	%d1,%d2			| less that, where the copy starts
	jls	bad_format
	lea	-1(%a4,%d2.l),%a5
2:	move.b	(%a5)+,(%a1)+		| k + 1 bytes
	cmpa.l	%a2,%a1
	jcc	decoded
	subq.l	#1,%d4
	jcc	2b
	jra	token
no_room:
	jra	out_of_memory

magic:
	.long	0x424C5A31		| "BLZ1"

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	PROGRAM_TEXT
	PROGRAM_HEADER_CHECK
	movem.l	-26(%a2),%d2/%d4/%d6-%d7	| text, data, BSS and symbol lengths
	move.l	%a2,%d1
	move.l	%d1,%d3
	add.l	%d2,%d3			| DATA
	jcs	no_room
	move.l	%d3,%d5
	add.l	%d4,%d5			| the BSS
	jcs	no_room
	move.l	%d5,%d0
	add.l	%d6,%d0			| and its end
	jcs	no_room
	lea	routine(%pc),%a0
	cmpa.l	%d0,%a0
	jcs	no_room
	movem.l	%d1-%d6,8(%a3)		| the basepage's segments
| Relocation and the start (loader_common/steps.i).
	RELOCATE %d0, %d1, %d5, %d7, %d7, %d2
	CLEAR_BSS_AND_START %d5, %d6

	FOOTPRINT_SLOT 344
container:
