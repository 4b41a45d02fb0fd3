| The historical JEK loader with a 32-bit index (release 2.3).
long_index	= 1
	.include	"historical.i"
