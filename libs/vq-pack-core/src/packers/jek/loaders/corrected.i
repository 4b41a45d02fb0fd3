| The body of the corrected JEK program loaders, for GNU as (m68k, 68000):
| a 616-byte GEMDOS program image whose TEXT is the rest of the file. The
| including source sets `long_index` (0 or 1), the width of the index in
| the one address computation that finds the end of the unpacked image.
| The packer fills in the TEXT length (file offset 2) and the slot (30):
| the payload length. The payload follows this image: an LSD item with
| the magic "JEK!" that holds the whole program file.
|
| The item is read from its end: its last 16 bytes are the initial bit
| word, the checksum, the unpacked length and "JEK!"; the stream longwords
| below them are taken from the highest down, each bit 0 first; the
| highest set bit of the bit word marks its end. Tokens, fields most
| significant bit first, output written from its end down:
|   00 c(3)             c + 1 literals        01 d(8)     2 bytes d back
|   100 d(9)            3 bytes d back        101 d(10)   4 bytes d back
|   110 l(8) d(12)      l + 1 bytes d back    111 c(8)    c + 9 literals
|
| The payload is first moved up behind the end of the unpacked image, so
| that the decoder never writes over stream bytes it has not read; the
| file then decodes to the payload's old place, its header at `payload`.
| An odd payload length, an odd payload address or a missing "JEK!"
| skips the decoding: the payload is then taken as a program file as it
| is. The program is relocated for this TEXT, the basepage filled in, and
| a short routine copied above both the image and the program's BSS moves
| TEXT and DATA down here, clears the BSS and starts the program as TOS
| started this loader: the same stack, with the basepage at 4(sp) and
| a0 = 0 (a program, not a desk accessory). Every
| read is held to the stream, every write to the declared length, every
| distance to what is written.

stack		= 1024

	.text
header:
	.word	0x601A
	.long	payload-start, 0, 0, 0, 0, 0
	.word	0xFFFF			| no relocation table behind the payload
start:
	bra.s	code
slot:
	.long	0x12345678		| the payload length
code:
	jra	main

| From a2 to a1 the d7 bytes of TEXT and DATA, then d3 bytes of BSS cleared;
| run from a copy under the stack, entered at `mover_entry`.
mover:
1:	move.b	(%a2)+,(%a1)+
mover_entry:
	subq.l	#1,%d7
	jcc	1b
	jra	4f
3:	clr.b	(%a1)+
4:	subq.l	#1,%d3
	jcc	3b
	suba.l	%a0,%a0			| a program, not a desk accessory
	jmp	256(%a3)
mover_end:

| Supervisor mode when started in user mode; d5 keeps the stack to go back
| to (0: none). The trap keeps d3-d7 and a3-a6.
super_mode:
	moveq	#0,%d5
	move.w	%sr,%d0
	lsl.w	#2,%d0			| the S bit
	jmi	1f
	clr.l	-(%sp)
	move.w	#0x20,-(%sp)		| Super
	trap	#1
	addq.l	#6,%sp
	move.l	%d0,%d5
1:	rts

| Back to the mode the loader was started in; a caller that goes on
| clears d5.
user_mode:
	tst.l	%d5
	jeq	1f
	move.l	%d5,-(%sp)
	move.w	#0x20,-(%sp)		| Super
	trap	#1
	addq.l	#6,%sp
1:	rts

| d3 bytes to write must fit above the output's start; d3 - 1 in d3.
room:
	move.l	%a1,%d0
	sub.l	%a5,%d0
	cmp.l	%d3,%d0
	jcs	bad_format
	subq.l	#1,%d3
	rts

| Eight bits, or d1 + 1 bits, in d2, the first the most significant.
getbyte:
	moveq	#7,%d1
getbits:
	moveq	#0,%d2
1:	jbsr	getbit
	addx.l	%d2,%d2
	dbf	%d1,1b
	rts

