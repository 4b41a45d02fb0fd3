| The last part of a 4-Packer program in the relocating layout, for GNU as
| (m68k, 68000): 170 bytes at the end of TEXT, run where the first part
| moved it, with a1 at the start of the moved stream. It decodes the
| stream into TEXT from its first byte on, which gives back the unpacked
| program's TEXT, DATA and relocation table; then it fills in the
| basepage, relocates the program, clears from the end of its DATA to the
| end of this code and starts it as TOS started the packed one: the same
| stack, with the basepage at 4(sp), and a0 cleared.
|
| The stream: a byte t, then
|   0x00        the end
|   0x01-0x7F   t literal bytes
|   0x80-0xFF   a byte b: (t & 0x1F) + 3 bytes from 1024 - v back, where
|               v = ((t >> 5) & 3) * 256 + b
| The packer placed the stream high enough that the output never reaches
| a byte not yet read.
|
| The packer fills in (offsets from the first byte):
|    64  the program's TEXT length    78  its DATA length
|    92  its BSS length
|   144  from there to the end of the program's DATA
|   148  the number of words to clear, less one
| The clearing loop cannot run inside the block it clears: it is written
| under the stack pointer (user mode: no interrupt uses that stack) and run
| there, and it jumps into the unpacked program.

	.text
unpacker:
	movea.l	4(%sp),%a3		| basepage
	lea	256(%a3),%a3		| TEXT, where the output goes
	movea.l	%a3,%a0
	bra.s	token

| A match: 0xFC00 + v in a word is minus the distance.
match:
	move.b	%d0,%d1
	ext.w	%d1
	lsl.w	#3,%d1
	move.b	(%a1)+,%d1
	lea	0(%a0,%d1.w),%a2
	andi.w	#0x1F,%d0
	addq.w	#2,%d0
1:	move.b	(%a2)+,(%a0)+
	dbra	%d0,1b
	bra.s	token

| A 1 in the relocation table: 254 bytes on, nothing to relocate.
skip:
	lea	254(%a5),%a5
	bra.s	next

token:
	moveq	#0,%d0
	move.b	(%a1)+,%d0
	beq.s	decoded
	bmi.s	match
	subq.w	#1,%d0
1:	move.b	(%a1)+,(%a0)+
	dbra	%d0,1b
	bra.s	token

| a0 is the end of the output. The basepage lies 256 bytes under TEXT.
decoded:
	move.l	#0x7FFFFFFE,%d0		| TEXT length
	move.l	%d0,-244(%a3)
	lea	0(%a3,%d0.l),%a4
	move.l	#0x7FFFFFFE,%d0		| DATA length
	move.l	%d0,-236(%a3)
	move.l	%a4,-240(%a3)
	move.l	#0x7FFFFFFE,%d0		| BSS length
	move.l	%d0,-228(%a3)
	adda.l	-236(%a3),%a4		| the end of DATA
	move.l	%a4,-232(%a3)

| The relocation table follows DATA; an output that ends there has none.
	cmpa.l	%a0,%a4
	bcc.s	relocated
	move.l	(%a4)+,%d0
	beq.s	relocated
	lea	0(%a3,%d0.l),%a5
	move.l	%a3,%d1
	moveq	#0,%d0
fix:
	add.l	%d1,(%a5)
next:
	move.b	(%a4)+,%d0
	beq.s	relocated
	cmpi.b	#1,%d0
	beq.s	skip
	adda.w	%d0,%a5
	bra.s	fix

relocated:
	suba.l	%a0,%a0
	lea	.+0x7FFE(%pc),%a5	| the end of DATA
	move.w	#0x7FFE,%d0		| words to clear, less one
	move.l	#0x425D51C8,-8(%sp)	| clr.w (%a5)+ / dbra %d0,
	move.l	#0xFFFC4ED3,-4(%sp)	| back to the clr.w / jmp (%a3)
	jmp	-8(%sp)
