; app.asm: the test application for the reference boot loader: linked at APP_START with its
; vectors where the loader's jump, it sends one frame on APP_ID (1 byte, 0xA5) and waits. It
; uses the CAN module as the loader leaves it: in normal mode, with the loader's bit timing.
; It carries no configuration words: those are the loader's.

        include "loader.inc"

        org     APP_START
        bra     app_main
        org     APP_HIGH_VECTOR
        retfie
        org     APP_LOW_VECTOR
        retfie

app_main:
        movlb   0x0F
        lfsr    2, TXB0SIDH
        ID_SIDH APP_ID
        movwf   POSTINC2
        ID_SIDL APP_ID
        movwf   POSTINC2
        ID_EIDH APP_ID
        movwf   POSTINC2
        ID_EIDL APP_ID
        movwf   POSTINC2
        movlw   1
        movwf   POSTINC2
        movlw   0xA5
        movwf   POSTINC2
        bsf     TXB0CON, TXREQ, BANKED
        bra     $

        end
