| What the JAM loaders check around decoding, so that a damaged program
| or one too large for the machine ends with an error instead of writing
| over the stack: the member's magic and an output region that ends below
| the stack, before decoding; the decoded program's TEXT, DATA and BSS
| (with what the move routine clears past it) below the stack, after. Set by the loader: MAGIC, UNPACKED (where the member keeps
| its unpacked length) and CLEAR_EXTRA. Each macro is laid where the
| loader has room; they run in supervisor mode, colour 0 and the old
| supervisor stack on the stack. IN_EXTRA (0 unless set): what the
| decoder needs beyond the region's end besides the margin, its tables.
MARGIN = 512
	.ifndef	IN_EXTRA
IN_EXTRA = 0
	.endif

	.macro	R_CHECK_IN
checks:
	cmpi.l	#MAGIC,(%a5)
	jne	bad_format
	move.l	UNPACKED(%a5),%d1
	add.l	%a6,%d1			| the region's end
	jcs	no_memory
	lea	-MARGIN-IN_EXTRA(%sp),%a0
	cmpa.l	%d1,%a0
	jcs	no_memory
	.if	CHECKS_FALL		| laid right before `decode`
	.else
	jra	decode
	.endif
	.endm

	.macro	R_CHECK_OUT
decoded:
	movem.l	2(%a6),%d1-%d3		| TEXT, DATA and BSS lengths
	add.l	%d1,%d2
	jcs	no_memory
	add.l	%d3,%d2
	jcs	no_memory
	add.l	%a3,%d2			| where the BSS ends
	jcs	no_memory
	lea	-MARGIN-CLEAR_EXTRA(%sp),%a0
	cmpa.l	%d2,%a0
	jcs	no_memory
	jra	finish
	.endm

| Colour 0 back, user mode, and Pterm with ENSMEM or EPLFMT.
	.macro	R_FAIL
no_memory:
	moveq	#-39,%d3
	jra	1f
bad_format:
	moveq	#-66,%d3
1:	move.w	(%sp)+,0x8240:w
	move.w	#32,-(%sp)
	trap	#1
	move.w	%d3,-(%sp)
	move.w	#0x4C,-(%sp)
	trap	#1
	.endm
