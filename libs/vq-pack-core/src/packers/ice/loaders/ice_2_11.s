| The early Pack-Ice (2.11 to 2.13) program loader (historical unless
| CORRECTED is set).
	.ifndef	CORRECTED
CORRECTED = 0
	.endif
V113 = 0
	.include "early.i"
