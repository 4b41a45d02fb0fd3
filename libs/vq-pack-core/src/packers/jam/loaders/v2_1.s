| The JAM 2.1 program loader, for GNU as (m68k, 68000): 708 bytes of TEXT
| followed in the same TEXT by one V2 member that holds the whole packed
| program file. The member is decoded 1024 bytes above itself, into the
| free memory behind the TEXT; the program is then relocated, moved down
| to this TEXT's start and run. Its option patches (NOP words): the
| heading at 34 (the store of the screen clearing) and 70 (the trap that
| prints), the flash at 452-457 (the MOVE.W of the read address to colour
| 0, once per literal). The heading is its last 34 bytes.
V40 = 0
REGION = 1024
BSS_BYTES = 0
MOVER_SIZE = 65
FLASH_LIT = 1
FLASH_PASS = 0
FLASH_LONG = 1
OFS2S = 0
OFS2L = 64
OFS8 = 32
OFS5 = 0
OFS12 = 288

MAGIC = 0x4C534421
UNPACKED = 4
CHECKS_FALL = 0
EVEN_BSS = 1
CLEAR_EXTRA = 2056

	.include "checks.i"
	.include "bits.i"
	.text
	.include "head.i"
	jra	checks
	.include "tail.i"
	R_GETBIT
	R_GETBITS
	R_COUNT
	R_LENGTH
	.org	start + 398		| room
	.include "v2.i"
	R_CHECK_IN
	R_CHECK_OUT
	R_FAIL
	R_OFFSET
	.org	start + 674		| room
heading:
	.byte	27, 'j', 27, 'Y', 0x20, 0x20
	.ascii	"JAM Packer Decrunch V2.1"
	.byte	27, 'k', 0, 0
member:
