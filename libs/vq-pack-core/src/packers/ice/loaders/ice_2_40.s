| The Pack-Ice 2.40 program loader (historical unless CORRECTED is set).
	.ifndef	CORRECTED
CORRECTED = 0
	.endif
VERSION = 240
	.include "v2x.i"
