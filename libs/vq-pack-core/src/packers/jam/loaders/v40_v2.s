| The JAM 4.0 program loader of the V2 method, for GNU as (m68k, 68000):
| 730 bytes, the TEXT of a program whose DATA is one V2 member of the
| whole packed program file, its BSS the room to decode it 256 bytes above
| the member. The program is then relocated, moved down to this TEXT's
| start and run with the registers it was started with. Its option patches
| (NOP words): the heading at 38 (the store of the screen clearing) and 74
| (the trap that prints), the flash at 398-401 (the MOVE.W to colour 0). The
| heading is its last 34 bytes.
V40 = 1
REGION = 256
BSS_BYTES = 0
MOVER_SIZE = 96
FLASH_LIT = 0
FLASH_PASS = 1
FLASH_LONG = 0
OFS2S = 0
OFS2L = 64
OFS8 = 32
OFS5 = 0
OFS12 = 288

MAGIC = 0x4C534421
UNPACKED = 4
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
	.org	start + 358		| room
	.include "v2.i"
	R_COUNT
	R_LENGTH
	R_CHECK_IN
	R_CHECK_OUT
	R_FAIL
	R_OFFSET
	.org	start + 696		| room
heading:
	.byte	27, 'j', 27, 'Y', 0x20, 0x20
	.ascii	"JAM Packer Decrunch V4.0"
	.byte	27, 'k', 0, 0
member:
