; main.asm: the interface device's firmware: configuration, start and the main loop.
;
; After any reset (power-on, MCLR, watchdog, stack) the firmware starts afresh: no session, no
; kept answer, so the host learns of the restart from the "no session" answers. The watchdog
; (about 0.3 s) restarts a firmware that hangs; the main loop and every wait clear it.

        include "device.inc"

        extern  uart_init, rx_flags, reader_init, reader_snapshot, parse
        extern  line_idle, line_stalled, link_init

        config  OSC = HS, OSCS = OFF, PWRT = ON, BOR = ON, BORV = 42
        config  WDT = ON, WDTPS = 16, STVR = ON, LVP = OFF, DEBUG = OFF
        config  CP0 = OFF, CP1 = OFF, CP2 = OFF, CP3 = OFF, CPB = OFF, CPD = OFF
        config  WRT0 = OFF, WRT1 = OFF, WRT2 = OFF, WRT3 = OFF, WRTB = OFF, WRTC = OFF, WRTD = OFF
        config  EBTR0 = OFF, EBTR1 = OFF, EBTR2 = OFF, EBTR3 = OFF, EBTRB = OFF

IDLE_DONE equ   0                       ; line_state: idle handled since the last byte
STALL_DONE equ  1                       ; stall handled since the last byte

        udata_acs
line_state res  1
timer_l res     1
timer_h res     1

RESET_VECTOR code 0x0000
        goto    start

        code
start:
        clrf    TBLPTRU                 ; every table lies below 64 KB
        clrf    line_state
        call    link_init
        call    reader_init
        call    uart_init
main_loop:
        clrwdt
        btfss   rx_flags, RX_NEW
        bra     quiet
        bcf     rx_flags, RX_NEW        ; before the snapshot: a byte after it sets it again
        clrf    line_state
        call    reader_snapshot
        call    parse
        bra     main_loop
quiet:
        btfsc   INTCON, TMR0IF
        bra     gap_passed
        btfsc   line_state, IDLE_DONE
        bra     main_loop
        movf    TMR0L, w                ; reading the low byte latches the high one
        movwf   timer_l
        movff   TMR0H, timer_h
        movlw   low IDLE_AT
        subwf   timer_l, w
        movlw   high IDLE_AT
        subwfb  timer_h, w
        bnc     main_loop
        bsf     line_state, IDLE_DONE
        call    line_idle
        bra     main_loop
gap_passed:
        btfsc   line_state, STALL_DONE
        bra     main_loop
        bsf     line_state, STALL_DONE
        bsf     line_state, IDLE_DONE
        call    line_stalled
        bra     main_loop

        end
