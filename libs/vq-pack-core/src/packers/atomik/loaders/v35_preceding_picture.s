| The preceding Atomik 3.5 picture startup loader: a 758-byte text behind a
| header of the packer's own, the member behind it.
header = 0
picture = 1
flush = 0
	.include "v35.i"
	.ascii	"Atomik Packer 3.5 - unpacking this program, its pictures.."
banner_end:
