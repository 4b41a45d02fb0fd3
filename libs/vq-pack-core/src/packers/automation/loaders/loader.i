| The Automation program loaders of 2.3 and 2.51, for GNU as (m68k, 68000).
| One source for all six; the including file sets
|   AU_FORM     0 the historical loader, 1 the preceding revision, 2 the
|               corrected loader;
|   AU_RELEASE  23 or 251, the release its messages name;
|   AU_LEN      the loader's length, which the program layout fixes: the
|               "LSD!" container starts right behind the loader.
|
| The container: "LSD!", the file's length, the packed length (the bytes
| that follow the magic), the stream, a pad byte when the stream's length
| is odd, and a flag word whose bit 15 says the pad byte is there. The
| stream is read from its end down to the container's byte 12: bit bytes
| whose lowest set bit marks where their bits end, with the literals in
| between, while the file is written from its last byte down.
|
| The loader moves everything from `routine` on, the container with it, up
| under the stack (512 bytes left to it), so that the file can be decoded
| to where its 28-byte header ends at this TEXT, without the output ever
| reaching the stream still to be read. Then the program is started by the
| shared tail: basepage, relocation, BSS, the command line put back.
|
| The historical loader trusts the stream. The preceding revision never
| reads outside it; the corrected loader also never writes outside the file,
| copies a match only from what it has written, and refuses a stream that
| ends before the file is complete or carries more than it.

stack		= 512

	.text
| The container must hold its header and flag word inside DATA; the file it
| declares and the moved block must fit under the stack.
start:
	movea.l	4(%sp),%a3		| basepage
	lea	container(%pc),%a0
	cmpi.l	#0x4C534421,(%a0)	| "LSD!"
	jne	not_packed
	move.l	20(%a3),%d0		| DATA's length
	subq.l	#4,%d0
	jcs	not_packed
	move.l	8(%a0),%d6		| the packed length
	cmp.l	%d6,%d0
	jcs	not_packed
	moveq	#10,%d0
	cmp.l	%d0,%d6
	jcs	not_packed
	addq.l	#5,%d6
	andi.w	#-2,%d6			| the container's length, even
	lea	228(%a3),%a1		| where the file's header goes
	move.l	%a1,%d1
	add.l	4(%a0),%d1		| and where the file ends
	jcs	out_of_memory
	lea	routine(%pc),%a4
	lea	0(%a0,%d6.l),%a2	| the end of what moves
	lea	-stack(%sp),%a5		| its new end
	move.l	%a5,%d0
	sub.l	%a2,%d0
	jcs	out_of_memory
	add.l	%a4,%d0			| and its new start
	cmp.l	%d1,%d0
	jcs	out_of_memory
1:	move.w	-(%a2),-(%a5)
	cmpa.l	%a4,%a2
	jhi	1b
	jmp	init-routine(%a5)

	.even
| From here on the code runs from its copy.
routine:
| The next bit in C and X: the buffer's top bit, shifted out; when only the
| marker was left, the bit comes from the next byte down, which takes a
| marker of its own in.
getbit:
	add.b	%d7,%d7
	jne	1f
.if AU_FORM != 0
	cmpa.l	%a2,%a0
	jls	damaged_stream
.endif
.if AU_FORM == 2
	move.w	#0x10,%ccr		| the marker, even behind a first byte that had none
.endif
	move.b	-(%a0),%d7
	addx.b	%d7,%d7
1:	rts

| d0 + 1 bits into d1, the first one highest.
getbits:
	moveq	#0,%d1
1:	jbsr	getbit
	addx.w	%d1,%d1
	dbf	%d0,1b
	rts

| The faults end the program with a line that names it, and wait for a
| key so that the line can be read before the desktop comes back.
not_packed:
	lea	not_packed_text(%pc),%a5
	jra	2f
damaged_stream:
	lea	damaged_text(%pc),%a5
	jra	2f
bad_format:
	lea	not_program_text(%pc),%a5
2:	moveq	#-66,%d6		| EPLFMT
	jra	1f
out_of_memory:
	lea	no_memory_text(%pc),%a5
	moveq	#-39,%d6		| ENSMEM
1:	pea	title(%pc)
	move.w	#9,-(%sp)
	trap	#1			| Cconws
	move.l	%a5,2(%sp)
	trap	#1
	lea	press_key_text(%pc),%a5
	move.l	%a5,2(%sp)
	trap	#1
	move.w	#1,(%sp)
	trap	#1			| Cconin
	move.w	%d6,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

| a0: the stream, read down to a2, the container's byte 12; a1: the file,
| written down to a4; a6: the file's end.
init:
	movem.l	228(%a3),%d0-%d6
	movem.l	%d0-%d6,-(%sp)		| the command line's last 28 bytes
	lea	container(%pc),%a2
	lea	228(%a3),%a4
	movea.l	%a4,%a1
	adda.l	4(%a2),%a1
	movea.l	%a1,%a6
	movea.l	%a2,%a0
	adda.l	8(%a2),%a0
	addq.l	#2,%a0			| the flag word
	lea	12(%a2),%a2
	tst.b	(%a0)
	jpl	1f
	subq.l	#1,%a0			| and the pad byte below it
