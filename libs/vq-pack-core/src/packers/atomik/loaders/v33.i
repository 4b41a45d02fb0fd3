| The Atomik 3.3 program loader, for GNU as (m68k, 68000), shared by the
| plain and the picture image. The including source sets `picture` and
| `text_len` (the TEXT length its header carries) and ends with the text
| the loader prints behind the cursor move, then the label `banner_end`:
| the image ends there, and its text is as long as the image's fixed length
| leaves room for. The image carries its own 28-byte GEMDOS header; the
| packer writes the TEXT length. Behind the image lie U and P, the P stream
| bytes, a zero pad byte when P is odd, and the empty relocation table.
|
| The stream is read from its last byte towards its first and the file is
| written from its last byte towards its first, so that its 28-byte header
| ends where this TEXT starts. Bits come from a bit byte with a 1 behind
| them; a new byte is taken only when that 1 is all that is left. Codes:
|   literal run count: 0; k ones and a 0 (k = 1..11); 12 ones and v (8
|     bits) for 11 + v; 12 ones, 8 zeros and 19 bits for 11 + those; a
|     count whose low word is 0 or above 32,768 copies nothing
|   then, unless the stream is used up, a token:
|   0, s (3 bits): s < 5 a 2-byte match, short offset class s; s = 5, 6 one
|     byte from 1-4 or 5-8 bytes above; s = 7 one of four constant bytes
|   1, the rest of the length code, the long offset class and its bits
| A class of n bits starts at 2^n - 32, or 2^n - 160 for the long classes
| from 2 on. A match may read up to 16,223 bytes above the file's end:
| those bytes are cleared first. The decoder and the stream run from a copy
| moved up under the stack before the output can reach them; the 28 bytes
| of command line under the decoded header go on the stack and come back.
| A picture program's file is followed by its trailer: the offsets of the
| picture bodies, stored one 4-bit value per pixel, and their count word;
| the bodies go back to four bitplanes before the program starts.

lookahead	= 16384

	.text
image:
	.word	0x601A
	.long	text_len,0,0,0,0,0
	.word	0
| Every Atomik 3.3 program begins by asking XBIOS for the screen; the
| answer is not needed here.
start:
	move.w	#2,-(%sp)
	trap	#14			| Physbase
	movea.l	6(%sp),%a3		| basepage
| The text ends at the image's end: the high byte of U behind it, zero for
| any file that fits in memory, ends the string.
	pea	banner(%pc)
	move.w	#9,-(%sp)
	trap	#1			| Cconws
	addq.l	#8,%sp
	movem.l	228(%a3),%d0/%d5/%d7/%a0-%a1/%a4/%a6
	movem.l	%d0/%d5/%d7/%a0-%a1/%a4/%a6,-(%sp)	| the command line's last 28 bytes
| The routine and the stream, up to the end of TEXT, go under the stack.
	movea.l	8(%a3),%a2
	adda.l	12(%a3),%a2
	lea	routine(%pc),%a0
	lea	-16(%sp),%a6
1:	move.w	-(%a2),-(%a6)
	cmpa.l	%a0,%a2
	jhi	1b
	jmp	(%a6)

	.even
routine:
| The stream must lie in the moved block, and the file and the cleared
| bytes above it below it; a6 is the moved routine. (The stack lies at the
| top of the TPA, far above TEXT: the block always moves up.)
	lea	banner_end(%pc),%a0
	move.l	(%a0)+,%d5		| U
	move.l	(%a0)+,%d6		| P
	movea.l	%a0,%a5			| the stream
	adda.l	%d6,%a0			| and its end
	cmpa.l	%sp,%a0
	jhi	bad_format
	lea	228(%a3),%a4		| the file
	lea	-lookahead(%a6),%a2
	move.l	%a2,%d0
	sub.l	%a4,%d0
	jcs	out_of_memory
	cmp.l	%d5,%d0
	jcs	out_of_memory
	lea	0(%a4,%d5.l),%a1	| and its end
	movea.l	%a1,%a2
	move.w	#lookahead-1,%d0
1:	clr.b	(%a2)+
	dbf	%d0,1b
	lea	getbits(%pc),%a6
	move.b	-(%a0),%d7
	jra	token

| The stream is decoded straight into place, from the moved copy.
staged = 0
checked = 0
	.include "v33_decode.i"

bad_format:
stream_fault:
	moveq	#-66,%d0		| EPLFMT
	jra	1f
out_of_memory:
memory_fault:
	moveq	#-39,%d0		| ENSMEM
1:	move.w	%d0,-(%sp)
	move.w	#0x4c,-(%sp)
	trap	#1			| Pterm

decoded:
	.if	picture
	.include "v33_restore.i"
	.endif

| The program's header, the basepage, its relocation and its BSS; the BSS
| must end below `routine`.
	.include "../../loader_common/start_program.i"

| What the loader prints: the cursor to row 0, column 5, then its text.
banner:
	.byte	27,'Y',32+0,32+5
