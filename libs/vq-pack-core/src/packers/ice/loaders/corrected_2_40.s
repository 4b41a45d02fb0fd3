| The corrected Pack-Ice 2.40 program loader: the historical source with its fixes.
CORRECTED = 1
	.include "ice_2_40.s"
