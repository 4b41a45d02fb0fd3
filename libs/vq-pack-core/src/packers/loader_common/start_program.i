| The end of a loader that has decoded the whole file to 256(a3), the
| basepage's own TEXT: the program's header is read, the basepage filled
| in, the TEXT relocated and the BSS cleared, the saved command-line
| registers put back over the header and the program started. The BSS must
| end below the loader's `routine`; the including loader defines
| `bad_format` and `out_of_memory`, and keeps d0/d5/d7/a0-a1/a4/a6 of the
| command line's tail on the stack.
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
	jne	relocated
	movea.l	%d5,%a0
	adda.l	%d4,%a0			| behind the symbols
	moveq	#3,%d7
1:	lsl.l	#8,%d0
	move.b	(%a0)+,%d0
	dbf	%d7,1b
	tst.l	%d0
	jeq	relocated
	move.l	%a2,%d2
reloc_at:
	add.l	%d2,0(%a2,%d0.l)
reloc_next:
	moveq	#0,%d6
	move.b	(%a0)+,%d6
	jeq	relocated
	add.l	%d6,%d0
	subq.b	#1,%d6
	jne	reloc_at
	addi.l	#253,%d0
	jra	reloc_next
relocated:
	movea.l	%d5,%a0			| the BSS cleared
	jra	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d3
	jcc	1b
	movem.l	(%sp)+,%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-28(%a2)	| the command line back
	jmp	(%a2)
