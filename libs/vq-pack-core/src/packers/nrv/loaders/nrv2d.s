| The NRV2D program loader, for GNU as (m68k, 68000): 368 bytes of code,
| the footprint at file offset 392 once the header is in front (nrv.i).
VARIANT = 1
MAGIC = 0x4E525644		| "NRVD"
FOOTPRINT_AT = 364
	.include "nrv.i"
