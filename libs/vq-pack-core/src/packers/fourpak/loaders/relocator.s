| The first part of a 4-Packer program in the relocating layout, for GNU as
| (m68k, 68000): 38 bytes at the start of TEXT. TOS relocates its three
| address fields (offsets 2, 8 and 34) through the program's own
| relocation table. It moves the packed stream and the unpacker, the
| block that ends at the end of TEXT, up to end at the address of the
| field at 8, long words from the top down, then a last word when the
| block's length leaves one, and jumps to the moved unpacker, leaving in
| a1 the moved stream's start. The packer fills in every field:
|    2  the end of TEXT                 8  the end of the moved block
|   14  outer count of the long loop   18  its inner count
|   30  the last word's move, when one is left
|   34  the moved unpacker
| The stack is not touched: the unpacker finds the basepage at 4(sp).

	.text
relocator:
	movea.l	#0x7FFFFFFE,%a0		| end of TEXT
	movea.l	#0x7FFFFFFE,%a1		| where the block ends once moved
	move.w	#0,%d0			| outer count
	move.w	#0,%d1			| inner count
1:	move.l	-(%a0),-(%a1)
	dbra	%d1,1b
	dbra	%d0,1b
	nop				| move.w -(%a0),-(%a1) when a word is left
	jmp	0x7FFFFFFE		| the moved unpacker
