| The historical JEK loader with a 16-bit index (the releases before 2.3).
long_index	= 0
	.include	"historical.i"
