| The plain Atomik 3.3 program loader: 568 bytes with its header; the
| packed file is a whole program.
picture = 0
text_len = 0
	.include "v33.i"
	.ascii	"Atomik 3.3 packed program - unpacking it now"
banner_end:
