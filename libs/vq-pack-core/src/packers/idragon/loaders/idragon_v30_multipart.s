| The Ivory Dragon 3.0 multipart loader, for GNU as (m68k, 68000): the
| 1158-byte template of the executable that also leaves a handler behind
| for the program's own packed data files. The packed stream follows it in
| TEXT, ending in the unpacked file's length, as behind the plain loader
| (idragon_v30.s, which describes the stream); `text_len` is rewritten.
|
| Before anything else the loader gives the top of its memory back and
| takes it again as a block of its own (Mshrink, Malloc), so that the
| handler survives whatever the program does with its TPA later; the TPA's
| top in the basepage moves down by as much. The handler (the decoder and
| a GEMDOS trap hook) is copied there and hooked on trap #1, then the
| program is decoded and started as the plain loader does it.
|
| The hook lets every call through. When an Fread from user mode returns a
| whole "PAWN" data file (at least 8 bytes, the tag last, and before it an
| unpacked length from the file's own length up to the buffer's size), the
| file is unpacked in the buffer and the call returns the unpacked length.
| The stream first moves above the unpacked length when the buffer holds
| both; else it stays where it was read, if its end is even. A trial decode
| that writes nothing proves that the stream decodes and that no output
| byte lands on a stream word not read yet; only then is the file unpacked,
| and a file that fails it is left as read. The stream is read from its
| end, so in place the file's first bytes, made last, mostly cover words
| still to be read: a program that reads into a buffer no larger than the
| unpacked file mostly gets the file as stored. Pterm, Pterm0 and Ptermres
| unhook the handler before they go on.
|
| The presentation areas, which the packer may rewrite: the message call at
| file offset 88, the flash at the head of the unpacking loop (566; it acts
| on the bit buffer d0, also while a data file is unpacked) and the 179
| bytes of the message block at 894.

stack		= 512

	.macro	AT offset
area_\offset:
	.endm

	.include "v30.i"

	.text
header:
	.word	0x601A
	.long	1410, 0, 0, 0, 0, 0
	.word	0xFFFF
start:
	move.l	#reserved,%d0
	movea.l	4(%sp),%a3
	movea.l	4(%a3),%a5
	suba.l	%d0,%a5			| the TPA's new top, with room for the
					| handler's block
	move.l	%a5,4(%a3)
	move.l	%a5,%d0
	sub.l	%a3,%d0
	move.l	%d0,-(%sp)
	move.l	%a3,-(%sp)
	clr.w	-(%sp)
	move.w	#0x4A,-(%sp)
	trap	#1			| Mshrink
	pea	resident_size.w
	move.w	#0x48,-(%sp)
	trap	#1			| Malloc: the handler's home
	movea.l	%a5,%sp			| the stack under the new top, the
	move.l	%a3,-(%sp)		| basepage where the program looks
	clr.l	-(%sp)
	movea.l	%d0,%a6
	tst.l	%d0
	beq.w	out_of_memory
	AT	88
message:
	nop				| the message call
	nop
	nop
	nop
	nop
	nop
	lea	-(stack+28)(%sp),%a5	| the room left to the stack, and the
					| command line's last 28 bytes on it:
					| the block's new end
	movea.l	8(%a3),%a4
	adda.l	12(%a3),%a4		| the end of TEXT
	movem.l	228(%a3),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the bytes the decoded header covers
	clr.l	-(%sp)
	move.w	#super,-(%sp)		| Super: the palette and the vector
	trap	#1			| are the supervisor's
	addq.l	#6,%sp
	move.l	%d0,%d7			| the old supervisor stack
	lea	resident_start(%pc),%a0
	movea.l	%a6,%a1
	move.w	#resident_len/2-1,%d1
1:	move.w	(%a0)+,(%a1)+
	dbf	%d1,1b
	move.l	0x84.w,old-resident_start(%a6)
	pea	trap1-resident_start(%a6)
	move.l	(%sp)+,0x84.w		| hooked
	btst	#0,15(%a3)
	jne	bad_format		| a TEXT the word copy cannot move
	move.l	-4(%a4),%d5		| the file's length
	moveq	#28,%d2
	cmp.l	%d2,%d5
	jcs	bad_format		| no room for a header
	move.l	%a5,%d1
	sub.l	%a4,%d1
	lea	routine(%pc),%a2
	add.l	%a2,%d1			| the block's new start
	lea	228(%a3),%a1		| where the file's header goes
	lea	0(%a1,%d5.l),%a0	| and its end
	cmp.l	%a0,%d1
	jcs	out_of_memory		| the output would reach the block
	cmp.l	%a2,%d1
	jcs	out_of_memory		| (it moves up, never down)
	lea	-4(%a5),%a0		| the stream's end, moved
