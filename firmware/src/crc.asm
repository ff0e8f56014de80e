; crc.asm: the two checks of the wire protocol, by table (about 12 cycles a byte).
;
; crc16_byte: CRC-16/CCITT-FALSE (polynomial 0x1021, no reflection) of crc_h:crc_l continued
; over the byte in W. crc8_byte: CRC-8 (polynomial 0x07) of crc8 continued over W.
; Both keep W and leave TBLPTRU at 0; they change TBLPTRL, TBLPTRH and TABLAT.

        include "device.inc"

        global  crc_l, crc_h, crc8
        global  crc16_byte, crc8_byte

        udata_acs
crc_l   res     1
crc_h   res     1
crc8    res     1
crc_w   res     1

        code
crc16_byte:
        movwf   crc_w
        xorwf   crc_h, w                ; index = high byte of the CRC ^ the byte
        movwf   TBLPTRL
        movlw   high crc16_high_table
        movwf   TBLPTRH
        tblrd*
        movf    TABLAT, w
        xorwf   crc_l, w
        movwf   crc_h                   ; (crc << 8) ^ table[index], high byte
        incf    TBLPTRH, f              ; the low table follows the high one
        tblrd*
        movff   TABLAT, crc_l
        movf    crc_w, w
        return

crc8_byte:
        movwf   crc_w
        xorwf   crc8, w
        movwf   TBLPTRL
        movlw   high crc8_table
        movwf   TBLPTRH
        tblrd*
        movff   TABLAT, crc8
        movf    crc_w, w
        return

; The tables are made here by the assembler, 256 bytes each on a 256-byte boundary.
        variable crc_index, crc_value, crc_bit, crc_first

CRC16_OF macro index
crc_value = (index) << 8
crc_bit = 0
        while   crc_bit < 8
        if      crc_value & 0x8000
crc_value = ((crc_value << 1) ^ 0x1021) & 0xFFFF
        else
crc_value = (crc_value << 1) & 0xFFFF
        endif
crc_bit = crc_bit + 1
        endw
        endm

CRC8_OF macro index
crc_value = index
crc_bit = 0
        while   crc_bit < 8
        if      crc_value & 0x80
crc_value = ((crc_value << 1) ^ 0x07) & 0xFF
        else
crc_value = (crc_value << 1) & 0xFF
        endif
crc_bit = crc_bit + 1
        endw
        endm

CRC_TABLES code 0x1000
crc16_high_table:
crc_index = 0
        while   crc_index < 256
        CRC16_OF crc_index
crc_first = crc_value >> 8
        CRC16_OF crc_index + 1
        db      crc_first, crc_value >> 8
crc_index = crc_index + 2
        endw
crc16_low_table:
crc_index = 0
        while   crc_index < 256
        CRC16_OF crc_index
crc_first = crc_value & 0xFF
        CRC16_OF crc_index + 1
        db      crc_first, crc_value & 0xFF
crc_index = crc_index + 2
        endw
crc8_table:
crc_index = 0
        while   crc_index < 256
        CRC8_OF crc_index
crc_first = crc_value
        CRC8_OF crc_index + 1
        db      crc_first, crc_value
crc_index = crc_index + 2
        endw

        end
