| The start that both D-Bug loaders share: the 28 bytes of command line
| under the decoded header go on the stack (the program's start takes them
| back); the container must hold its lengths and the stream it declares;
| the file it declares must hold a program header and fit in the
| footprint, and the file and its BSS under the moved block, which moves
| up. The container's magic is checked in the copy, by `init`.
	.include "../../loader_common/steps.i"
start:
	movea.l	4(%sp),%a3		| basepage
	movem.l	228(%a3),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	lea	container+4(%pc),%a0
	moveq	#-12,%d0
	add.l	20(%a3),%d0		| DATA's length - 12
	jcc	bad_format
	move.l	footprint(%pc),%d1
	move.l	(%a0)+,%d5		| the file's length
	cmp.l	%d1,%d5
	jhi	out_of_memory
	moveq	#28,%d2
	cmp.l	%d2,%d5
	jcs	bad_format
	move.l	(%a0)+,%d6		| the stream's
	cmp.l	%d6,%d0
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a2	| and its end
	add.l	%a1,%d1			| and where the footprint ends
	jcs	out_of_memory
	addq.l	#1,%d0			| an odd DATA is moved with its next byte
	bclr	#0,%d0
	lea	0(%a0,%d0.l),%a5	| the end of DATA
	lea	routine(%pc),%a0
	lea	-stack(%sp),%a6		| the block's new end
	move.l	%a6,%d0
	sub.l	%a5,%d0
	add.l	%a0,%d0			| and its new start
	cmp.l	%d1,%d0
	jcs	out_of_memory
	cmp.l	%a0,%d0
	jcs	out_of_memory
1:	move.w	-(%a5),-(%a6)
	cmpa.l	%a0,%a5
	jhi	1b
	moveq	#-128,%d7		| no bits left
	jmp	init-routine(%a6)

routine:
	LOADER_EXITS
