| The Pack-Ice 2.31 program loader (historical unless CORRECTED is set).
	.ifndef	CORRECTED
CORRECTED = 0
	.endif
VERSION = 231
	.include "v2x.i"
