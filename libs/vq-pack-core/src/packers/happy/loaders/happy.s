| The Happy Computer Packer program loader, for GNU as (m68k, 68000): the
| whole 452-byte template, its GEMDOS header included. The packer rewrites
| the header's lengths and fills in the two longs at file offsets 444 (the
| unpacked program's BSS length, made even) and 448 (its file length): the
| room the loader keeps; the basepage and the clearing take the BSS length
| of the decoded header, as TOS would, and one above that room is refused.
| The DATA segment is the blob: the unpacked length, the packed length (header
| included), then the bit stream, most significant bit first:
|   the tree in pre-order: 1 an inner node, its zero branch, then its one
|   branch; 0 a leaf, then its 8-bit symbol;
|   then one code per byte: from the root, 0 the zero branch, 1 the one
|   branch, until a leaf.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts; the program is then relocated, its BSS cleared, the basepage
| filled in, and it starts as TOS started this loader: the same stack, with
| the basepage at 4(sp), and the same A0. Output grows faster than the stream is read, so
| the decoder runs from a copy: this TEXT from `routine` on, the two longs
| and the blob are one block, moved up under the stack, with the 1,024-byte
| tree table right below it. The stack keeps 1,536 bytes: the 28 bytes of
| command line under the decoded header, and the tree reader's list of
| inner nodes waiting for their one branch (at most 512 words).
|
| The tree table holds one word per entry, in the order the flag bits come:
| a leaf is its symbol with the high byte set (negative), an inner node the
| byte offset of its one branch; its zero branch is always the next entry.

table		= 1024
stack		= 1536

	.include "../../loader_common/steps.i"

	.text
header:
	.word	0x601A
	.long	416, 0, 0, 0, 0, 0
	.word	0

| The blob must lie in DATA and declare the file's length; the file, its
| BSS and the table must fit under the moved block, which moves up.
start:
	movea.l	4(%sp),%a3		| basepage
	move.l	%a0,-(%sp)		| as TOS started this loader (0: no accessory)
	movea.l	8(%a3),%a2
	lea	-28(%a2),%a2		| where the file's header goes
	move.l	file_len(%pc),%d1
	movem.l	(%a2),%d0/%d2-%d7
	movem.l	%d0/%d2-%d7,-(%sp)	| the command line's last 28 bytes
	moveq	#28,%d0
	cmp.l	%d0,%d1
	jcs	bad_format
	lea	blob(%pc),%a0
	cmp.l	(%a0),%d1
	jne	bad_format
	move.l	4(%a0),%d6		| the packed length
	moveq	#8,%d0
	cmp.l	%d0,%d6
	jcs	bad_format
	cmp.l	20(%a3),%d6
	jhi	bad_format
	lea	routine(%pc),%a4
	lea	1(%a0,%d6.l),%a6
	move.l	%a6,%d0
	and.w	#-2,%d0
	movea.l	%d0,%a6			| the block's end, even
	lea	-stack(%sp),%a5		| the block's new end
	move.l	%a5,%d0
	sub.l	%a6,%d0
	add.l	%a4,%d0			| and its new start
	jcs	out_of_memory
	move.l	%a2,%d3
	add.l	%d1,%d3
	jcs	out_of_memory
	add.l	bss_len(%pc),%d3
	jcs	out_of_memory
	addi.l	#table,%d3
	jcs	out_of_memory
	cmp.l	%d0,%d3
	jhi	out_of_memory
1:	move.w	-(%a6),-(%a5)
	cmpa.l	%a4,%a6
	jhi	1b
	jmp	init-routine(%a5)

	.even
routine:
| The next bit in C and X (loader_common/steps.i).
	GETBIT

bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| d1 the file's length, d6 the blob's, a2 the output, a5 this copy.
init:
	lea	blob(%pc),%a0
	lea	0(%a0,%d6.l),%a6	| the stream's end
	addq.l	#8,%a0			| and its start
	lea	-table(%a5),%a4
	moveq	#-128,%d7		| no bits left
	moveq	#0,%d5			| the next entry's offset
	move.w	#-1,-(%sp)		| the list's bottom
	PREORDER_HUFFMAN cc

| The program's header must fit the file; then the basepage, its relocation
| and its BSS.
decoded:
	lea	28(%a2),%a2		| TEXT
	cmpi.w	#0x601A,-28(%a2)
	jne	bad_format
	movem.l	-26(%a2),%d2-%d4/%d6	| text, data, BSS and symbol lengths
	moveq	#28,%d0
	add.l	%d2,%d0
	jcs	bad_format
	add.l	%d3,%d0
	jcs	bad_format
	add.l	%d6,%d0
	jcs	bad_format
	cmp.l	%d1,%d0
	jhi	bad_format
	cmp.l	bss_len(%pc),%d4	| the BSS the header declares, held to the room
	jhi	bad_format
	move.l	%a2,%d5
	add.l	%d2,%d5
	move.l	%d5,%d0			| DATA
	add.l	%d3,%d5			| the BSS
	lea	8(%a3),%a0		| the basepage
	move.l	%a2,(%a0)+
	move.l	%d2,(%a0)+
	move.l	%d0,(%a0)+
	move.l	%d3,(%a0)+
	move.l	%d5,(%a0)+
	move.l	%d4,(%a0)
| Relocation, base TEXT: a first offset (0: none), then bytes, 1 for 254
| on without relocating, 0 at the end. The packer refuses a stream that
| does not end or that points outside TEXT and DATA. The first offset is
| read byte by byte: the stream may start at an odd address.
	tst.w	-2(%a2)			| not 0: no relocation
	jne	relocated
	movea.l	%d5,%a0
	adda.l	%d6,%a0			| behind the symbols
	moveq	#3,%d7
1:	lsl.l	#8,%d0
	move.b	(%a0)+,%d0
	dbf	%d7,1b
	tst.l	%d0
	jeq	relocated
	move.l	%a2,%d2
reloc_at:
	add.l	%d2,0(%a2,%d0.l)
reloc_next:
	moveq	#0,%d6
	move.b	(%a0)+,%d6
	jeq	relocated
	add.l	%d6,%d0
	subq.b	#1,%d6
	jne	reloc_at
	addi.l	#253,%d0
	jra	reloc_next
relocated:
	movea.l	%d5,%a0			| the BSS cleared
	jra	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d4
	jcc	1b
	movem.l	(%sp)+,%d0/%d2-%d7
	movem.l	%d0/%d2-%d7,-28(%a2)	| the command line back
| A0 as TOS gave it: a program takes a value other than 0 for the basepage
| of a desk accessory, and the end of an odd BSS left here was an odd one.
	movea.l	(%sp)+,%a0
	jmp	(%a2)

| The rest is room: the two longs follow the 416 code bytes (a loader that
| grew past them stops the assembler here).
	.org	header + 444
bss_len:
	.long	0
file_len:
	.long	0
blob:
