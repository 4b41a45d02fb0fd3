| The JAM 4.0 program loader of the LZH method, for GNU as (m68k, 68000):
| 1166 bytes, the TEXT of a program whose DATA is one LZH member of the
| whole packed program file, its BSS the room to decode it 256 bytes above
| the member with the tables past the output. The program is then
| relocated, moved down to this TEXT's start and run with the registers it
| was started with; at least 6656 bytes of BSS come cleared. Its option
| patches (NOP words): the heading at 38 (the store of the screen
| clearing) and 74 (the trap that prints), the flash at 794-797 (the
| MOVE.W to colour 0, once per symbol). The heading is its last 34 bytes.
V40 = 1
REGION = 256
BSS_BYTES = 0
MOVER_SIZE = 96
MIN_CLEAR = 6656
FLASH_LONG = 0
FLASH_AT = 794
EVEN_BSS = 1
WORK = 4996

MAGIC = 0x4C5A4821
UNPACKED = 4
CHECKS_FALL = 0
CLEAR_EXTRA = MIN_CLEAR + 16
IN_EXTRA = 63 + WORK		| the work area past the region's end

	.include "checks.i"
	.text
	.include "head.i"
	jra	checks
	.include "tail.i"
	.include "lzh.i"
	R_CHECK_IN
	R_CHECK_OUT
	R_FAIL
	.org	start + 1132		| room
heading:
	.byte	27, 'j', 27, 'Y', 0x20, 0x20
	.ascii	"JAM Packer Decrunch V4.0"
	.byte	27, 'k', 0, 0
member:
