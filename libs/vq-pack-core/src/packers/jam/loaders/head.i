| The start shared by the JAM loaders, entered as TOS starts a program
| (the basepage at 4(sp), this TEXT 256 bytes above it). The top of the
| screen is cleared and the heading printed at the row's column for the
| resolution; the store of the clearing loop and the trap that prints are
| one word each, so that the packer can turn them into NOPs (the heading
| option) without touching anything else: the stack is put right by the
| instructions around them. Then supervisor mode, for the palette, with
| the old supervisor stack and colour 0 kept on the stack for `finish`.
| The including loader sets V40 (1: the caller's registers are kept for
| the program) and REGION (the distance from the member to its output).
| On leaving: a3 the TEXT start, a4 the screen, a5 the member, a6 the
| output region.
start:
	.if	V40
	movem.l	%d1-%d7/%a0-%a6,-(%sp)
	.endif
	move.w	#2,-(%sp)
	trap	#14			| Physbase
	movea.l	%d0,%a4			| the screen
	move.w	#4,(%sp)
	trap	#14			| Getrez
	addq.l	#2,%sp
	move.w	%d0,%d5			| the resolution
	movea.l	%a4,%a0
	move.w	#359,%d1		| 1440 bytes
	cmpi.w	#2,%d0
	jne	1f
	move.w	#159,%d1		| 640 in high resolution
clear_store:
1:	clr.l	(%a0)+
	dbf	%d1,1b
	lea	start(%pc),%a3
	lea	member(%pc),%a5
	lea	heading(%pc),%a0
	moveq	#0x3C,%d1		| column 28
	tst.w	%d5
	jne	2f
	moveq	#0x28,%d1		| column 8 in low resolution
2:	move.b	%d1,5(%a0)
	move.l	%a0,-(%sp)
	move.w	#9,-(%sp)
print_trap:
	trap	#1			| Cconws
	addq.l	#6,%sp
	clr.l	-(%sp)
	move.w	#32,-(%sp)
	trap	#1			| Super
	addq.l	#6,%sp
	move.l	%d0,-(%sp)		| the old supervisor stack
	move.w	0x8240:w,-(%sp)		| colour 0
	lea	REGION(%a5),%a6
