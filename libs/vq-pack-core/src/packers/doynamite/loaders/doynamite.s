| The Doynamite program loader, for GNU as (m68k, 68000): the 348 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last
| longword (file offset 372) the packer fills in with the load footprint of
| the unpacked program: its file length plus its BSS rounded up to even.
| Its DATA segment is the "DOYN" container of the whole program file: the
| magic, the unpacked length, the stream length, then the stream. The
| container's first longword is compared with the magic kept at file
| offset 242.
|
| The stream: tokens whose flag and gamma bits come from bit bytes, most
| significant bit first, a new bit byte taken from the stream only when a
| bit is needed; literals and offset bytes are taken in between:
|   0, a byte                    a literal
|   1, gamma L, 0, byte b        L + 1 bytes from b + 1 back
|   1, gamma L, 1, gamma H, b    L + 1 bytes from H * 256 + b + 1 back
| A gamma code: an implied leading 1, then while a 1 comes, one more bit.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack,
| with the basepage at 4(sp). The decoder runs from a copy: the TEXT from
| `routine` on and the DATA behind it are one block, moved up under the
| stack (512 bytes left to it) before the output can reach them. The 28
| bytes of command line under the decoded header go on the stack and come
| back. Branches are written as jbsr, jra and jCC, which the assembler
| makes as short as their targets allow; the magic is a longword of its
| own between two routines, where nothing runs into it.

stack		= 512

	.include "../../loader_common/steps.i"

	.text
| The container must hold its header and the stream it declares; the file
| it declares must fit in the footprint, and the file and its BSS under the
| moved block, which moves up.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	moveq	#-12,%d0
	add.l	20(%a3),%d0		| DATA's length - 12
	jcc	bad_format
	move.l	(%a0)+,%d1
	cmp.l	magic(%pc),%d1
	jne	bad_format
	move.l	(%a0)+,%d5		| the file's length
	cmp.l	footprint(%pc),%d5
	jhi	out_of_memory
	move.l	(%a0)+,%d6		| the stream's
	cmp.l	%d6,%d0
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	move.l	footprint(%pc),%d1
	add.l	%a1,%d1
	jcs	out_of_memory
	MOVE_BLOCK_UP 0, %d0
	moveq	#-128,%d7		| no bits left
	jmp	init-routine(%a5)

	.even
routine:
	GETBIT

	GAMMA

	LOADER_EXITS

init:
	STREAM_START
	FLAG_TOKEN match

| The length, then the distance: the short form below 257, else the high
| part's gamma above the low byte. The copy stops at the output's end.
match:
	GAMMA_HIGH_MATCH

magic:
	.long	0x444F594E		| "DOYN", at file offset 242

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	.include "../../loader_common/start_program.i"

	FOOTPRINT_SLOT 344
container:
