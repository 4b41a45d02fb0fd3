| The corrected PFX 1.1 program loader: 452 bytes.
loader_len	= 452
historical	= 0
	.macro	BANNER_TEXT
	.ascii	"PFX 1.1"
	.endm
	.include "pfx.i"
