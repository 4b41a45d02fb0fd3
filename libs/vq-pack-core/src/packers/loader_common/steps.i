| The steps the program loaders share, as macros, for GNU as (m68k, 68000):
| each expands to the same instructions wherever it is used, so a loader
| that takes them keeps its bytes. The registers a step works in are its
| arguments, since every loader keeps its values in its own.
|
| Read once, whoever includes it first.
	.ifndef	loader_steps_included
loader_steps_included = 1

| The loader's own program header: the TEXT from `start` to `text_end`,
| no DATA, BSS or symbols of its own (the packer fills in DATA).
	.macro	LOADER_HEADER
header:
	.word	0x601A
	.long	text_end-start, 0, 0, 0, 0, 0
	.word	0
	.endm

| The footprint's slot, the TEXT's last longword at `start` + `at`, which
| the packer fills in: a loader that grew past it stops the assembler here.
	.macro	FOOTPRINT_SLOT at
	.org	start + \at
footprint:
	.long	0
	.endm

| The loader's two ways out, for a file that is no program (EPLFMT) and for
| a program that does not fit (ENSMEM): Pterm with the code.
	.macro	LOADER_EXITS
bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm
	.endm

| The move of the block the decoder runs from (the TEXT from `routine` on
| and the DATA behind it, which ends `disp` bytes past a0 + `length`) up
| under the stack, `stack` bytes below it, word by word from its end, so
| that the move runs over itself safely. The output, which ends at d1,
| must stay below the copy, and the copy must move up; otherwise ENSMEM.
| a5 is left at the copy of `routine`: the loader goes on at
| `label-routine(%a5)`.
	.macro	MOVE_BLOCK_UP disp, length
	lea	routine(%pc),%a4
	lea	\disp(%a0,\length\().l),%a2	| the end of DATA
	lea	-stack(%sp),%a5		| the block's new end
	move.l	%a5,%d0
	sub.l	%a2,%d0
	add.l	%a4,%d0			| and its new start
	cmp.l	%d1,%d0
	jcs	out_of_memory
	cmp.l	%a4,%d0
	jcs	out_of_memory
1:	move.w	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	1b
	.endm

| The compact loaders' move of their block (the TEXT from `routine` on and
| the DATA behind it) up under the stack, `stack` bytes below it, word by
| word from its end; the block must move up and its copy must lie above the
| program's BSS, which ends at d1; otherwise ENSMEM. The copy is entered at
| `init`. MOVE_BLOCK_UP does the same for the loaders that reach their
| DATA's end from the container's header and test the start of the copy.
	.macro	COMPACT_MOVE_UP
	lea	routine(%pc),%a4
	movea.l	16(%a3),%a2
	adda.l	20(%a3),%a2		| the end of DATA
	lea	-stack(%sp),%a5		| the block's new end
	cmpa.l	%a2,%a5
	jcs	out_of_memory		| (it moves up, never down)
1:	move.w	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	1b
	cmpa.l	%d1,%a5
	jcs	out_of_memory
	jmp	init-routine(%a5)
	.endm

| The same move for the compact loaders whose container gives the file's
| length (into d5) and whose `footprint` covers the file
| and its BSS: the file needs room for a header, and the footprint must
| cover it; a1 is left where the file's header goes, 228 bytes into the
| basepage (a3). With `magic`, a container that does not start with it
| (a longword, or a word with `width` w) is refused first; the file's
| length stands at `length_at`.
	.macro	COMPACT_FOOTPRINT_MOVE magic, width=l, length_at=4
	.ifnb	\magic
	move.\width	container(%pc),%d0
	cmpi.\width	#\magic,%d0
	jne	bad_format
	.endif
	move.l	container+\length_at(%pc),%d5	| the file's length
	moveq	#28,%d0
	cmp.l	%d0,%d5
	jcs	bad_format		| no room for a header
	move.l	footprint(%pc),%d1
	cmp.l	%d5,%d1
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	add.l	%a1,%d1			| the end of the program's BSS
	jcs	out_of_memory
	btst	#0,23(%a3)
	jne	bad_format		| a DATA the word copy cannot move
	COMPACT_MOVE_UP
	.endm

