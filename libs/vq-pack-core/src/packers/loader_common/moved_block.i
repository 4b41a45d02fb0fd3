| What the DEK and Delta program loaders share, for GNU as (m68k, 68000):
| both decode their DATA, the container of a whole program file, from a copy
| of themselves moved up under the stack.
|
| MOVED_BLOCK_START, right after `start`: the container must hold its header
| and the stream it declares; the file it declares must fit in the
| footprint, and the file and its BSS under the moved block, which moves up.
| The block (the TEXT from `routine` on and the DATA behind it) is moved and
| entered at `init` in the copy, with a0 the stream, d5 the file's length,
| d6 the stream's and a3 the basepage. The including file provides
| `container`, `magic`, `footprint`, `routine`, `init` and `stack`.
|
| MOVED_BLOCK_EXITS, at `routine`: the two ends of a failed load, then
| `getbit`, the next bit in C and X. Bits come from each byte's top down, a
| byte taken from a0 (ending at a6) only when a bit is needed: it is shifted
| through d7 with a 1 behind its bits and used up when only that 1 is left.
	.include "../../loader_common/steps.i"

	.macro	MOVED_BLOCK_START
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	moveq	#-12,%d0
	add.l	20(%a3),%d0		| DATA's length - 12
	jcc	bad_format
	move.l	(%a0)+,%d1
	cmp.l	magic(%pc),%d1
	jne	bad_format
	move.l	footprint(%pc),%d1
	move.l	(%a0)+,%d5		| the file's length
	cmp.l	%d1,%d5
	jhi	out_of_memory
	move.l	(%a0)+,%d6		| the stream's
	cmp.l	%d6,%d0
	jcs	bad_format
	lea	228(%a3),%a1		| where the file's header goes
	add.l	%a1,%d1			| and where the footprint ends
	jcs	out_of_memory
	MOVE_BLOCK_UP 0, %d0
	jmp	init-routine(%a5)
	.endm

	.macro	MOVED_BLOCK_EXITS
	LOADER_EXITS

	GETBIT
	.endm
