| The text of a DRI object: a routine that calls an external one, reads a
| long through a table of its own and returns.
 .text
 .globl entry
entry:
 move.l 4(%sp),%d0
 lea table,%a0
 move.l (%a0,%d0.w),%a1
 jsr (%a1)
 jsr external
 moveq #0,%d0
 rts
local:
 add.l %d1,%d0
 rts
 .data
table:
 .long entry
 .long local