| The next bit in C and X. The bit byte is shifted through d7 with a 1
| behind its bits (d7 = -128: no bits left): the byte is used up when only
| that 1 is left, and the next comes from a0, which must stay below a6.
	.macro	GETBIT
getbit:
	add.b	%d7,%d7
	jne	1f
	cmpa.l	%a6,%a0			| (X stays as the add left it)
	jcc	bad_format
	move.b	(%a0)+,%d7
	addx.b	%d7,%d7
1:	rts
	.endm

| The next stream byte in d0 (a longword), a0 below a6.
	.macro	GETBYTE
getbyte:
	cmpa.l	%a6,%a0
	jcc	bad_format
	moveq	#0,%d0
	move.b	(%a0)+,%d0
	rts
	.endm

| A gamma code into d1: an implied leading 1, then while a 1 comes, one
| more bit. One of more than 32 bits wraps: the copy that follows still
| stays inside the output and reads only what it holds.
	.macro	GAMMA
gamma:
	moveq	#1,%d1
1:	jbsr	getbit
	jcc	2f
	jbsr	getbit
	addx.l	%d1,%d1
	jra	1b
2:	rts
	.endm

| The start of the decoding in the moved block: the stream behind the
| container's header of `head` bytes (a0, its end a6, d6 long), the output from a1
| (a4; its end a2, d5 long), and the command line's last 28 bytes, which
| the output will cover, saved on the stack.
	.macro	STREAM_START head=12
	lea	container+\head(%pc),%a0	| the stream, moved
	lea	0(%a0,%d6.l),%a6	| and its end
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	.endm

| STREAM_START for a container whose header gives the stream's length at
| its offset 8: the stream must lie inside the moved DATA.
	.macro	CHECKED_STREAM_START head
	move.l	container+8(%pc),%d6	| the stream's length
	lea	container+\head(%pc),%a0
	lea	-stack(%sp),%a6
	suba.l	%a0,%a6
	cmp.l	%a6,%d6
	jhi	bad_format
	STREAM_START \head
	.endm

| The compact start of the loaders that keep the file's length and its
| BSS (even) in their last longwords: the container (its magic `magic`)
| must declare the file the packer measured, and the file with its BSS
| must fit under the moved block; a1 is left where the file's header goes.
	.macro	COMPACT_LENGTHS_MOVE magic
	.ifnb	\magic
	move.l	container(%pc),%d0
	cmpi.l	#\magic,%d0
	jne	bad_format
	.endif
	move.l	container+4(%pc),%d5	| the file's length
	cmp.l	file_length(%pc),%d5
	jne	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	move.l	bss_length(%pc),%d1
	add.l	%d5,%d1
	add.l	%a1,%d1			| the end of the program's BSS
	jcs	out_of_memory
	COMPACT_MOVE_UP
	.endm

| The same start for the loaders whose stream runs to the moved block's
| end (`stack` bytes under the stack), behind a container header of `head`
| bytes; d5 is the file's length.
	.macro	BLOCK_STREAM_START head
	lea	-stack(%sp),%a6		| the stream's end, moved
	lea	container+\head(%pc),%a0	| and its start
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	.endm

| The token loop's head for the streams whose tokens start with a flag bit:
| the output's end ends the loop at `decoded`; a 1 goes to `match`, a 0 is
| a literal byte of the stream. Every token writes at least one byte.
	.macro	FLAG_TOKEN match
token:
	cmpa.l	%a2,%a1
	jcc	decoded
	jbsr	getbit
	jcs	\match
	cmpa.l	%a6,%a0			| 0: a literal
	jcc	bad_format
	move.b	(%a0)+,(%a1)+
	jra	token
	.endm

| The same two ways out, ENSMEM first.
	.macro	LOADER_EXITS_ENSMEM_FIRST
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
	jra	1f
bad_format:
	moveq	#-66,%d0		| EPLFMT
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm
	.endm

| A match's copy: d4 + 1 bytes from d1 back, which must lie inside what is
| written (from a4 to a1); the copy stops at the output's end (a2), at
| `decoded`, and goes on at `token`.
	.macro	MATCH_COPY
	move.l	%a1,%d2
	sub.l	%a4,%d2
	cmp.l	%d2,%d1
	jhi	bad_format
	movea.l	%a1,%a5
	suba.l	%d1,%a5
