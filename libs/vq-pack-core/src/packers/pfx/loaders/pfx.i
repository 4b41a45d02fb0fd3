| The PFX program loader, for GNU as (m68k, 68000), included by the eight
| loaders of the four releases with `loader_len`, `historical` (1: the
| first loaders' longword read of the first relocation offset and longword
| BSS clear) and the banner: a GEMDOS program of `loader_len` bytes, prgflags
| 1, absflag 0, whose DATA is one LArc member (the header, then an LZSS
| stream of the -lz5- coding: flag bytes used from bit 0, 1 a literal, 0 a
| match of a 12-bit ring position and 3 to 18 bytes, over a 4096-byte ring
| preset to spaces and written from 4078).
|
| The file is decoded front to back so that its 28-byte header ends where
| this TEXT starts; the program is then relocated, its BSS cleared, the
| basepage filled in, and it starts as TOS started this loader. The decoder
| runs from a copy: this TEXT and the DATA behind it, moved up under the
| stack before the output can reach them. The ring is the output itself: a
| position the ring has not written yet reads as a space. The 28 bytes of
| command line under the decoded header go on the stack and come back.
| Every read is held to the member, every write to the declared length.

stack		= 512

	.text
header:
	.word	0x601A
	.long	loader_len-28, 0, 0, 0, 0, 1	| text, data (patched), BSS, symbols, reserved, prgflags
	.word	0				| absflag

routine:
	bra.s	main
	BANNER_TEXT
	.even

| The member must fit its DATA; the file goes under this TEXT and must end
| below the moved copy, which must move up.
main:
	movea.l	4(%sp),%a3		| basepage
	movea.l	16(%a3),%a0		| DATA: the member
	lea	228(%a3),%a1		| where the file's header goes
	jbsr	unpacked_length
	move.l	%a1,%d1
	add.l	%d6,%d1			| and where the file ends
	jcs	out_of_memory
	movea.l	24(%a3),%a2		| DATA's end
	lea	routine(%pc),%a4
	lea	-stack(%sp),%a5		| the copy's end
	move.l	%a5,%d0
	sub.l	%a2,%d0
	add.l	%a4,%d0			| and its start
	cmp.l	%d1,%d0
	jcs	out_of_memory
	cmp.l	%a4,%d0
	jcs	out_of_memory
1:	move.b	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	1b
	jmp	init-routine(%a5)

| The member's unpacked size (little-endian at 11) into d6; a0 the member.
unpacked_length:
	moveq	#11,%d0
| The little-endian longword at d0(a0) into d6.
le32:
	lea	4(%a0,%d0.w),%a5
	moveq	#3,%d0
1:	lsl.l	#8,%d6
	move.b	-(%a5),%d6
	dbf	%d0,1b
	rts

| Pterm with EPLFMT for a file the loader cannot read, ENSMEM for one that
| does not fit.
bad_format:
	moveq	#-66,%d0
	bra.s	1f
out_of_memory:
	moveq	#-39,%d0
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1

| In the copy: the command line's tail saved, the stream (a0 to a6) behind
| the member's header, the output from a2 to a3 (a1 its cursor), d4 the
| ring's write position, d2 the flags and d3 how many are left.
init:
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	movea.l	%a1,%a2
	lea	member(%pc),%a0
	jbsr	unpacked_length
	lea	0(%a2,%d6.l),%a3
	moveq	#7,%d0
	jbsr	le32			| the packed size
	movea.l	32(%sp),%a5
	move.l	20(%a5),%d7		| DATA's length
	moveq	#0,%d0
	move.b	(%a0),%d0
	addq.w	#2,%d0			| the member's header
	add.l	%d0,%d6
	cmp.l	%d7,%d6
	jhi	bad_format
	lea	0(%a0,%d6.l),%a6	| the stream's end
	adda.w	%d0,%a0			| and its start
	move.w	#4078,%d4
	moveq	#0,%d3
token:
	cmpa.l	%a3,%a1
	jcc	decoded
	subq.b	#1,%d3
	jpl	1f
	cmpa.l	%a6,%a0
	jcc	bad_format
	move.b	(%a0)+,%d2		| eight flags
	moveq	#7,%d3
1:	lsr.b	#1,%d2
	jcc	match
	cmpa.l	%a6,%a0			| 1: a literal
	jcc	bad_format
	move.b	(%a0)+,(%a1)+
	addq.w	#1,%d4
	jra	token
| 0: the ring position e and the length, as a distance back in the output
| ((w - e) mod 4096, 4096 for 0) and a count.
match:
	lea	2(%a0),%a5
	cmpa.l	%a6,%a5
	jhi	bad_format
	moveq	#0,%d0
	move.b	(%a0)+,%d0
	moveq	#0,%d1
	move.b	(%a0)+,%d1
	moveq	#15,%d5
	and.w	%d1,%d5
	addq.w	#2,%d5			| length - 1
	lsl.w	#4,%d1
	andi.w	#0xF00,%d1
	or.w	%d1,%d0			| e
	move.w	%d4,%d1
	sub.w	%d0,%d1
	andi.w	#4095,%d1
	jne	2f
	move.w	#4096,%d1
2:	cmpa.l	%a3,%a1			| a full output ends the copy
	jcc	decoded
	movea.l	%a1,%a5
	suba.l	%d1,%a5
	cmpa.l	%a2,%a5
	jcs	3f
	move.b	(%a5),(%a1)+
	jra	4f
3:	move.b	#0x20,(%a1)+		| not written yet: the preset ring
4:	addq.w	#1,%d4
	dbf	%d5,2b
	jra	token

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
decoded:
	movea.l	32(%sp),%a3		| the basepage, above the command line
	.if	historical
	.include "../../loader_common/steps.i"
	PROGRAM_TEXT
	PROGRAM_HEADER_CHECK
	PROGRAM_SEGMENTS
	PROGRAM_ROOM_CHECK
	PROGRAM_BASEPAGE
| The first relocation offset in one longword access (an even stream only).
	tst.w	-2(%a2)
	jne	relocated
	movea.l	%d5,%a0
	adda.l	%d4,%a0
	move.l	(%a0)+,%d0
	jeq	relocated
	move.l	%a2,%d2
1:	add.l	%d2,0(%a2,%d0.l)
2:	moveq	#0,%d6
	move.b	(%a0)+,%d6
	jeq	relocated
	add.l	%d6,%d0
	subq.b	#1,%d6
	jne	1b
	addi.l	#253,%d0
	jra	2b
relocated:
| The BSS in longwords from its start (an even start only).
	movea.l	%d5,%a0
	addq.l	#3,%d3
	lsr.l	#2,%d3
	jra	2f
1:	clr.l	(%a0)+
2:	subq.l	#1,%d3
	jcc	1b
	movem.l	(%sp)+,%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-28(%a2)	| the command line back
	jmp	(%a2)
	.else
	.include "../../loader_common/start_program.i"
	.endif

	.org	loader_len
member:
