| The corrected Atomik 3.5 picture startup loader: an 816-byte text behind
| a header of the packer's own, the member behind it; it clears the caches
| of a 68020 or later before the program starts.
header = 0
picture = 1
flush = 1
	.include "v35.i"
	.ascii	"Atomik Packer 3.5 - unpacking with pictures."
banner_end:
