| The Atomik 3.3 picture program loader: 638 bytes with its header; the
| packed file is a program with picture bodies and their trailer.
picture = 1
text_len = 0x2EC
	.include "v33.i"
	.ascii	"Atomik 3.3 (picture)"
banner_end:
