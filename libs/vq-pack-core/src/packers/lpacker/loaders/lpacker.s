| The L-Packer program stub, for GNU as (m68k, 68000): the 1156 bytes of
| TEXT that the packer puts behind a 28-byte GEMDOS header. Its last two
| longwords the packer fills in: the packed program's BSS length rounded up
| to even (text offset 1148) and its file length (text offset 1152). Its
| DATA segment is the container of the whole program file: "LPAK" (or
| "LPAC"), the unpacked length, the stream length, then a raw DEFLATE
| stream (RFC 1951: stored, fixed-code and dynamic-code blocks).
|
| The file is inflated so that its 28-byte header lands just below the
| TEXT (at I = TEXT - 28) and its own TEXT starts where this one does. The
| DATA is first moved up, 4096 bytes above the end of the unpacked file and
| its BSS, and the decompressor (text offset 84 to the end) behind it; the
| code in front of offset 84 runs only once, in place. The inflated program
| is then checked, the basepage filled in, the program relocated, its BSS
| cleared, and it starts as TOS started this stub: the same stack, with
| the basepage at 4(sp), and a0 zero (startup code takes a basepage in a0
| for a desk accessory's). The 28 bytes of command line under the header are
| kept in the work area and put back. Any fault ends the program with
| Pterm: EPLFMT for a stream or a program that does not hold together,
| ENSMEM when the moved data, the decompressor and its work area would not
| fit under the stack.
|
| Bits come from the stream lowest first; Huffman codes are walked one bit
| at a time, the first bit being the code's top bit, over a table of how
| many codes each length 1-15 has and the symbols in order of length and
| value. Branches are written as jbsr, jra and jCC, which the assembler
| makes as short as their targets allow.

stack_room	= 512

	.include "../../loader_common/steps.i"

	.text
| Q, where the DATA goes: 4096 bytes above the file and its BSS, rounded
| up to even. The additions are checked, since the two longwords are only
| what the packer wrote, and Q must lie under the stack, so that nothing
| added to it later wraps.
start:
	movea.l	4(%sp),%a3		| the basepage
	move.l	8(%a3),%d0		| T
	add.l	filelen(%pc),%d0
	jcs	out_of_memory
	add.l	bsslen(%pc),%d0
	jcs	out_of_memory
	addi.l	#4096-28+1,%d0
	jcs	out_of_memory
	bclr	#0,%d0
	movea.l	%d0,%a4			| Q
	cmpa.l	%sp,%a4
	jcc	out_of_memory
	move.l	20(%a3),%d1		| the DATA's length
	movea.l	24(%a3),%a0		| its end, the BSS base
	lea	0(%a4,%d1.l),%a6	| the moved DATA's end
	move.l	%a6,%d0
	addq.l	#1,%d0
	bclr	#0,%d0
	movea.l	%d0,%a5			| the decompressor's place
	lea	work_end-inflate+stack_room(%a5),%a2
	cmpa.l	%sp,%a2
	jhi	out_of_memory
| The DATA moves up, so it is copied from its last byte down.
	movea.l	%a6,%a2
	jra	2f
1:	move.b	-(%a0),-(%a2)
2:	subq.l	#1,%d1
	jcc	1b
	jra	inflate

| The decompressor: copied from here to a5, where it goes on. Until that
| jump every line of the stub is still in place.
	.org	start + 84
inflate:
	lea	inflate(%pc),%a0
	movea.l	%a5,%a2
	move.w	#(work-inflate)/4-1,%d0
1:	move.l	(%a0)+,(%a2)+
	dbf	%d0,1b
	jmp	init-inflate(%a5)

	LOADER_EXITS_ENSMEM_FIRST

| The next bit in C and X. d7 holds the bits of the last byte not yet used
| with a 1 above them: when only that 1 is shifted out, the byte is used
| up and the next one is loaded.
getbit:
	lsr.w	#1,%d7
	jeq	refill
	rts
refill:
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d7
	bset	#8,%d7
	lsr.w	#1,%d7
	rts

| d1 bits into d0, the first one read the lowest. Uses d2.
getbits:
	moveq	#0,%d0
	moveq	#0,%d2
	jra	2f
1:	jbsr	getbit
	jcc	3f
	bset	%d2,%d0
3:	addq.w	#1,%d2
2:	dbf	%d1,1b
	rts

| One symbol of the table at a4 into d0 (its upper word zero). The code
| read so far, less the first code of its length, is compared unsigned
| with how many codes have that length, so whatever a damaged code does to
| these words, the symbol taken is one of the table's: a code that no
| symbol has runs out of lengths instead. Words suffice, since a code of
| 15 bits and its first code fit. The bit is taken as getbit takes it,
| without the call but when a byte is loaded. Uses d1-d5 and a5.
decode:
	moveq	#0,%d0
	moveq	#0,%d1			| the code
	moveq	#0,%d2			| the first code of this length
	moveq	#0,%d3			| the index of its first symbol
	lea	2(%a4),%a5
	moveq	#14,%d4			| lengths 1 to 15
1:	lsr.w	#1,%d7
	jne	3f
	jbsr	refill
3:	addx.w	%d1,%d1
	move.w	(%a5)+,%d0		| how many codes have this length
	move.w	%d1,%d5
	sub.w	%d2,%d5
	cmp.w	%d0,%d5
	jcs	2f
	add.w	%d0,%d3
	add.w	%d0,%d2
	add.w	%d2,%d2
	dbf	%d4,1b
	jra	bad_format
2:	add.w	%d5,%d3
	add.w	%d3,%d3
	move.w	32(%a4,%d3.w),%d0
	rts

| A match length less 3 (d3 = 2, d0 = its symbol less 257, any but 285) or
| a distance less 1 (d3 = 1, d0 = its symbol), as RFC 1951's tables give
| them: below 2^d3 the symbol itself; else, with e = (d0 >> d3) - 1 extra
| bits, the low d3 bits of d0 with a 1 above them, shifted up by e, plus
| the e bits read. Uses d1, d2, d4 and d5.
value:
	moveq	#1,%d1
	lsl.w	%d3,%d1
	cmp.w	%d1,%d0
	jcs	1f
	move.w	%d0,%d4
	lsr.w	%d3,%d4
	subq.w	#1,%d4			| e
	subq.w	#1,%d1
	and.w	%d1,%d0
	addq.w	#1,%d1
	or.w	%d1,%d0
	lsl.l	%d4,%d0
	move.l	%d0,%d5
	move.w	%d4,%d1
	jbsr	getbits
	add.l	%d5,%d0
1:	rts

| The table at a4 of the d0 code lengths (1 to 320, each 0 to 15) at a5:
| for each length, the symbols that have it in increasing order, and their
| count. Uses d1-d3.
build:
	move.l	%a1,-(%sp)
	lea	32(%a4),%a1		| the symbols
	clr.w	(%a4)			| no codes of length 0
	moveq	#1,%d1			| the length
1:	moveq	#0,%d2			| the symbol
	moveq	#0,%d3			| how many have this length
2:	cmp.b	0(%a5,%d2.w),%d1
	jne	3f
	move.w	%d2,(%a1)+
	addq.w	#1,%d3
3:	addq.w	#1,%d2
	cmp.w	%d0,%d2
	jcs	2b
	move.w	%d1,%d2
	add.w	%d2,%d2
	move.w	%d3,0(%a4,%d2.w)
	addq.w	#1,%d1
	cmpi.w	#16,%d1
	jcs	1b
	movea.l	(%sp)+,%a1
	rts

| a3 the basepage, a4 and a6 the moved DATA's start and end. The output
| runs from a2 (I) with a1 up to a3, the end of the file; a0 and a6 bound
| the stream.
init:
	movea.l	8(%a3),%a2
	lea	-28(%a2),%a2		| I
	movem.l	(%a2),%d0-%d6
	lea	cmdline(%pc),%a1
	movem.l	%d0-%d6,(%a1)		| the command line's last 28 bytes
	movea.l	%a2,%a1
	movea.l	%a2,%a3
	adda.l	filelen(%pc),%a3
	movea.l	%a4,%a0
	move.l	(%a0),%d0
	cmpi.l	#0x4C50414B,%d0		| "LPAK"
	jeq	1f
	cmpi.l	#0x4C504143,%d0		| "LPAC"
	jne	2f
1:	lea	12(%a0),%a0		| the container's header
2:	moveq	#0,%d7			| no bits held

| BFINAL goes on the stack for the end of the block.
block:
	jbsr	getbit
	scs	-(%sp)
	moveq	#2,%d1
	jbsr	getbits			| BTYPE
	subq.w	#1,%d0
	jcs	stored
	jeq	fixed
	subq.w	#1,%d0
	jeq	dynamic
	jra	bad_format		| 3 is reserved
block_end:
	tst.b	(%sp)+
	jeq	block
	cmpa.l	%a3,%a1
	jne	bad_format		| the stream ended before the file did
	jra	inflated

| A stored block: from the next byte boundary LEN and NLEN, little-endian,
| then LEN bytes.
stored:
	moveq	#0,%d7
	move.l	%a6,%d0
	sub.l	%a0,%d0
	subq.l	#4,%d0
	jcs	bad_format
	moveq	#0,%d1
	move.b	1(%a0),%d1
	lsl.w	#8,%d1
	move.b	(%a0),%d1		| LEN
	move.b	3(%a0),%d2
	lsl.w	#8,%d2
	move.b	2(%a0),%d2		| NLEN
	addq.l	#4,%a0
	not.w	%d2
	cmp.w	%d1,%d2
	jne	bad_format
	cmp.l	%d1,%d0
	jcs	bad_format		| fewer bytes left than LEN
	move.l	%a3,%d0
	sub.l	%a1,%d0
	cmp.l	%d1,%d0
	jcs	bad_format		| more than the file holds
	jra	2f
1:	move.b	(%a0)+,(%a1)+
2:	dbf	%d1,1b
	jra	block_end

| The fixed code: lengths 8, 9, 7 and 8 for the literal/length symbols,
| 5 for the 30 distance symbols.
fixed:
	lea	fixed_runs(%pc),%a4
	lea	lens(%pc),%a5
1:	move.b	(%a4)+,%d0
	jeq	2f
	move.b	(%a4)+,%d1
3:	move.b	%d1,(%a5)+
	subq.b	#1,%d0
	jne	3b
	jra	1b
2:	lea	littab(%pc),%a4
	lea	lens(%pc),%a5
	move.w	#288,%d0
	jbsr	build
	lea	disttab(%pc),%a4
	lea	lens+288(%pc),%a5
	moveq	#30,%d0
	jbsr	build
	jra	codes

| A dynamic block's header: HLIT, HDIST and HCLEN, the code-length code
| (its table goes where the distance table will be), then the HLIT + 257
| literal/length and HDIST + 1 distance lengths as one sequence, which
| repeats may cross. The output pointer waits on the stack while a1 walks
| the lengths up to d6.
dynamic:
	move.l	%a1,-(%sp)
	moveq	#5,%d1
	jbsr	getbits
	move.w	%d0,-(%sp)		| HLIT
	moveq	#5,%d1
	jbsr	getbits			| HDIST
	moveq	#29,%d1
	cmp.w	%d1,%d0
	jhi	bad_format
	add.w	(%sp),%d0
	addi.w	#258,%d0		| how many lengths
	lea	lens(%pc),%a1
	lea	0(%a1,%d0.w),%a5
	move.l	%a5,%d6
	movea.l	%a1,%a5
	moveq	#18,%d1
1:	clr.b	(%a5)+
	dbf	%d1,1b
	moveq	#4,%d1
	jbsr	getbits			| HCLEN
	move.w	%d0,%d3
	addq.w	#3,%d3
	lea	cl_order(%pc),%a4
2:	moveq	#3,%d1
	jbsr	getbits
	moveq	#0,%d1
	move.b	(%a4)+,%d1
	move.b	%d0,0(%a1,%d1.w)
	dbf	%d3,2b
	lea	disttab(%pc),%a4
	movea.l	%a1,%a5
	moveq	#19,%d0
	jbsr	build
lengths:
	cmpa.l	%d6,%a1
	jcc	tables
	jbsr	decode
	cmpi.w	#16,%d0
	jcc	1f
	move.b	%d0,(%a1)+		| 0-15: a length
	jra	lengths
1:	jne	2f
	lea	lens(%pc),%a5		| 16: the previous length 3-6 times
	cmpa.l	%a5,%a1
	jeq	bad_format
	moveq	#2,%d1
	jbsr	getbits
	addq.w	#3,%d0
	move.b	-1(%a1),%d1
	jra	fill
2:	subi.w	#17,%d0
	jne	3f
	moveq	#3,%d1			| 17: 3-10 zeros
	jbsr	getbits
	addq.w	#3,%d0
	jra	zeros
3:	moveq	#7,%d1			| 18: 11-138 zeros
	jbsr	getbits
	addi.w	#11,%d0
zeros:
	moveq	#0,%d1
fill:
	lea	0(%a1,%d0.w),%a5
	cmpa.l	%d6,%a5
	jhi	bad_format		| past the last length
	subq.w	#1,%d0
1:	move.b	%d1,(%a1)+
	dbf	%d0,1b
	jra	lengths
tables:
	lea	littab(%pc),%a4
	lea	lens(%pc),%a5
	move.w	(%sp)+,%d0
	addi.w	#257,%d0
	move.l	%d6,%d4
	jbsr	build
	lea	0(%a5,%d0.w),%a5
	sub.l	%a5,%d4
	move.w	%d4,%d0
	lea	disttab(%pc),%a4
	jbsr	build
	movea.l	(%sp)+,%a1

| A block's codes up to the end-of-block symbol. A match must stay inside
| what is written and inside the file.
codes:
	lea	littab(%pc),%a4
	jbsr	decode
	cmpi.w	#256,%d0
	jcs	literal
	jeq	block_end
	subi.w	#257,%d0
	cmpi.w	#28,%d0
	jcs	1f
	jne	bad_format		| 286 and 287
	move.w	#258-3,%d0		| 285
	jra	2f
1:	moveq	#2,%d3
	jbsr	value
2:	addq.w	#3,%d0
	moveq	#0,%d6
	move.w	%d0,%d6			| the length
	lea	disttab(%pc),%a4
	jbsr	decode
	moveq	#1,%d3
	jbsr	value
	addq.l	#1,%d0			| the distance
	move.l	%a1,%d1
	sub.l	%a2,%d1
	cmp.l	%d0,%d1
	jcs	bad_format
	move.l	%a3,%d1
	sub.l	%a1,%d1
	cmp.l	%d6,%d1
	jcs	bad_format
	movea.l	%a1,%a5
	suba.l	%d0,%a5
	subq.w	#1,%d6
1:	move.b	(%a5)+,(%a1)+
	dbf	%d6,1b
	jra	codes
literal:
	cmpa.l	%a3,%a1
	jcc	bad_format
	move.b	%d0,(%a1)+
	jra	codes

| The program's header at I. Its TEXT, DATA and symbols must lie inside
| the file, its BSS inside the room the packer set aside for it.
inflated:
	cmpi.w	#0x601A,(%a2)
	jne	bad_format
	movea.l	4(%sp),%a3		| the basepage
	movea.l	8(%a3),%a4		| T
	movem.l	2(%a2),%d0-%d3		| TEXT, DATA, BSS and symbol lengths
	move.l	%d0,%d4
	add.l	%d1,%d4			| TEXT and DATA
	jcs	bad_format
	move.l	%d4,%d5
	add.l	%d3,%d5			| and the symbols
	jcs	bad_format
	move.l	%a1,%d6
	sub.l	%a4,%d6
	cmp.l	%d5,%d6
	jcs	bad_format
	cmp.l	bsslen(%pc),%d2
	jhi	bad_format
	lea	12(%a3),%a5
	move.l	%d0,(%a5)+		| TEXT's length
	add.l	%a4,%d0
	move.l	%d0,(%a5)+		| DATA's base
	move.l	%d1,(%a5)+		| and length
	add.l	%d1,%d0
	move.l	%d0,(%a5)+		| BSS's base
	move.l	%d2,(%a5)		| and length
| Its own relocation, not RELOCATE of loader_common/steps.i: this walk
| checks every offset and every stream byte against the file it decoded.
| Relocation, unless the header says absolute, from the stream behind the
| symbols: a first offset (0: none), read byte by byte since the stream may
| start at an odd address, then bytes, 1 for 254 on without relocating, 0
| at the end. Every longword relocated is an even one inside TEXT and
| DATA; the stream must end inside the file.
	tst.w	26(%a2)
	jne	relocated
	lea	0(%a4,%d5.l),%a5
	moveq	#3,%d6
1:	cmpa.l	%a1,%a5
	jcc	bad_format
	lsl.l	#8,%d1
	move.b	(%a5)+,%d1
	dbf	%d6,1b
	tst.l	%d1
	jeq	relocated
	subq.l	#4,%d4			| the last offset a longword fits at
	jcs	bad_format
	move.l	%a4,%d3
reloc_at:
	btst	#0,%d1
	jne	bad_format
	cmp.l	%d4,%d1
	jhi	bad_format
	add.l	%d3,0(%a4,%d1.l)
reloc_next:
	cmpa.l	%a1,%a5
	jcc	bad_format
	moveq	#0,%d6
	move.b	(%a5)+,%d6
	jeq	relocated
	add.l	%d6,%d1
	subq.b	#1,%d6
	jne	reloc_at
	addi.l	#253,%d1
	jra	reloc_next
relocated:
	movea.l	%d0,%a5			| the BSS cleared
	jra	2f
1:	clr.b	(%a5)+
2:	subq.l	#1,%d2
	jcc	1b
	lea	cmdline(%pc),%a5
	movem.l	(%a5),%d0-%d6
	movem.l	%d0-%d6,(%a2)		| the command line back
	suba.l	%a0,%a0			| a program, not an accessory
	jmp	(%a4)

| The order of the code-length code's lengths; the fixed code's lengths as
| runs of (count, length).
cl_order:
	.byte	16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15
fixed_runs:
	.byte	144, 8, 112, 9, 24, 7, 8, 8, 30, 5, 0

| The rest is room: the two longwords the packer fills in end the TEXT (a
| stub that grew past them stops the assembler here).
	.org	start + 1148
bsslen:
	.long	0
filelen:
	.long	0
work:

| The work area, behind the moved decompressor: the code lengths of one
| block, the literal/length table (16 counts, 288 symbols), the distance
| table (16 counts, 32 symbols; the code-length code's while a dynamic
| header is read) and the command line's 28 bytes.
lens		= work
littab		= lens + 320
disttab		= littab + 32 + 2 * 288
cmdline		= disttab + 32 + 2 * 32
work_end	= cmdline + 28