1:	move.w	-(%a4),-(%a5)
	cmpa.l	%a2,%a4
	bhi.s	1b
	jmp	(%a5)			| the copy's entry

	.even
| From here to the stream: the copy that decodes the program, and the one
| that stays with the trap hook and the decoder.
resident_start:
routine:
	bra.w	init
bad_format:
	moveq	#-66,%d0		| EPLFMT
	bra.s	1f
out_of_memory:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| The call again, on this stack, and a frame that comes back here.
fread:
	movem.l	(%a0),%d0-%d2
	movem.l	%d0-%d2,-(%sp)
	tst.w	0x59E.w
	jeq	1f
	move.w	#0x84,-(%sp)		| format 0, trap #1
1:	pea	read(%pc)
	move.w	%sr,-(%sp)
	jra	pass
read:
	movem.l	%d3-%d7/%a3-%a6,-(%sp)
	movem.l	40(%sp),%d3/%a4		| the buffer's size and start
	move.l	%d0,%d6
	subq.l	#8,%d6			| the stream's length
	jlt	done			| an error, or too short for a trailer
	move.l	%d0,%d7			| the bytes read
	lea	-8(%a4,%d0.l),%a0
	moveq	#7,%d1			| the last 8 bytes in d4 and d2
2:	lsl.l	#8,%d4
	rol.l	#8,%d2
	move.b	%d2,%d4
	move.b	(%a0)+,%d2
	dbf	%d1,2b
	cmpi.l	#0x5041574E,%d2		| "PAWN"
	jne	done
	cmp.l	%d3,%d4
	jhi	done			| more than the buffer holds
	cmp.l	%d7,%d4
	jcs	done			| less than the file: not one of ours
	movea.l	%d4,%a6			| the unpacked length
	lea	0(%a4,%d6.l),%a1	| the stream's end
	move.l	%a1,%d0
	sub.l	%d4,%d3
	cmp.l	%d6,%d3
	jhi	3f
	btst	#0,%d0			| no room above the output: in place,
	jne	9f			| with its words at even addresses
	jra	5f
3:	add.l	%d4,%d0			| room: above the output, its end even
	addq.l	#1,%d0
	bclr	#0,%d0
	movea.l	%d0,%a2
	move.l	%d6,%d2
	jra	4f
6:	move.b	-(%a1),-(%a2)
4:	subq.l	#1,%d2
	jcc	6b
5:	movea.l	%d0,%a0
	moveq	#-4,%d2
	and.l	%d6,%d2
	movea.l	%a0,%a3
	suba.l	%d2,%a3			| its lowest whole word
	lea	0(%a4,%d4.l),%a5	| the output's end
	movem.l	%a0/%a3,-(%sp)
	moveq	#1,%d5
	jbsr	decode			| the trial: the file stays as read
	movem.l	(%sp)+,%a0/%a3		| when it fails
	jcs	9f
	moveq	#0,%d5
	jbsr	decode
	move.l	%a6,%d7			| the call's result
9:	move.l	%d7,%d0
done:
	movem.l	(%sp)+,%d3-%d7/%a3-%a6
	lea	12(%sp),%sp
	rte

| The next bit in C and X. An empty buffer takes the word below; a word
| the stream does not hold ends it.
getbit:
	lsr.l	#1,%d0
	bne.s	1f
	cmpa.l	%a3,%a0
	bls.s	fail
	move.l	-(%a0),%d0
	move	#0x10,%ccr		| X: the marker
	roxr.l	#1,%d0
1:	rts

	IDRAGON_FIELDS

| d2's low byte at -(a1); in a trial only its place is checked.
put:
	subq.l	#1,%a1
	tst.b	%d5
	bne.s	1f
	move.b	%d2,(%a1)
	rts