2:	move.b	(%a5)+,(%a1)+		| L + 1 bytes
	cmpa.l	%a2,%a1
	jcc	decoded
	subq.l	#1,%d4
	jcc	2b
	jra	token
	.endm

| The match of the Doynamite and Pampuk streams: a gamma L, then a bit: 0
| for an offset of one stream byte, 1 for a gamma of its upper bits ahead
| of that byte; L + 1 bytes from the offset + 1 back (MATCH_COPY).
	.macro	GAMMA_HIGH_MATCH
	jbsr	gamma
	move.l	%d1,%d4			| L
	moveq	#0,%d1
	jbsr	getbit
	jcc	1f
	jbsr	gamma
	lsl.l	#8,%d1
1:	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d1
	addq.l	#1,%d1			| the distance, inside what is written
	MATCH_COPY
	.endm

| The start of the forward loaders that move an item (a3 the basepage, a2
| where the file's header goes): its new start a4 lies 1 KiB above the
| footprint, made even, which the parameter longword `first` (plus
| `second`) gives.
	.macro	ITEM_ENTRY first, second
	movea.l	4(%sp),%a3		| basepage
	movea.l	8(%a3),%a2
	lea	-28(%a2),%a2		| where the file's header goes
	move.l	\first(%pc),%d1
	.ifnb	\second
	add.l	\second(%pc),%d1
	.endif
	addq.l	#1,%d1
	bclr	#0,%d1
	lea	1024(%a2),%a4
	adda.l	%d1,%a4			| the item's new start
	.endm

| A Huffman code given as its tree in pre-order, each byte's bits from bit
| 7 down (GETBIT): a bit for which `leaf` (cc: a 0, cs: a 1) holds is a
| leaf, its 8-bit symbol behind it; the other bit an inner node, its zero
| branch and then its one branch behind it (the Happy Computer and
| MegaPacker streams). The tree goes into a table at a4 of `table` bytes,
| a word per node in the order the bits come: a leaf its symbol with the
| high byte set, an inner node the offset of its one branch, its zero
| branch being the next word; d5 = 0 and a -1 word on the stack (the
| bottom of the list of inner nodes waiting for their one branch) when it
| starts. Then d1 bytes are decoded to a2 (a1 writes, a5 is their end);
| a tree that is one leaf gives its symbol without a bit. Ends at
| `decoded`.
	.macro	PREORDER_HUFFMAN leaf
tree_node:
	cmpi.w	#table,%d5
	jcc	bad_format
	jbsr	getbit
	j\leaf	tree_leaf
	move.w	%d5,-(%sp)		| waits for its one branch
	addq.w	#2,%d5
	jra	tree_node
tree_leaf:
	moveq	#-1,%d2
	moveq	#7,%d3
1:	jbsr	getbit
	addx.b	%d2,%d2
	dbf	%d3,1b
	move.w	%d2,0(%a4,%d5.w)
	addq.w	#2,%d5
	move.w	(%sp)+,%d0		| its zero branch is complete
	jmi	codes
	move.w	%d5,0(%a4,%d0.w)
	jra	tree_node

codes:
	movea.l	%a2,%a1
	lea	0(%a2,%d1.l),%a5	| the output's end
next_byte:
	cmpa.l	%a5,%a1
	jcc	decoded
	moveq	#0,%d0
walk:
	move.w	0(%a4,%d0.w),%d2
	jmi	leaf
	jbsr	getbit
	jcs	1f
	addq.w	#2,%d0
	jra	walk
1:	move.w	%d2,%d0
	jra	walk
leaf:
	move.b	%d2,(%a1)+
	jra	next_byte
	.endm

| The forward loaders' move of their item up to a4 (from DATA, d1 bytes
| made even, which ends at the BSS) and of the routine behind it, which
| must end `stack_room` bytes under the stack; the copy is entered at its
| start.
	.macro	MOVE_ITEM_AND_ROUTINE
	movea.l	24(%a3),%a0		| DATA's end, the BSS
	lea	0(%a4,%d1.l),%a6	| the item's new end and the routine's copy
	lea	stack_room+routine_end-routine(%a6),%a1
	cmpa.l	%sp,%a1
	jhi	out_of_memory
	movea.l	%a6,%a5
