| The Pack-Ice 2.34 program loader (historical unless CORRECTED is set).
	.ifndef	CORRECTED
CORRECTED = 0
	.endif
VERSION = 234
	.include "v2x.i"
