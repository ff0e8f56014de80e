; crc.asm: the two checks of the wire protocol, by table.
;
; crc32_byte: CRC-32C (polynomial 0x1EDC6F41, reflected: 0x82F63B78) of crc0..crc3 (crc0 the
; lowest byte) continued over the byte in W, about 30 cycles a byte. The frame's check is the
; complement of that register after its last covered byte, started from 0xFFFFFFFF.
; crc8_byte: CRC-8 (polynomial 0x07) of crc8 continued over W.
; Both keep W and leave TBLPTRU at 0; they change TBLPTRL, TBLPTRH and TABLAT.

        include "device.inc"

        global  crc0, crc1, crc2, crc3, crc8
        global  crc32_byte, crc8_byte

        udata_acs
crc0    res     1
crc1    res     1
crc2    res     1
crc3    res     1
crc8    res     1
crc_w   res     1

        code
; crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF], one table per byte of the table's values.
crc32_byte:
        movwf   crc_w
        xorwf   crc0, w
        movwf   TBLPTRL
        movlw   high crc32_table0
        movwf   TBLPTRH
        tblrd*
        movf    TABLAT, w
        xorwf   crc1, w
        movwf   crc0
        incf    TBLPTRH, f              ; each table follows the one before
        tblrd*
        movf    TABLAT, w
        xorwf   crc2, w
        movwf   crc1
        incf    TBLPTRH, f
        tblrd*
        movf    TABLAT, w
        xorwf   crc3, w
        movwf   crc2
        incf    TBLPTRH, f
        tblrd*
        movff   TABLAT, crc3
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

CRC32_OF macro index
crc_value = index
crc_bit = 0
        while   crc_bit < 8
        if      crc_value & 1
crc_value = ((crc_value >> 1) & 0x7FFFFFFF) ^ 0x82F63B78
        else
crc_value = (crc_value >> 1) & 0x7FFFFFFF
        endif
crc_bit = crc_bit + 1
        endw
        endm

; One table of byte `shift` / 8 of every value.
CRC32_TABLE macro shift
crc_index = 0
        while   crc_index < 256
        CRC32_OF crc_index
crc_first = (crc_value >> shift) & 0xFF
        CRC32_OF crc_index + 1
        db      crc_first, (crc_value >> shift) & 0xFF
crc_index = crc_index + 2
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
crc32_table0:
        CRC32_TABLE 0
crc32_table1:
        CRC32_TABLE 8
crc32_table2:
        CRC32_TABLE 16
crc32_table3:
        CRC32_TABLE 24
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
