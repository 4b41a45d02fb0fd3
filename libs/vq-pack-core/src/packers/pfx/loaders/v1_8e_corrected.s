| The corrected PFX 1.8e program loader: 616 bytes.
loader_len	= 616
historical	= 0
	.macro	BANNER_TEXT
	.ascii	"PFX 1.8e"
	.endm
	.include "pfx.i"
