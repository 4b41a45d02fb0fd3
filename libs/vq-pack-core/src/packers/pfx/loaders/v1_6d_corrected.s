| The corrected PFX 1.6d program loader: 594 bytes.
loader_len	= 594
historical	= 0
	.macro	BANNER_TEXT
	.ascii	"PFX 1.6d"
	.endm
	.include "pfx.i"
