| A program whose 68000 code uploads a DSP56001 program (dsp.a56, as a56
| packs it) through the Falcon's host port: once by a call of an upload
| routine and once by an inline loop; and a routine that would upload through
| the card's port after its reset pulse, which nothing calls.
 .text
start:
 lea payload(%pc),%a0
 moveq #WORDS-1,%d0
 bsr upload
 lea payload(%pc),%a0
 moveq #WORDS-1,%d0
1: move.b (%a0)+,0xffffa205:w
 bsr empty
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b
 clr.w -(%sp)
 trap #1
upload:
1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b
 rts
cardup:
3: btst #1,0xc10005
 beq.s 3b
 move.b (%a0)+,0xc1000b
 move.b (%a0)+,0xc1000d
 move.b (%a0)+,0xc1000f
 dbf %d0,3b
 rts
reset:
 move.b #0,0xc00000
 move.b #0xff,0xc00000
 rts
empty:
 nop
 rts
 .data
payload:
 .incbin "dsp-p.bin"
payload_end:
 .equ WORDS, (payload_end-payload)/3
