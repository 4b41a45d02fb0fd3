| The plain Atomik 3.5 program loader of the historical layout: 656 bytes
| with its header (absolute, no relocation table); the member follows at 656.
header = 1
picture = 0
flush = 0
	.include "v35.i"
	.ascii	"Atomik 3.5 - unpacking it..."
banner_end:
