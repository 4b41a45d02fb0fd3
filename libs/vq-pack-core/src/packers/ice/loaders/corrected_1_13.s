| The corrected Pack-Ice 1.13 program loader: the historical source with its fixes.
CORRECTED = 1
	.include "ice_1_13.s"
