| The corrected PFX 1.2 program loader: 446 bytes.
loader_len	= 446
historical	= 0
	.macro	BANNER_TEXT
	.ascii	"PFX 1.2"
	.endm
	.include "pfx.i"
