| The preceding plain Atomik 3.5 startup loader: a 676-byte text behind a
| header of the packer's own, the member behind it.
header = 0
picture = 0
flush = 0
	.include "v35.i"
	.ascii	"Atomik Packer 3.5 - this packed program is being unpacked now, please wait.."
banner_end:
