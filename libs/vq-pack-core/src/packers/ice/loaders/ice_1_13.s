| The Pack-Ice 1.13 program loader (historical unless CORRECTED is set).
	.ifndef	CORRECTED
CORRECTED = 0
	.endif
V113 = 1
	.include "early.i"
