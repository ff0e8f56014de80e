; main.asm: the interface device's firmware: configuration, start and the main loop.
;
; After any reset (power-on, MCLR, watchdog, stack) the firmware starts afresh: no session, no
; kept answer, so the host learns of the restart from the "no session" answers. The watchdog
; (about 0.3 s) restarts a firmware that stops making progress. It is cleared only where work
; gets done: a byte taken from the receive ring or handed to the UART, a step of a scan through
; the ring, and a pass of this loop that finds the receiver able to take the host's next byte.
; A wait clears it nowhere, so a peripheral that never becomes ready, or a receiver that has
; stopped, ends in a restart instead of a device that is up but deaf.

        include "device.inc"

        extern  uart_init, rx_flags, rx_ready, reader_init, reader_snapshot, parse
        extern  line_idle, line_stalled, link_init, can_configure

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
        movlw   PORTS_DIGITAL           ; ports A and E reset as the A/D converter's inputs
        movwf   ADCON1
        ifdef   CMCON
        movlw   COMPARATORS_OFF         ; RD0-RD3 reset as the comparators' inputs
        movwf   CMCON
        endif
        clrf    line_state
        call    can_configure           ; as the part's reset leaves it; a session reports failure
        call    link_init
        call    reader_init
        call    uart_init
main_loop:
        call    rx_ready
        btfsc   STATUS, C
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
