| The JAM 4.0 program loader of the ICE method, for GNU as (m68k, 68000):
| 684 bytes, the TEXT of a program whose DATA is one ICE member of the
| whole packed program file, its BSS the room to decode it 256 bytes above
| the member. The program is then relocated, moved down to this TEXT's
| start and run with the registers it was started with. Its option patches
| (NOP words): the heading at 38 (the store of the screen clearing) and 74
| (the trap that prints), the flash at 414-417 (the MOVE.W to colour 0). The
| heading is its last 34 bytes.
V40 = 1
REGION = 256
BSS_BYTES = 0
MOVER_SIZE = 96
FLASH_LIT = 0
FLASH_PASS = 1
FLASH_LONG = 0
OFS2S = -1
OFS2L = 63
OFS8 = 31
OFS5 = -1
OFS12 = 287

MAGIC = 0x49636521
UNPACKED = 8
CHECKS_FALL = 0
EVEN_BSS = 1
CLEAR_EXTRA = 1040

	.include "checks.i"
	.include "bits.i"
	.text
	.include "head.i"
	jra	checks
	.include "tail.i"
	R_GETBIT
	R_GETBITS
	R_COUNT
	R_FAIL
	R_CHECK_IN
	.org	start + 386		| room
	.include "ice.i"
	R_LENGTH
	R_OFFSET
	R_CHECK_OUT
	.org	start + 650		| room
heading:
	.byte	27, 'j', 27, 'Y', 0x20, 0x20
	.ascii	"JAM Packer Decrunch V4.0"
	.byte	27, 'k', 0, 0
member:
