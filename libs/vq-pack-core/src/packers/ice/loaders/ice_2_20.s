| The Pack-Ice 2.20 program loader (historical unless CORRECTED is set).
	.ifndef	CORRECTED
CORRECTED = 0
	.endif
VERSION = 220
	.include "v2x.i"
