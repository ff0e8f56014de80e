; uart.asm: the serial line, 8N1 at BAUD, no flow control.
;
; Reception is interrupt-driven (the only interrupt), so no byte is lost while the main loop
; computes, executes or sends: each byte goes into the 512-byte receive ring at FSR2, which
; nothing else uses, and restarts the gap timer (timer 0). A byte that finds the ring full is
; dropped, as a byte lost on the line would be; the checks find the frame it spoils.
; Sending polls; the watchdog is cleared once a byte has gone to the UART, never while waiting.

        include "device.inc"

        global  uart_init, tx_byte, rx_ready
        global  head_l, head_h, rx_flags

        udata_acs
head_l  res     1                       ; ring read position, written by the main loop only
head_h  res     1                       ; with interrupts off (the interrupt reads it)
rx_flags res    1
next_l  res     1
next_h  res     1

RX_VECTOR code 0x0008
        bra     rx_interrupt

        code
uart_init:
        lfsr    2, RING_START
        movlw   low RING_START
        movwf   head_l
        movlw   high RING_START
        movwf   head_h
        clrf    rx_flags
        bsf     LATC, 6                 ; TX idles high before the UART takes the pin
        bcf     TRISC, 6
        bsf     TRISC, 7
        movlw   SPBRG_VALUE
        movwf   SPBRG
        movlw   (1 << TXEN) | (1 << BRGH)
        movwf   TXSTA
        movlw   (1 << SPEN) | (1 << CREN)
        movwf   RCSTA
        movlw   high GAP_RELOAD
        movwf   TMR0H
        movlw   low GAP_RELOAD
        movwf   TMR0L
        movlw   b'10001000'             ; on, 16 bits, instruction clock, no prescaler
        movwf   T0CON
        bcf     INTCON, TMR0IF
        bsf     PIE1, RCIE
        bsf     INTCON, PEIE
        bsf     INTCON, GIE
        return

; Sends W (kept).
tx_byte:
        btfss   PIR1, TXIF
        bra     tx_byte
        movwf   TXREG
        clrwdt
        return

; C set when the next byte from the host will reach the ring: the UART on and receiving, its
; interrupt enabled, and the ring's write pointer inside the ring.
rx_ready:
        bcf     STATUS, C
        btfss   RCSTA, SPEN
        return
        btfss   RCSTA, CREN
        return
        btfss   PIE1, RCIE
        return
        btfss   INTCON, PEIE
        return
        btfss   INTCON, GIE
        return
        movf    FSR2H, w
        andlw   0xFE
        xorlw   RING_HIGH_FIRST
        bnz     rx_ready_end            ; the high byte is neither 2 nor 3
        bsf     STATUS, C
rx_ready_end:
        return

; W, STATUS and BSR come back through the fast return's shadow registers.
rx_interrupt:
        btfss   RCSTA, OERR
        bra     rx_take
        bcf     RCSTA, CREN             ; an overrun stops reception until CREN is toggled
        bsf     RCSTA, CREN
rx_take:
        btfss   PIR1, RCIF
        bra     rx_done
        movf    RCREG, w
        movwf   INDF2
        movff   FSR2L, next_l
        movff   FSR2H, next_h
        infsnz  next_l, f
        incf    next_h, f
        RING_WRAP next_h
        movf    next_l, w
        cpfseq  head_l
        bra     rx_advance
        movf    next_h, w
        cpfseq  head_h
        bra     rx_advance
        bra     rx_take                 ; ring full: the byte is dropped
rx_advance:
        movff   next_l, FSR2L
        movff   next_h, FSR2H
        bsf     rx_flags, RX_NEW
        bra     rx_take
rx_done:
        movlw   high GAP_RELOAD
        movwf   TMR0H
        movlw   low GAP_RELOAD
        movwf   TMR0L
        bcf     INTCON, TMR0IF
        retfie  FAST

        end