1:	move.b	-(%a0),-(%a5)
	cmpa.l	%a4,%a5
	bhi.s	1b
	lea	routine(%pc),%a5
	movea.l	%a6,%a1
	move.w	#(routine_end-routine)/2-1,%d2
1:	move.w	(%a5)+,(%a1)+
	dbf	%d2,1b
	jmp	(%a6)
	.endm

| The decoded program's TEXT, 256 bytes into the basepage (a3) whose TEXT
| it replaces: its header is the 28 bytes below it.
	.macro	PROGRAM_TEXT
	lea	256(%a3),%a2		| TEXT
	.endm

| A file that does not start as a program is refused.
	.macro	PROGRAM_HEADER_CHECK
	cmpi.w	#0x601A,-28(%a2)
	jne	bad_format
	.endm

| The header's segment lengths: text d1, data d2, BSS d3, symbols d4; the
| DATA's address in d0 and the BSS's in d5.
	.macro	PROGRAM_SEGMENTS
	movem.l	-26(%a2),%d1-%d4	| text, data, BSS and symbol lengths
	move.l	%a2,%d5
	add.l	%d1,%d5
	move.l	%d5,%d0
	add.l	%d2,%d5			| the BSS
	.endm

| The BSS (d5, d3 long) must end below the loader's `routine`.
	.macro	PROGRAM_ROOM_CHECK
	lea	routine(%pc),%a0
	suba.l	%d5,%a0
	cmpa.l	%d3,%a0
	jcs	out_of_memory
	.endm

| The basepage's segments from PROGRAM_SEGMENTS' registers.
	.macro	PROGRAM_BASEPAGE
	lea	8(%a3),%a0		| the basepage
	move.l	%a2,(%a0)+
	move.l	%d1,(%a0)+
	move.l	%d0,(%a0)+
	move.l	%d2,(%a0)+
	move.l	%d5,(%a0)+
	move.l	%d3,(%a0)
	.endm

| Relocation, base TEXT (a2): a first offset (0: none), then bytes, 1 for
| 254 on without relocating, 0 at the end; an absflag not 0 leaves the
| program as it is. The packer refuses a stream that does not
| end or that points outside TEXT and DATA. The first offset is read byte
| by byte: the stream, behind the symbols (`symbols` long, from the BSS at
| `bss`), may start at an odd address. `base` holds the TEXT's address
| (loaded from `base_from` once the stream proves not empty, when given);
| `offset` walks the offsets, `byte` takes the stream's bytes and `counter`
| counts the first offset's; the absflag is read where `absflag` says (the
| header's, by default). Ends at `relocated`.
	.macro	RELOCATE offset, base, bss, symbols, counter, byte, base_from, absflag=-2(%a2)
	tst.w	\absflag			| not 0: no relocation
	jne	relocated
	movea.l	\bss,%a0
	adda.l	\symbols,%a0		| behind the symbols
	moveq	#3,\counter
1:	lsl.l	#8,\offset
	move.b	(%a0)+,\offset
	dbf	\counter,1b
	tst.l	\offset
	jeq	relocated
	.ifnb	\base_from
	move.l	\base_from,\base
	.endif
reloc_at:
	add.l	\base,0(%a2,\offset\().l)
reloc_next:
	moveq	#0,\byte
	move.b	(%a0)+,\byte
	jeq	relocated
	add.l	\byte,\offset
	subq.b	#1,\byte
	jne	reloc_at
	addi.l	#253,\offset
	jra	reloc_next
relocated:
	.endm

| The BSS (at `bss`, `length` bytes, any address: byte by byte) cleared,
| the command line's last 28 bytes, saved on the stack as
| d0/d5/d7/a0-a1/a4/a6, put back over the header, and the program started
| at its TEXT (a2) as TOS started the loader.
	.macro	CLEAR_BSS_AND_START bss, length
	movea.l	\bss,%a0		| the BSS cleared
	jra	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,\length
	jcc	1b
	movem.l	(%sp)+,%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-28(%a2)	| the command line back
	jmp	(%a2)
	.endm

	.endif
