| The NRV2E program loader, for GNU as (m68k, 68000): 378 bytes of code,
| the footprint at file offset 402 once the header is in front (nrv.i).
VARIANT = 2
MAGIC = 0x4E525645		| "NRVE"
FOOTPRINT_AT = 374
	.include "nrv.i"
