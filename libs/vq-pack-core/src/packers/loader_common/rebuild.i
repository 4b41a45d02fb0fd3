| What the self-extracting program loaders share, for GNU as (m68k, 68000).
| A loader is the TEXT of a GEMDOS program whose DATA segment holds the
| packed form of a whole program file (header, segments, symbols and
| relocation stream). It decodes that file so that the file's 28-byte header
| ends where its own TEXT starts, relocates the program's segments there,
| clears the BSS, fills in the basepage and starts the program as TOS
| would, with the basepage at 4(sp) and A0 0.
|
| Memory, from the top of the TPA down: 1 KiB for the variables and the
| stack, the decoding routine (copied there so that the output may cover the
| loader), the family's work area, and the packed data moved up out of the
| output's way. The 28 bytes of command line under the decoded header are
| kept and put back.
|
| The including file provides, in this order: LOADER_ENTRY at its start;
| its own checks (`bad_format` refuses), leaving in d7 the unpacked file's
| length, in a6 and d6 the packed data and its (even) length, in d5 the
| (even) bytes of work area it needs; LOADER_LAYOUT; then the label
| `routine`, LOADER_ROUTINE_HEAD, its decoder (a5 the variables, a1 the
| output), which branches to `finish` once v_len bytes are written or to
| `bad_format`; then LOADER_FINISH and the label `routine_end`. The exits
| lie in the routine, which is still in place while the loader checks.
	.include "../../loader_common/steps.i"

| The variables, at a5 (the top of the TPA - 1024), in the order that
| LOADER_LAYOUT stores them.
v_top		= 0
v_work		= 4
v_payload	= 8
v_payload_len	= 12
v_len		= 16
v_basepage	= 20
v_command	= 24		| the command line's last 28 bytes
v_family	= 52		| the decoder's own

	.macro	LOADER_ENTRY
	movea.l	4(%sp),%a3		| basepage
	movea.l	8(%a3),%a2		| TEXT
	.endm

	.macro	LOADER_LAYOUT
	move.l	4(%a3),%d0		| the top of the TPA
	movea.l	%d0,%a5
	lea	-1024(%a5),%a5		| the variables
	lea	routine-routine_end(%a5),%a4	| the routine's copy
	move.l	%a4,%d1
	sub.l	%d5,%d1			| the work area
	move.l	%d1,%d2
	sub.l	%d6,%d2			| the packed data's copy
	cmp.l	%a6,%d2
	bcs.w	out_of_memory		| (it moves up, never down)
	lea	-28(%a2,%d7.l),%a0
	cmpa.l	%d2,%a0
	bhi.w	out_of_memory		| the output would reach it
	movem.l	%d0-%d2/%d6-%d7/%a3,(%a5)
	movea.l	%d2,%a1			| the packed data up, from its end
	adda.l	%d6,%a1
	lea	0(%a6,%d6.l),%a0
	lsr.l	#1,%d6
	bra.s	2f
1:	move.w	-(%a0),-(%a1)
2:	subq.l	#1,%d6
	bcc.s	1b
	lea	routine(%pc),%a0
	movea.l	%a4,%a1
	move.w	#(routine_end-routine)/2-1,%d3
1:	move.w	(%a0)+,(%a1)+
	dbf	%d3,1b
	movea.l	%d0,%sp
	jmp	(%a4)
	.endm

| Keeps the command line's last 28 bytes; leaves a1 the output, 28 bytes
| before TEXT.
	.macro	LOADER_ROUTINE_HEAD
	movea.l	v_basepage(%a5),%a1
	lea	228(%a1),%a1
	movem.l	(%a1),%d0-%d6
	movem.l	%d0-%d6,v_command(%a5)
	.endm

	.macro	LOADER_FINISH
finish:
	movea.l	v_basepage(%a5),%a3
	lea	256(%a3),%a2		| TEXT
	cmpi.w	#0x601A,-28(%a2)
	jne	bad_format
	movem.l	-26(%a2),%d1-%d4	| text, data, BSS and symbol lengths
	move.w	-2(%a2),%d6		| not 0: no relocation
	movem.l	v_command(%a5),%d0/%d5/%d7/%a0-%a1/%a4/%a6	| the command line back
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-28(%a2)
	move.l	%a2,%d5
	add.l	%d1,%d5
	add.l	%d2,%d5			| the BSS
	move.l	%d5,%d0
	add.l	%d3,%d0
	jcs	out_of_memory
	lea	routine(%pc),%a0
	cmp.l	%a0,%d0
	jhi	out_of_memory		| the BSS would reach this routine
	lea	8(%a3),%a0		| the basepage
	move.l	%a2,(%a0)+
	move.l	%d1,(%a0)+
	move.l	%a2,%d0
	add.l	%d1,%d0
	move.l	%d0,(%a0)+
	move.l	%d2,(%a0)+
	move.l	%d5,(%a0)+
	move.l	%d3,(%a0)
| Relocation (loader_common/steps.i), the absflag in d6.
	RELOCATE %d0, %d2, %d5, %d4, %d7, %d6, %a2, %d6
	movea.l	%d5,%a0			| the BSS cleared
	move.l	%d3,%d0
	bra.s	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d0
	bcc.s	1b
	movea.l	(%a5),%sp		| TOS's stack (v_top), the basepage at 4(sp)
	move.l	%a3,-(%sp)
	clr.l	-(%sp)
| A0 0, as TOS starts a program: one that finds it set takes it for the
| basepage of a desk accessory, and the end of an odd BSS left here is an
| odd one. (TOS itself puts the BSS right behind DATA, odd or not.)
	suba.l	%a0,%a0
	jmp	(%a2)
	LOADER_EXITS
	.endm