main:
	movea.l	4(%sp),%a3		| basepage
	jbsr	super_mode
	move.l	slot(%pc),%d0
	lea	payload(%pc),%a5
	move.l	8(%a3),%d2
	add.l	12(%a3),%d2
	sub.l	%a5,%d2
	cmp.l	%d0,%d2
	jcs	bad_format		| the payload must lie in the TEXT loaded
	move.l	%a5,%d1
	or.l	%d0,%d1
	lsr.b	#1,%d1
	jcs	as_is			| an odd length or address
	moveq	#16,%d1
	cmp.l	%d1,%d0
	jcs	as_is
	cmpi.l	#0x4A454B21,-4(%a5,%d0.l)	| "JEK!"
	jne	as_is
	moveq	#3,%d1
	and.l	%d0,%d1
	jne	bad_format		| a stream of whole longwords
| The end of the unpacked image. A word-index loader works for images of
| up to 32767 bytes; a longer one would be placed wrong, and is refused.
	move.l	-8(%a5,%d0.l),%d1	| the unpacked length
	jmi	out_of_memory
	move.l	%a5,%d2
	add.l	%d1,%d2
	movea.l	%d1,%a0
	lea	payload-28(%pc),%a1
	.if	long_index
	lea	28(%a1,%a0.l),%a4
	.else
	lea	28(%a1,%a0.w),%a4
	.endif
	cmpa.l	%d2,%a4
	jne	out_of_memory
| The payload moves to the first even address behind the image, under the
| stack.
	addq.l	#1,%d2
	bclr	#0,%d2
	movea.l	%d2,%a6			| the stream's new start
	add.l	%d0,%d2
	jcs	out_of_memory
	lea	-stack(%sp),%a0
	cmpa.l	%d2,%a0
	jcs	out_of_memory
	movea.l	%d2,%a0
	lea	0(%a5,%d0.l),%a2
2:	move.w	-(%a2),-(%a0)
	cmpa.l	%a5,%a2
	jhi	2b
	lea	-16(%a6,%d0.l),%a0	| the stream's end
	move.l	(%a0),%d7		| the initial bit word
	move.l	%d7,%d6			| the checksum fold, never compared
	movea.l	%a4,%a1
	jra	next

bad_format:
	moveq	#-66,%d7		| EPLFMT
	jra	1f
out_of_memory:
	moveq	#-39,%d7		| ENSMEM
1:	jbsr	user_mode
	move.w	%d7,-(%sp)
	move.w	#0x4c,-(%sp)		| Pterm
	trap	#1

| The stream longwords left unread go into the fold as well.
rest:
	cmpa.l	%a6,%a0
	jls	image
	move.l	-(%a0),%d0
	eor.l	%d0,%d6
	jra	rest

| Not decoded: the payload is the program file itself.
as_is:
	lea	0(%a5,%d0.l),%a4

| The program file lies from `payload` to a4. Its header must be there and
| its TEXT, DATA and symbols inside it.
image:
	jbsr	user_mode
	moveq	#0,%d5
	cmpi.w	#0x601A,(%a5)
	jne	bad_format
	movem.l	2(%a5),%d1-%d4		| text, data, BSS and symbol lengths
	lea	28(%a5),%a2		| where TEXT lies now
	move.l	%a4,%d0
	sub.l	%a2,%d0			| the file behind its header
	jcs	bad_format
	move.l	%d1,%d7
	add.l	%d2,%d7			| TEXT and DATA
	jcs	bad_format
	cmp.l	%d7,%d0
	jcs	bad_format
	sub.l	%d7,%d0
	cmp.l	%d4,%d0
	jcs	bad_format
| Its own relocation, not RELOCATE of loader_common/steps.i: this walk
| checks every offset and every stream byte against the file.
| Relocation for this TEXT: a first offset (0: none), then bytes, 1 for
| 254 on without relocating, 0 at the end; every longword inside TEXT and
| DATA, at an even offset. The first offset is read byte by byte: the
| table starts where the symbols end, at any address.
	lea	start(%pc),%a1		| TEXT from now on
	tst.w	26(%a5)
	jne	relocated
	lea	0(%a2,%d7.l),%a0
	adda.l	%d4,%a0			| behind the symbols
	moveq	#3,%d6
