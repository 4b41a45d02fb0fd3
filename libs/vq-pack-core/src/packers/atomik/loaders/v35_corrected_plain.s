| The corrected plain Atomik 3.5 startup loader: a 734-byte text behind a
| header of the packer's own, the member behind it; it clears the caches
| of a 68020 or later before the program starts.
header = 0
picture = 0
flush = 1
	.include "v35.i"
	.ascii	"Atomik Packer 3.5 - the packed program is being unpacked now.."
banner_end:
