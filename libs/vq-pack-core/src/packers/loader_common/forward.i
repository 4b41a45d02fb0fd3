| What the forward-decoding program loaders share, for GNU as (m68k, 68000):
| the MCA Packer, LZ4 and Ivory Dragon 1.0 loaders. Each is the TEXT of a
| GEMDOS program whose DATA segment is the container of a whole program file
| (header, segments, symbols and relocation stream). The file is decoded
| front to back so that its 28-byte header ends where this TEXT starts; the
| program is then started as TOS started the loader: the same stack, with
| the basepage at 4(sp), and a0 = 0 (start-up code that finds an address
| there takes it for a desk accessory's basepage).
|
| Memory, from the output up: the output (the file and its BSS), 1 KiB of
| slack, the container moved up there from its end downwards (the move runs
| upwards over itself), and the decoding routine copied behind it, so that
| neither the output nor the BSS can reach the code that runs. The copy must
| end `stack_room` bytes under the stack, or the loader stops with ENSMEM
| before anything is moved.
|
| The including file provides, in this order: FORWARD_BASE at `start`; its
| footprint (file length plus BSS) in d0; FORWARD_MOVE; the label `routine`
| and its decoder, entered there with a3 the basepage, a1 TEXT (the output
| starts 28 bytes below) and a4 the moved container, which ends at
| `start_program`; FORWARD_EXITS inside the decoder, in reach of the short
| branch of FORWARD_MOVE; FORWARD_START; its parameter longwords last, then
| the label `routine_end`.
	.include "../../loader_common/steps.i"

stack_room	= 256

	.macro	FORWARD_BASE
	movea.l	4(%sp),%a3		| basepage
	movea.l	8(%a3),%a1		| TEXT
	.endm

	.macro	FORWARD_MOVE
	addq.l	#1,%d0
	bclr	#0,%d0
	lea	1024-28(%a1),%a4
	adda.l	%d0,%a4			| the container's new start
	move.l	20(%a3),%d1		| DATA's length
	movea.l	24(%a3),%a0		| and its end, the BSS
	move.l	%d1,%d2
	addq.l	#1,%d2
	bclr	#0,%d2
	lea	0(%a4,%d2.l),%a6	| the routine's copy
	lea	stack_room+routine_end-routine(%a6),%a2
	cmpa.l	%sp,%a2
	bhi.s	out_of_memory
	lea	0(%a4,%d1.l),%a5
1:	move.b	-(%a0),-(%a5)
	cmpa.l	%a4,%a5
	bhi.s	1b
	lea	routine(%pc),%a5
	movea.l	%a6,%a2
	move.w	#(routine_end-routine)/2-1,%d2
1:	move.w	(%a5)+,(%a2)+
	dbf	%d2,1b
	jmp	(%a6)
	.endm

| The whole entry: the base, the footprint from the loader's parameter
| longword `first` (plus `second`, for the loaders that keep the file's
| length and its BSS apart) and the move.
	.macro	FORWARD_ENTRY first, second
	FORWARD_BASE
	move.l	\first(%pc),%d0
	.ifnb	\second
	add.l	\second(%pc),%d0
	.endif
	FORWARD_MOVE
	.endm

	.macro	FORWARD_EXITS
	LOADER_EXITS_ENSMEM_FIRST
	.endm

| The decoded header fills in the basepage (TEXT stays where it is); the
| header's bytes are cleared; the segments are relocated unless absflag is
| set; the BSS, which may cover the relocation stream, is cleared last. A
| file that is no program, or a BSS that would reach this routine, stops the
| loader instead of starting whatever lies there.
	.macro	FORWARD_START
start_program:
	movea.l	8(%a3),%a2		| TEXT
	cmpi.w	#0x601A,-28(%a2)
	jne	bad_format
	movem.l	-26(%a2),%d1-%d4	| text, data, BSS and symbol lengths
	move.w	-2(%a2),%d6		| absflag
	lea	12(%a3),%a0
	move.l	%d1,(%a0)+		| p_tlen
	move.l	%a2,%d5
	add.l	%d1,%d5
	move.l	%d5,(%a0)+		| p_dbase
	move.l	%d2,(%a0)+		| p_dlen
	add.l	%d2,%d5
	move.l	%d5,(%a0)+		| p_bbase
	move.l	%d3,(%a0)		| p_blen
	move.l	%d5,%d0
	add.l	%d3,%d0
	jcs	out_of_memory
	lea	routine(%pc),%a0
	cmpa.l	%d0,%a0
	jcs	out_of_memory
	lea	-28(%a2),%a0
	moveq	#6,%d0
1:	clr.l	(%a0)+
	dbf	%d0,1b
| Relocation (loader_common/steps.i), the absflag in d6.
	RELOCATE %d0, %d2, %d5, %d4, %d7, %d6, %a2, %d6
	movea.l	%d5,%a0
	bra.s	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d3
	bcc.s	1b
	suba.l	%a0,%a0			| a program, not a desk accessory
	jmp	(%a2)
	.endm
