; can.asm: the CAN module brought to configuration mode, where every session starts.
;
; can_configure requests configuration mode with ABAT set (CANCON 0x90: every transmission still
; pending is aborted, so that no frame of the last session goes out in this one) and waits for
; CANSTAT's OPMODE to show it: the module enters it once the frame on the bus has ended. Then
; ABAT is cleared again (CANCON 0x80, WIN 0), whether the module got there or not. The wait is
; bounded, about 40 ms: beyond a whole frame at the lowest bit rate the timing registers
; make (about 6 kbit/s, 160 bits in 26 ms), and below the watchdog's shortest period (16 x 7 ms),
; since a wait clears it nowhere. C set when the module is in configuration mode. The registers
; are reached banked (BSR 15), right on the part and in gpsim, whose access bank ends at 0xF80.

        include "device.inc"

        global  can_configure

; Rounds of 256 polls of 7 cycles: 112 make 200,704 cycles, 40 ms.
WAIT_ROUNDS     equ     112

        udata_acs
wait_l  res     1
wait_h  res     1

        code
can_configure:
        movlb   high CANCON
        movlw   CAN_CONFIGURATION | CAN_ABORT_ALL
        movwf   CANCON, BANKED
        clrf    wait_l
        movlw   WAIT_ROUNDS
        movwf   wait_h
can_wait:
        movf    CANSTAT, w, BANKED
        andlw   CAN_MODE_MASK
        xorlw   CAN_CONFIGURATION
        bz      can_configured
        decfsz  wait_l, f
        bra     can_wait
        decfsz  wait_h, f
        bra     can_wait
        rcall   can_aborted
        bcf     STATUS, C
        return
can_configured:
        rcall   can_aborted
        bsf     STATUS, C
        return

can_aborted:
        movlw   CAN_CONFIGURATION
        movwf   CANCON, BANKED
        return

        end
