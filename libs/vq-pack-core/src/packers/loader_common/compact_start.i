| The end of the compact loaders (4-Packer, F-Packer 2) that have decoded
| the whole file to a4, 28 bytes below the basepage's TEXT: the program's
| header fills in the basepage, the TEXT is relocated, the BSS cleared, the
| saved command-line registers go back over the header and the program
| starts. Entered with a3 the basepage and the command line's
| d0/d5/d7/a0-a1/a4/a6 on the stack; the including loader checked that the
| BSS ends below its routine. It is `start_program.i` in fewer bytes: the
| segments go into the basepage with one movem, and the relocation walks an
| address register.
| The program's header gives the basepage its segments (TEXT, its length,
| DATA, its length, BSS, its length, in that order); the start checked
| that the BSS ends below this routine.
	lea	28(%a4),%a2		| TEXT
	movem.l	-26(%a2),%d1/%d3/%d5-%d6	| text, data, BSS and symbol lengths
	move.l	%a2,%d0
	move.l	%d0,%d2
	add.l	%d1,%d2
	move.l	%d2,%d4
	add.l	%d3,%d4
	movem.l	%d0-%d5,8(%a3)
| Relocation, base TEXT: a first offset (0: none), then bytes, 1 for 254
| on without relocating, 0 at the end. The packer refuses a stream that
| does not end or that points outside TEXT and DATA. The first offset is
| read byte by byte: the stream may start at an odd address.
	tst.w	-2(%a2)			| not 0: no relocation
	jne	relocated
	movea.l	%d4,%a0
	adda.l	%d6,%a0			| behind the symbols
	moveq	#3,%d1
1:	lsl.l	#8,%d7
	move.b	(%a0)+,%d7
	dbf	%d1,1b
	tst.l	%d7
	jeq	relocated
	lea	0(%a2,%d7.l),%a1
fix:
	add.l	%d0,(%a1)
next:
	moveq	#0,%d6
	move.b	(%a0)+,%d6
	jeq	relocated
	adda.w	%d6,%a1
	subq.b	#1,%d6
	jne	fix
	lea	253(%a1),%a1
	jra	next
relocated:
	movea.l	%d4,%a0			| the BSS cleared
	jra	2f
1:	clr.b	(%a0)+
2:	subq.l	#1,%d5
	jcc	1b
	movem.l	(%sp)+,%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-28(%a2)	| the command line back
	jmp	(%a2)
