| A compiled GFA-BASIC program's text: the run-only banner, the start-up
| loop that clears the string descriptors, run-time calls through A4 with
| their arguments, variables through A5 and the mouse's slot. `pea score`
| is the one relocated long.
 bra.s start
 .byte 27
 .ascii "HGFA BASIC RUN ONLY"
 .byte 13,10
start:
 lea -120(%a5),%a0
 moveq #19,%d0
clear:
 move.l %a4,(%a0)+
 clr.w (%a0)+
 dbf %d0,clear
 jsr -25776(%a4)
 move.w 80(%a4),%d0
 jsr -20546(%a4)
 move.l %d0,-16(%a5)
 pea score
 moveq #5,%d0
 jsr -23566(%a4)
 move.l -40(%a5),%d0
 move.w -36(%a5),%d1
 lea -8(%a5),%a0
 move.l (%a0)+,%d0
 move.w (%a0)+,%d1
 move.w -2(%a5),%d2
 moveq #10,%d0
 moveq #20,%d1
 move.w #100,%d2
 move.w #200,%d3
 jsr -25728(%a4)
 lea -24(%a5),%a0
 move.l #0x40000000,(%a0)+
 clr.w (%a0)+
 move.w #0x0401,(%a0)+
 jsr -24290(%a4)
 jsr -20346(%a4)
 lea -48(%a5),%a0
 move.l %d0,(%a0)+
 move.w %d1,(%a0)+
 move.w %d2,(%a0)+
 tst.w -2(%a5)
 beq.s done
 bsr.s helper
 jsr -25728(%a4)
done:
 clr.w -(%sp)
 trap #1
helper:
 move.l -40(%a5),%d0
 rts
score:
 .asciz "Score"
 .even
