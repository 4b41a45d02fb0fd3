| What the two LZSA program loaders share, for GNU as (m68k, 68000). A
| loader is the TEXT of a GEMDOS program whose DATA segment is an LZSA
| container of a whole program file: the magic, the file's length, the
| block's length (big-endian longwords), then the block. The slot, the
| TEXT's last longword, holds the file's length too; the packer writes it,
| and the two must agree.
|
| The file is decoded so that its 28-byte header ends where this TEXT
| starts, over this program's own header; the program is then relocated,
| its BSS cleared, the basepage filled in, and it starts as TOS started
| this loader: the same stack, with the basepage at 4(sp). The decoder runs
| from a copy: the TEXT from `routine` on and the DATA behind it are one
| block, moved up to start above the file's end (even) plus this program's
| BSS, which the packer made the file's BSS and 1 KiB, so that neither the
| output nor the file's BSS reaches it; the block must end 512 bytes under
| the stack. The 28 bytes of command line under the decoded header go on
| the stack and come back.
|
| The including file sets LZSA_MAGIC and provides LZSA_LOADER_START at its
| start; then the label `routine`, its subroutines (LZSA_LE16 among them)
| and LOADER_EXITS, where nothing runs into them; LZSA_INIT followed by the
| decoder (a0 the block, a6 its end, a1 the output, a4 its start, a2 its
| end; a3 the basepage, kept), which branches to `decoded` once the file
| is whole and to `bad_format` otherwise; LZSA_DECODED; the slot at the
| TEXT's end and the label `container` behind it. Branches are written as
| jbsr, jra and jCC, which the assembler makes as short as their targets
| allow.
	.include "../../loader_common/steps.i"

stack		= 512

	.macro	LZSA_LOADER_START
	movea.l	4(%sp),%a3		| basepage
	movea.l	8(%a3),%a2		| TEXT
	lea	-28(%a2),%a2		| the destination: this program's header
	movea.l	16(%a3),%a0		| DATA: the container
	cmpi.l	#LZSA_MAGIC,(%a0)
	jne	bad_format
	move.l	slot(%pc),%d7		| the file's length
	cmp.l	4(%a0),%d7		| and the container's
	jne	bad_format
| The block's new start: above where it is now by the file's length and
| this program's BSS, so that it only moves up.
	lea	routine(%pc),%a4
	move.l	%a4,%d0
	add.l	28(%a3),%d0
	add.l	%d7,%d0
	jcs	out_of_memory
	addq.l	#1,%d0
	bclr	#0,%d0
	move.l	20(%a3),%d6		| DATA's length
	lea	0(%a0,%d6.l),%a1	| the block's end
	move.l	%a1,%d1
	sub.l	%a4,%d1			| and its length
	lea	-stack(%sp),%a5
	suba.l	%d1,%a5
	cmpa.l	%d0,%a5
	jcs	out_of_memory
	movea.l	%d0,%a5
	adda.l	%d1,%a5
1:	move.w	-(%a1),-(%a5)
	cmpa.l	%a4,%a1
	jhi	1b
	jmp	init-routine(%a5)
	.endm

	.macro	LZSA_INIT
init:
	lea	container+12(%pc),%a0	| the block, moved
	lea	-12(%a0,%d6.l),%a6	| and the container's end
	movea.l	%a2,%a1			| the output's start
	movea.l	%a2,%a4
	adda.l	%d7,%a2			| and its end
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	.endm

| A match of d1 bytes from d2 bytes back (d2 + 1 when `less` is 1), once
| a0 is past its fields: the fields inside the block, the distance inside
| what is written, the bytes inside what is left.
	.macro	LZSA_MATCH less=0
	cmpa.l	%a6,%a0
	jhi	bad_format
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d0,%d2
.if \less
	jcc	bad_format
	lea	-1(%a1),%a5
.else
	jhi	bad_format
	movea.l	%a1,%a5
.endif
	suba.l	%d2,%a5
	move.l	%a2,%d0
	sub.l	%a1,%d0
	cmp.l	%d0,%d1
	jhi	bad_format
	jra	2f
1:	move.b	(%a5)+,(%a1)+
2:	subq.l	#1,%d1
	jcc	1b
	.endm

| d1 literals: inside the block and inside what is left.
	.macro	LZSA_LITERALS
	lea	0(%a0,%d1.l),%a5
	cmpa.l	%a6,%a5
	jhi	bad_format
	lea	0(%a1,%d1.l),%a5
	cmpa.l	%a2,%a5
	jhi	bad_format
	jra	2f
1:	move.b	(%a0)+,(%a1)+
2:	subq.l	#1,%d1
	jcc	1b
	.endm

| A little-endian word at a0 into the low word of d0, whose upper word is
| clear.
	.macro	LZSA_LE16
le16:
	move.b	1(%a0),%d0
	lsl.w	#8,%d0
	move.b	(%a0),%d0
	addq.l	#2,%a0
	rts
	.endm

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
	.macro	LZSA_DECODED
decoded:
	lea	256(%a3),%a2		| TEXT
	cmpi.w	#0x601A,-28(%a2)
	jne	bad_format
	movem.l	-26(%a2),%d1-%d4	| text, data, BSS and symbol lengths
	move.l	%a2,%d5
	add.l	%d1,%d5
	move.l	%d5,%d0
	add.l	%d2,%d5			| the BSS
	lea	routine(%pc),%a0
	suba.l	%d5,%a0
	cmpa.l	%d3,%a0
	jcs	out_of_memory
	lea	8(%a3),%a0		| the basepage
	move.l	%a2,(%a0)+
	move.l	%d1,(%a0)+
	move.l	%d0,(%a0)+
	move.l	%d2,(%a0)+
	move.l	%d5,(%a0)+
	move.l	%d3,(%a0)
| Relocation, base TEXT: a first offset (0: none), then bytes, 1 for 254
| on without relocating, 0 at the end. The packer refuses a stream that
| does not end or that points outside TEXT and DATA. The first offset is
| read byte by byte: the stream may start at an odd address.
	tst.w	-2(%a2)			| not 0: no relocation
	jne	3f
	movea.l	%d5,%a0
	adda.l	%d4,%a0			| behind the symbols
	moveq	#3,%d7
1:	lsl.l	#8,%d0
	move.b	(%a0)+,%d0
	dbf	%d7,1b
	tst.l	%d0
	jeq	3f
	move.l	%a2,%d2
2:	add.l	%d2,0(%a2,%d0.l)
4:	moveq	#0,%d6
	move.b	(%a0)+,%d6
	jeq	3f
	add.l	%d6,%d0
	subq.b	#1,%d6
	jne	2b
	addi.l	#253,%d0
	jra	4b
3:	movea.l	%d5,%a0			| the BSS cleared
	jra	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d3
	jcc	1b
	movem.l	(%sp)+,%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-28(%a2)	| the command line back
	jmp	(%a2)
	.endm