1:	cmpa.l	%a2,%a0
	jls	damaged_stream		| no stream at all
	move.b	-(%a0),%d7		| the first bit byte, with its own marker

| A literal run: 0: none; 1 0: one; 1 1 then 2 bits v: v + 2, but 3 goes on
| to 2 bits more (v + 5), 3 bits more (v + 8) and 10 bits (v + 15).
step:
	moveq	#0,%d2
	jbsr	getbit
	jcc	literals_done
	moveq	#1,%d2
	jbsr	getbit
	jcc	literals
	lea	run_codes(%pc),%a5
1:	move.b	(%a5)+,%d0		| bits - 1
	move.b	(%a5)+,%d2		| base
	move.b	(%a5)+,%d3		| the value that goes on
	ext.w	%d0
	ext.w	%d3
	jbsr	getbits
	cmp.w	%d3,%d1
	jeq	1b
	add.w	%d1,%d2
literals:
	subq.w	#1,%d2
1:
.if AU_FORM != 0
	cmpa.l	%a2,%a0
	jls	damaged_stream
.endif
.if AU_FORM == 2
	cmpa.l	%a4,%a1
	jls	damaged_stream
.endif
	move.b	-(%a0),-(%a1)
	dbf	%d2,1b
literals_done:
	cmpa.l	%a2,%a0
	jeq	decoded

| A match: 0: two bytes; 1 0: three; 1 1 0 and 1 bit: 4 or 5; 1 1 1 0 and
| 2 bits: 6 to 9; 1 1 1 1 and 10 bits: 10 to 1033. Then its offset field.
	moveq	#0,%d2
	lea	length_codes(%pc),%a5
1:	move.b	(%a5)+,%d0
	move.b	(%a5)+,%d2
	cmpi.b	#9,%d0
	jeq	2f
	jbsr	getbit
	jcs	1b
2:
	tst.b	%d0
	jmi	3f
	ext.w	%d0
	jbsr	getbits
	add.w	%d1,%d2
3:	moveq	#0,%d3			| a pair: 0 and 6 bits, 1 and 9 bits + 64
	moveq	#5,%d0
	cmpi.w	#2,%d2
	jeq	5f
	moveq	#32,%d3			| longer: 0 and 8 bits + 32, 1 0 and 5 bits,
	moveq	#7,%d0			| 1 1 and 12 bits + 288
	jbsr	getbit
	jcc	4f
	moveq	#0,%d3
	moveq	#4,%d0
	jbsr	getbit
	jcc	4f
	move.w	#288,%d3
	moveq	#11,%d0
	jra	4f
5:	jbsr	getbit
	jcc	4f
	moveq	#64,%d3
	moveq	#8,%d0
4:	jbsr	getbits
	add.w	%d1,%d3

| L bytes, each from L + O bytes above it.
	lea	0(%a1,%d2.w),%a5
	adda.w	%d3,%a5
.if AU_FORM == 2
	move.l	%a1,%d0
	sub.l	%a4,%d0
	cmp.l	%d2,%d0
	jcs	damaged_stream
	cmpa.l	%a6,%a5
	jhi	damaged_stream
.endif
	subq.w	#1,%d2
1:	move.b	-(%a5),-(%a1)
	dbf	%d2,1b
	jra	step

| A literal run's codes after 1 1: bits - 1, base, and the value that goes
| on to the next code (none after the last).
run_codes:
	.byte	1, 2, 3,  1, 5, 3,  2, 8, 7,  9, 15, -1
| A match length's codes: bits - 1 (-1: none) and base, taken while 1 bits
| come; four ones end the code.
length_codes:
	.byte	-1, 2,  -1, 3,  0, 4,  1, 6
	.byte	9, 10

decoded:
.if AU_FORM == 2
	cmpa.l	%a4,%a1
	jne	damaged_stream		| the stream ended before the file did
.endif
	.include "../../loader_common/start_program.i"

| What the faults say, after the line's start and before the key is asked for.
.if AU_FORM == 2
not_packed_text:
	.asciz	" this program holds no Automation packed file."
damaged_text:
	.asciz	" the packed data is damaged and cannot be unpacked."
not_program_text:
	.asciz	" the unpacked file is not a GEMDOS program."
no_memory_text:
	.asciz	" the program does not fit into the free memory."
.else
not_packed_text:
	.asciz	" this program's DATA does not hold an Automation packed file."
damaged_text:
.if AU_FORM == 1
	.asciz	" the packed data is damaged: it cannot be unpacked."
.else
	.asciz	" the packed data is damaged: the program cannot be unpacked."
.endif
not_program_text:
	.asciz	" the unpacked file is not a GEMDOS program."
no_memory_text:
.if AU_FORM == 1
	.asciz	" there is not enough free memory to unpack the file."
.else
	.asciz	" there is not enough free memory to unpack."
.endif
.endif
press_key_text:
	.asciz	"\r\nPress any key.\r\n"
title:
	.ascii	"\r\nAutomation Packer "
.if AU_RELEASE == 251
	.asciz	"2.51:"
.else
	.asciz	"2.3:"
.endif
	.even
| The container starts right behind the loader: a loader that grew past its
| length stops the assembler here. One that came out shorter would be
| filled up to it, which the tests refuse: the title must end the text.
	.org	start + AU_LEN
container:
