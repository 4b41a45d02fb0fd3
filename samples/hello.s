| hello.prg: prints a greeting, waits for a key and ends.
        .text
start:
        move.l  4(%sp),%a0              | basepage
        pea     message
        move.w  #9,-(%sp)               | Cconws
        trap    #1
        addq.l  #6,%sp
        move.w  #1,-(%sp)               | Cconin
        trap    #1
        addq.l  #2,%sp
        clr.w   -(%sp)                  | Pterm0
        trap    #1

        .data
message:
        .ascii  "Hello from zu-viz!\r\n"
        .byte   0
        .even
