; reach.asm: which addresses of the data memory the host may read and write.
;
; The data memory is 0x000-0xFFF. The host may reach 0x400-0xF7F (its RAM at 0x400-0x5FF,
; unimplemented addresses that read 0, the CAN module at 0xF00-0xF7F) and, above that, only the
; port registers of ports A, B, D and E (PORTx, LATx, TRISx). The firmware's RAM (0x000-0x3FF)
; and every other special function register (port C with the UART pins, the UART, timers,
; interrupts, FSRs, the program counter, the stack) are the firmware's own: a request touching
; one of them is refused whole. An empty request is taken anywhere in the data memory.
;
; host_reach: C set when [address, address + count) of req_field is the host's.

        include "device.inc"

        global  host_reach
        extern  req_field

        udata_acs
last_l  res     1
last_h  res     1
index   res     1
last_index res  1

        code
host_reach:
        movlw   0x10
        cpfslt  req_field + 1
        bra     refuse                  ; beyond the data memory
        movf    req_field + 2, w
        bz      allow
        addwf   req_field, w
        movwf   last_l
        movlw   0
        addwfc  req_field + 1, w
        movwf   last_h
        decf    last_l, f               ; the last byte's address
        btfss   STATUS, C
        decf    last_h, f
        movlw   0x10
        cpfslt  last_h
        bra     refuse
        movlw   high HOST_RAM_START
        cpfslt  req_field + 1
        bra     not_private
        bra     refuse
not_private:
        movlw   low SFR_START
        subwf   last_l, w
        movlw   high SFR_START
        subwfb  last_h, w
        bnc     allow                   ; wholly below the special function registers
        movlw   low SFR_START
        subwf   req_field, w
        movwf   index
        movlw   high SFR_START
        subwfb  req_field + 1, w
        btfss   STATUS, C
        clrf    index                   ; starts below them: check from their first on
        movlw   low SFR_START
        subwf   last_l, w
        movwf   last_index
        movlw   high sfr_reach_table
        movwf   TBLPTRH
        movlw   low sfr_reach_table
        addwf   index, w
        movwf   TBLPTRL
check_next:
        tblrd*+
        movf    TABLAT, f
        bz      refuse
        movf    index, w
        xorwf   last_index, w
        bz      allow
        incf    index, f
        bra     check_next
allow:
        bsf     STATUS, C
        return
refuse:
        bcf     STATUS, C
        return

; One byte for each of 0xF80-0xFFF: 1 where the host may reach it.
        variable reach_index, reach_first, reach_value

REACH_OF macro offset
        if      (offset) == 0x00 || (offset) == 0x01 || (offset) == 0x03 || (offset) == 0x04
reach_value = 1                         ; PORTA, PORTB, PORTD, PORTE
        else
        if      (offset) == 0x09 || (offset) == 0x0A || (offset) == 0x0C || (offset) == 0x0D
reach_value = 1                         ; LATA, LATB, LATD, LATE
        else
        if      (offset) == 0x12 || (offset) == 0x13 || (offset) == 0x15 || (offset) == 0x16
reach_value = 1                         ; TRISA, TRISB, TRISD, TRISE
        else
reach_value = 0
        endif
        endif
        endif
        endm

REACH_TABLE code 0x1500
sfr_reach_table:
reach_index = 0
        while   reach_index < 128
        REACH_OF reach_index
reach_first = reach_value
        REACH_OF reach_index + 1
        db      reach_first, reach_value
reach_index = reach_index + 2
        endw

        end
