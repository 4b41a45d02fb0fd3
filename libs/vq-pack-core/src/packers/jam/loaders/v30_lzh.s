| The JAM 3.0 program loader of the LZH method, for GNU as (m68k, 68000):
| 1142 bytes of TEXT followed in the same TEXT by one LZH member that
| holds the whole packed program file. The member is decoded 1024 bytes
| above itself, into the free memory behind the TEXT, with its tables in
| the 5376 bytes below the stack; the program is then relocated, moved
| down to this TEXT's start and run. Its option patches (NOP words): the
| heading at 34 (the store of the screen clearing) and 70 (the trap that
| prints), the flash at 772-777 (the MOVE.W of a rotating word to colour
| 0, once per symbol). The heading is its last 34 bytes.
V40 = 0
REGION = 1024
BSS_BYTES = 1
MOVER_SIZE = 65
FLASH_LONG = 1
FLASH_AT = 772
EVEN_BSS = 1
WORK = 5376

MAGIC = 0x4C5A4821
UNPACKED = 4
CHECKS_FALL = 0
CLEAR_EXTRA = 1536
IN_EXTRA = WORK + 61 + 8	| the spaces, the work area and the registers kept

	.include "checks.i"
	.text
	.include "head.i"
	jra	checks
	.include "tail.i"
	.include "lzh.i"
	R_CHECK_IN
	R_CHECK_OUT
	R_FAIL
	.org	start + 1108		| room
heading:
	.byte	27, 'j', 27, 'Y', 0x20, 0x20
	.ascii	"JAM Packer Decrunch V3.0"
	.byte	27, 'k', 0, 0
member:
