| The MegaPacker program loader, for GNU as (m68k, 68000): a 394-byte
| template, a GEMDOS header with a TEXT of 358 bytes, the code, and the two
| longwords at file offsets 386 and 390 that the packer fills in with the
| unpacked program's BSS length made even and its file length; the packer
| makes the TEXT 366 bytes long, so that they close it. The DATA segment is
| the "MHUF" container of the whole program file: the magic, the
| container's length, the unpacked length, then the bit stream: the
| Huffman tree in pre-order (0 an inner node, its zero branch, then its one
| branch; 1 a leaf, then its 8-bit symbol), then one code per byte. The
| stream's words give their bits from the top down, as its bytes in order
| do.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader
| (loader_common/compact_start.i). The decoder runs from a copy: the TEXT
| from `routine` on and the DATA behind it are one block, moved up under
| the stack (1,536 bytes left to it, for the command line and the tree
| reader's list of inner nodes), the tree's table right below it. Every
| read is held to the container's last whole word and every write to the
| file's length.

stack		= 1536
table		= 1032			| 515 nodes, a word each

	.include "../../loader_common/steps.i"

	.text
	LOADER_HEADER
| The container must be an "MHUF" one inside DATA, declaring the file the
| packer measured; the file, its BSS and the table must fit under the
| moved block.
start:
	movea.l	4(%sp),%a3		| basepage
	move.l	container(%pc),%d0
	cmpi.l	#0x4D485546,%d0		| "MHUF"
	jne	bad_format
	move.l	container+8(%pc),%d5	| the file's length
	cmp.l	file_length(%pc),%d5
	jne	bad_format
	moveq	#28,%d0
	cmp.l	%d0,%d5
	jcs	bad_format		| no room for a header
	move.l	container+4(%pc),%d6	| the container's length
	moveq	#12,%d0
	cmp.l	%d0,%d6
	jcs	bad_format
	cmp.l	20(%a3),%d6
	jhi	bad_format		| longer than DATA
	lea	228(%a3),%a1		| where the file's header goes
	move.l	bss_length(%pc),%d1
	add.l	%d5,%d1
	add.l	%a1,%d1
	jcs	out_of_memory
	addi.l	#table,%d1		| the end of the BSS and the table
	jcs	out_of_memory
	COMPACT_MOVE_UP

	.even
routine:
	LOADER_EXITS

	GETBIT

| d6 the container's length: the stream ends at its last whole word. The
| table lies right below this copy (a5).
init:
	lea	container+12(%pc),%a0
	lea	container(%pc),%a6
	bclr	#0,%d6
	adda.l	%d6,%a6
	lea	-table(%a5),%a4
	movea.l	%a1,%a2			| the output's start
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	move.l	file_length(%pc),%d1
	moveq	#-128,%d7		| no bit byte yet
	moveq	#0,%d5			| the next entry's offset
	move.w	#-1,-(%sp)		| the list's bottom
	PREORDER_HUFFMAN cs

decoded:
	movea.l	%a2,%a4			| where the file's header went
	.include "../../loader_common/compact_start.i"

| The rest is room: the two parameters close the TEXT as the packer makes
| it (a loader that grew past them stops the assembler here).
	.org	start + 358
text_end:
bss_length:
	.long	0
file_length:
	.long	0
container:
