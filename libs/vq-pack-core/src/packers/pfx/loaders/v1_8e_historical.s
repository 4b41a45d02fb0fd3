| The historical PFX 1.8e program loader: 584 bytes.
loader_len	= 584
historical	= 1
	.macro	BANNER_TEXT
	.ascii	"PFX 1.8e"
	.endm
	.include "pfx.i"