1:	cmpa.l	%a0,%a1
	bcc.s	2f
	cmpa.l	%a3,%a1
	bcc.s	fail
2:
decoded:
	rts				| also the decoder's end: C clear
fail:
	movea.l	%d6,%sp
	move	#1,%ccr
	rts


| A run of d3 + 1 literals.
run:
	move.l	%a1,%d1
	sub.l	%a4,%d1
	cmp.l	%d3,%d1
	jls	fail
1:	moveq	#8,%d1
	bsr.s	getbits
	bsr.s	put
	dbf	%d3,1b
	bra.w	loop

| The decoder. a0: the stream's end, even; a3: its lowest whole word; a4
| and a5: the output's start and end. d5 not 0: a trial, which writes
| nothing and fails where a byte would land on a word not read yet. Out: C
| clear when the output is whole, C set on a fault (the stack as it was).
decode:
	move.l	%sp,%d6
	movea.l	%a5,%a1
	cmpa.l	%a3,%a0
	jls	fail
	move.l	-(%a0),%d0		| the first word, with its marker

	AT	566
	IDRAGON_LOOP_HEAD
	jbsr	put
	IDRAGON_LOOP_TAIL

| The trap #1 hook.
trap1:
	lea	6(%sp),%a0		| a call from supervisor mode: its
	tst.w	0x59E.w			| words behind the frame (8 bytes long
	jeq	1f			| past the 68000)
	addq.l	#2,%a0
1:	btst	#5,(%sp)
	jne	2f
	move.l	%usp,%a0
2:	move.w	(%a0),%d0
	jeq	unhook			| Pterm0
	cmpi.w	#0x4C,%d0
	jeq	unhook			| Pterm
	cmpi.w	#0x31,%d0
	jeq	unhook			| Ptermres
	cmpi.w	#0x3F,%d0
	jne	pass
	btst	#5,(%sp)
	jeq	fread
pass:
	move.l	old(%pc),-(%sp)
	rts
unhook:
	move.l	old(%pc),0x84.w
	jra	pass

decoded_program:
| Back to user mode, the stack where it is.
	move.l	%d7,-(%sp)
	move.w	#0x20,-(%sp)
	trap	#1			| Super
	addq.l	#6,%sp
| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below this routine.
	.include "../../loader_common/start_program.i"


	.org	header + 894
	AT	894
| The message block: the default prints nothing but spaces (the multipart
| loader keeps 179 bytes of it).
	IDRAGON_MESSAGE_LINES
	.byte	0x1B, 0x62
	.even

| a0 is the stream's end and a1 the output's start; d5 the file's length.
init:
	movea.l	%a1,%a4			| the output's start
	lea	0(%a1,%d5.l),%a5	| and its end
	lea	stream(%pc),%a2
	move.l	%a0,%d2
	sub.l	%a2,%d2
	andi.w	#0xFFFC,%d2
	move.l	%a3,-(%sp)
	movea.l	%a0,%a3
	suba.l	%d2,%a3			| the stream's lowest whole word
	moveq	#0,%d5
	jbsr	decode
	movea.l	(%sp)+,%a3
	jcs	bad_format
	jra	decoded_program

| d3 bytes from d2 above, held to the output's start and end; distance 0
| reads bytes not made yet, which count as 0.
copy:
	move.l	%a1,%d1
	sub.l	%a4,%d1
	cmp.l	%d3,%d1
	jcs	fail
	lea	0(%a1,%d2.l),%a2
	cmpa.l	%a5,%a2
	jhi	fail
	move.l	%d2,%d4
	subq.w	#1,%d3
1:	moveq	#0,%d2
	tst.l	%d4
	jeq	2f
	move.b	-(%a2),%d2
2:	jbsr	put
	dbf	%d3,1b
	jra	loop

	.org	header + 1158
resident_end:
stream:
| In the handler's block the longword after the copy holds the trap #1
| vector from before the hook.
old:

super		= 0x20			| GEMDOS Super
resident_len	= resident_end - resident_start
resident_size	= resident_end - resident_start + 4
| What the TPA gives back: the block with room for the rounding of sizes.
reserved	= (resident_end - resident_start + 4 + 31) & 0xFFF0
