| The Atomik 3.3 startup loaders of the programs the packer writes now and
| wrote before, for GNU as (m68k, 68000): TEXT only, the program header is
| the packer's. The including source sets `picture` and `checked`: 1 for the
| preceding loader, which holds the decoded file to U and its segments to
| the file; 2 for the current one, which also holds the stream to the
| loaded TEXT and each literal run to the stream. It ends with the text
| the loader prints behind the cursor move, then the label `banner_end`,
| where the member lies: U and P, then the P stream bytes. TEXT ends with
| the member; there is no DATA, and the relocation table behind it is
| empty.
|
| The header's BSS makes TOS refuse a TPA smaller than the program's own
| segments and 64 bytes, or this TEXT, the file and 194 bytes. The loader
| works up to its stack: the file is decoded in place above the stream,
| which stays where TOS loaded it, written backwards from its end below
| the tail and the stack, and each write must stay above the stream bytes
| not read yet (else the TPA is too small: ENSMEM). Then the tail, moved
| under the stack, moves the file down so that its 28-byte header ends
| where this TEXT starts, relocates it with its own relocation table and
| starts it with the stack as it came. Eight zero bytes above the file's
| end serve the one-byte copies that look above it; no match may read
| beyond them.
staged = 1

	.text
| Every Atomik 3.3 program begins by asking XBIOS for the screen; the
| answer is not needed here.
start:
	move.w	#2,-(%sp)
	trap	#14			| Physbase
	addq.l	#2,%sp
	movea.l	4(%sp),%a3		| basepage
| The text ends at TEXT's end: the high byte of U behind it, zero for any
| file that fits in memory, ends the string.
	pea	banner(%pc)
	move.w	#9,-(%sp)
	trap	#1			| Cconws
	addq.l	#6,%sp
	movem.l	228(%a3),%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-(%sp)	| the command line's last 28 bytes
	lea	tail(%pc),%a0
	lea	tail_end(%pc),%a2
	lea	-16(%sp),%a6
1:	move.w	-(%a2),-(%a6)
	cmpa.l	%a0,%a2
	jhi	1b
	move.l	%a6,%d6			| the tail, the zeros' end
	movea.l	%a6,%a1
	clr.l	-(%a1)
	clr.l	-(%a1)			| the file's end
	lea	banner_end(%pc),%a0
	move.l	(%a0)+,%d5		| U
	move.l	(%a0)+,%d1		| P
	movea.l	%a0,%a5			| the stream
	.if	checked > 1
| The stream must lie in the loaded TEXT.
	movea.l	8(%a3),%a2
	adda.l	12(%a3),%a2
	suba.l	%a5,%a2
	cmpa.l	%d1,%a2
	jcs	stream_fault
	.endif
	adda.l	%d1,%a0			| and its end
| The file must start above the stream: its first bytes are written last.
	move.l	%a1,%d0
	sub.l	%a5,%d0
	cmp.l	%d5,%d0
	jcs	memory_fault
	movea.l	%a1,%a4
	suba.l	%d5,%a4			| the file
	lea	getbits(%pc),%a6
	move.b	-(%a0),%d7
	jra	token

	.include "v33_decode.i"

stream_fault:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
memory_fault:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

decoded:
	.if	checked
	cmpa.l	%a4,%a1
	jne	stream_fault		| the stream made fewer bytes than U
| The program's segments and symbols must lie in the file.
	moveq	#28,%d0
	add.l	2(%a4),%d0
	jcs	stream_fault
	add.l	6(%a4),%d0
	jcs	stream_fault
	add.l	14(%a4),%d0
	jcs	stream_fault
	cmp.l	%d5,%d0
	jhi	stream_fault
	.endif
	movea.l	%d6,%a6			| the tail
	.if	picture
	.include "v33_restore.i"
	.endif
	jmp	(%a6)

| Runs under the stack: the file goes down to 228(a3), so that its TEXT
| lies where this one did, then the program's header, the basepage, its
| relocation and its BSS; the BSS must end below `routine`.
	.even
tail:
routine:
	lea	228(%a3),%a2
	move.l	%a6,%d0
	sub.l	%a4,%d0
	subq.l	#8,%d0			| U
	jra	2f
1:	move.b	(%a4)+,(%a2)+
2:	subq.l	#1,%d0
	jcc	1b
	.include "../../loader_common/start_program.i"
bad_format:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm
	.even
tail_end:

| What the loader prints: the cursor to row 0, column 5, then its text.
banner:
	.byte	27,'Y',32+0,32+5