1:	cmpa.l	%a4,%a0
	jcc	bad_format
	lsl.l	#8,%d0
	move.b	(%a0)+,%d0
	dbf	%d6,1b
	tst.l	%d0
	jeq	relocated
	move.l	%a1,%d6
reloc_at:
	btst	#0,%d0
	jne	bad_format
	moveq	#-4,%d4
	add.l	%d7,%d4
	jcc	bad_format
	cmp.l	%d4,%d0
	jhi	bad_format
	add.l	%d6,0(%a2,%d0.l)
reloc_next:
	cmpa.l	%a4,%a0
	jcc	bad_format
	moveq	#0,%d4
	move.b	(%a0)+,%d4
	jeq	relocated
	add.l	%d4,%d0
	subq.b	#1,%d4
	jne	reloc_at
	addi.l	#253,%d0
	jra	reloc_next
| The basepage, then the mover under the stack, above the BSS.
relocated:
	lea	8(%a3),%a0
	move.l	%a1,(%a0)+
	move.l	%d1,(%a0)+
	add.l	%a1,%d1
	move.l	%d1,(%a0)+		| DATA
	move.l	%d2,(%a0)+
	add.l	%d2,%d1
	move.l	%d1,(%a0)+		| BSS
	move.l	%d3,(%a0)
	add.l	%d3,%d1
	jcs	out_of_memory
	lea	-stack(%sp),%a0
	cmpa.l	%d1,%a0
	jcs	out_of_memory
	lea	mover(%pc),%a6
	moveq	#(mover_end-mover)/2-1,%d0
2:	move.w	(%a6)+,(%a0)+
	dbf	%d0,2b
	jmp	-(mover_end-mover_entry)(%a0)

| d3 bytes from d2 bytes above, held to what is written.
copy:
	tst.l	%d2
	jeq	bad_format
	lea	0(%a1,%d2.l),%a2
	cmpa.l	%a4,%a2
	jhi	bad_format
	jbsr	room
1:	move.b	-(%a2),-(%a1)
	dbf	%d3,1b

| The tokens, until the output reaches its start.
next:
	cmpa.l	%a5,%a1
	jls	rest
	jbsr	getbit
	jcs	one
	jbsr	getbit
	jcs	near
	moveq	#2,%d1
	jbsr	getbits
	move.l	%d2,%d3
	addq.l	#1,%d3
	jra	literals
near:
	jbsr	getbyte
	moveq	#2,%d3
	jra	copy
one:
	jbsr	getbit
	jcs	long_token
	jbsr	getbit
	jcs	four
	moveq	#8,%d1
	jbsr	getbits
	moveq	#3,%d3
	jra	copy
four:
	moveq	#9,%d1
	jbsr	getbits
	moveq	#4,%d3
	jra	copy
long_token:
	jbsr	getbit
	jcs	long_literals
	jbsr	getbyte
	move.l	%d2,%d3
	addq.l	#1,%d3
	moveq	#11,%d1
	jbsr	getbits
	jra	copy
long_literals:
	jbsr	getbyte
	moveq	#9,%d3
	add.l	%d2,%d3

| d3 literals.
literals:
	jbsr	room
1:	jbsr	getbyte
	move.b	%d2,-(%a1)
	dbf	%d3,1b
	jra	next

| The next bit in C and X; a new longword loads when only the marker is left.
getbit:
	lsr.l	#1,%d7
	jne	1f
	cmpa.l	%a6,%a0
	jls	bad_format
	move.l	-(%a0),%d7
	eor.l	%d7,%d6
	lsr.l	#1,%d7
	bset	#31,%d7
1:	rts

payload:
