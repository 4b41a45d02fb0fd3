| The compiled lines of a STOS program: values pushed on the A6 stack for
| the run-time's calls, a branch over a line, and the window library's
| TRAP #3 dispatches (the selector in D7, the arguments in D0, D1 and A0).
line10:
 lea (0x104).l,%a0
 move.l (%a0),-(%a6)
 move.l #5,-(%a6)
 jsr (0x2000).l
line20:
 moveq #3,%d0
 moveq #0,%d7
 trap #3
 moveq #4,%d7
 moveq #2,%d0
 trap #3
 lea text(%pc),%a0
 moveq #1,%d7
 trap #3
 tst.l (%a6)+
 beq.s line30
 clr.l -(%a6)
 move.l #300,-(%a6)
 jsr (0x2000).l
line30:
 move.w #3,%d1
 moveq #6,%d7
 trap #3
 clr.w -(%sp)
 trap #1
text:
 .asciz "STOS"
 .even
