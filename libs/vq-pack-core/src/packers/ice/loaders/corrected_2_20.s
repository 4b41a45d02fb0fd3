| The corrected Pack-Ice 2.20 program loader: the historical source with its fixes.
CORRECTED = 1
	.include "ice_2_20.s"
