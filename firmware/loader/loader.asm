; loader.asm: the reference boot loader for a PIC18F458 or PIC18F258 target (docs/target.md).
;
; It lives below APP_START, the boot block, which the configuration words write-protect (WRTB),
; with the configuration words themselves (WRTC). Its interrupt vectors jump to the
; application's at APP_HIGH_VECTOR and APP_LOW_VECTOR; the loader itself runs with interrupts
; off. At reset it stays when the application is not marked valid (the last byte of data
; EEPROM) or when a start command comes within the listening window (WINDOW_SHIFT), else it
; starts the application.
;
; Frames: the receive buffers are copied to a ring of 16 frames in RAM and freed at once, RXB0
; before RXB1 (a frame reaches RXB1 only while RXB0 is full, so RXB0's is the older), in the
; main loop and before every flash operation, which stalls the CPU for about 2 ms and would let
; a third frame be lost. Control frames (with the control code in byte 4) start a download (forget
; the sum and count, mark the application invalid), set the address, or end it; data bytes
; are summed and counted, and written where the application lives: a row is erased the first
; time it is touched, 8-byte blocks are written as they fill or when the address leaves them.
; Bytes below APP_START, beyond the flash, for configuration words or EEPROM are counted but
; never written, and refuse the download. A frame lost in a receive buffer (COMSTAT's overflow
; bits, which the start command clears) refuses it too. The end command writes what is pending;
; a good checksum with no frame lost and no byte refused marks the application valid. With
; VERDICT_ID set the verdict follows: 0 taken, 1 checksum bad, 2 bytes refused, 3 frames lost;
; the sum and count. The loader then waits for the next download; the new application starts
; at the next reset, after the window.
;
; Right on the part as on gpsim: nothing polls WR after a program-memory write (the CPU stalls
; until it is done; gpsim leaves WR set), and nothing reads erased flash: a block is written
; with 0xFF where no byte came, which leaves the part's erased or written bits as they are.

        include "loader.inc"
        include "config_record.inc"

; The configuration bytes 0x300000-0x30000D as one record of 7 words, as the interface firmware
; writes them (its config.asm says why): gpsim and a programmer then read the same words.
; HS oscillator; power-up timer, brown-out reset at 4.2 V; no watchdog; reset on stack overflow,
; no low-voltage programming, no debugger; no code or table-read protection; the boot block and
; the configuration words write-protected.
CONFIG1H_BITS   equ     _HS_OSC_1H & _OSCS_OFF_1H & 0x27
CONFIG2L_BITS   equ     _PWRT_ON_2L & _BOR_ON_2L & _BORV_42_2L & 0x0F
CONFIG2H_BITS   equ     _WDT_OFF_2H & 0x0F
CONFIG4L_BITS   equ     _STVR_ON_4L & _LVP_OFF_4L & _DEBUG_OFF_4L & 0x85
CONFIG5L_BITS   equ     _CP0_OFF_5L & _CP1_OFF_5L & _CP2_OFF_5L & _CP3_OFF_5L & 0x0F
CONFIG5H_BITS   equ     _CPB_OFF_5H & _CPD_OFF_5H & 0xC0
CONFIG6L_BITS   equ     _WRT0_OFF_6L & _WRT1_OFF_6L & _WRT2_OFF_6L & _WRT3_OFF_6L & 0x0F
CONFIG6H_BITS   equ     _WRTC_ON_6H & _WRTB_ON_6H & _WRTD_OFF_6H & 0xE0
CONFIG7L_BITS   equ     _EBTR0_OFF_7L & _EBTR1_OFF_7L & _EBTR2_OFF_7L & _EBTR3_OFF_7L & 0x0F
CONFIG7H_BITS   equ     _EBTRB_OFF_7H & 0x40

        org     0x300000
        config_record CONFIG1H_BITS, CONFIG2L_BITS, CONFIG2H_BITS, CONFIG4L_BITS, CONFIG5L_BITS, CONFIG5H_BITS, CONFIG6L_BITS, CONFIG6H_BITS, CONFIG7L_BITS, CONFIG7H_BITS

; Timer 0 counts instruction cycles through a prescaler of 2^(WINDOW_SHIFT + 1) from 0 at reset;
; the window ends when it overflows: 65536 x 2^(WINDOW_SHIFT + 1) x 200 ns, 839 ms with the
; default 5 (1:64); 4 is 419 ms, 6 is 1678 ms, 7 is 3355 ms.
        ifndef  WINDOW_SHIFT
WINDOW_SHIFT    equ     5
        endif

; The one byte of the identifier register form in which the data identifier differs from the
; control identifier tells the two apart (the filters let in no other).
        if      (((DATA_ID) ^ (CONTROL_ID)) & 0xFF) != 0
ID_BYTE         equ     3
ID_DATA_VALUE   equ     (DATA_ID) & 0xFF
        else
        if      ((((DATA_ID) ^ (CONTROL_ID)) >> 8) & 0xFF) != 0
ID_BYTE         equ     2
ID_DATA_VALUE   equ     ((DATA_ID) >> 8) & 0xFF
        else
        if      ((((DATA_ID) ^ (CONTROL_ID)) >> 21) & 0xFF) != 0
ID_BYTE         equ     0
ID_DATA_VALUE   equ     ((DATA_ID) >> 21) & 0xFF
        else
ID_BYTE         equ     1
ID_DATA_VALUE   equ     (((DATA_ID) >> 13) & 0xE0) | 0x08 | (((DATA_ID) >> 16) & 0x03)
        endif
        endif
        endif

; A ring slot holds a receive buffer's 16 registers from SIDH on (D7 is the 13th); the ring fills
; 0x400-0x4FF. FSR0 is the slot to fill next, PRODL the low byte of the one to take next.
SLOT_BYTES      equ     16                      ; SIDH to D7 and the three registers after
SLOT_DATA       equ     5                       ; the offset of the data, after the DLC
RING            equ     0x400
tail            equ     PRODL
ROW_MAP         equ     0x200                   ; a byte per row, set once erased (0x200-0x3FF)
LOST_BITS       equ     (1 << RXB0OVFL) | (1 << RXB1OVFL)

; state: 0 idle, or these bits
STARTED         equ     0
ADDRESSED       equ     1
; flags
PENDING         equ     0                       ; the holding registers hold a block
REFUSED         equ     1
WINDOW          equ     2                       ; the application may still start

        cblock  0x00
state
flags
tmp
count
byte
vcode                                           ; the verdict frame's six bytes, in order
sum_l
sum_h
cnt_l
cnt_m
cnt_h
        endc

        org     0x0000
        bra     start
; (Routines that fit between the vectors.)
command_start:
        rcall   clear_ram                       ; state, flags (the window too: the
        bsf     state, STARTED                  ; application waits), sums, rows, losses;
        bra     ee_write                        ; W 0: the application is no longer valid
        org     0x0008
        bra     APP_HIGH_VECTOR
; Zeroes the download's RAM, 0x000-0x3FF (the variables and the row map; not the ring), and
; the receive buffers' overflow bits, so that a frame lost before this download is not held
; against it. BSR is the CAN registers' bank.
clear_ram:
        clrf    COMSTAT, BANKED
        lfsr    2, 0x000
        clrf    POSTINC2
        btfss   FSR2H, 2
        bra     $ - 4
        retlw   0
        org     0x0018
        bra     APP_LOW_VECTOR

; The validity mark = W, and its wait, in which frames keep being taken in.
ee_write:
        movwf   EEDATA
        movlw   1 << WREN
        rcall   unlock
ee_wait:
        rcall   rx_service
        btfsc   EECON1, WR
        bra     ee_wait
        retlw   0

; EECON1 = W, the receive buffers into RAM, and the write sequence; WREN off again.
unlock:
        movwf   EECON1
        rcall   rx_service
        movlw   0x55
        movwf   EECON2
        movlw   0xAA
        movwf   EECON2
        bsf     EECON1, WR
        nop
        clrf    EECON1
        return

; Copies each full receive buffer into the ring and frees it, RXB0 first. A full ring leaves
; the frame in its buffer.
rx_service:
        lfsr    2, RXB0CON
        rcall   rx_copy
        lfsr    2, RXB1CON
rx_copy:
        btfss   INDF2, RXFUL
        return
        movf    FSR0L, w
        addlw   SLOT_BYTES
        xorwf   tail, w
        bz      rx_done
        movlw   SLOT_BYTES
        movff   PREINC2, POSTINC0
        decfsz  WREG, f
        bra     $ - 6
        movlw   high RING                       ; the last slot's copy ran past the page
        movwf   FSR0H
        movlw   -SLOT_BYTES
        bcf     PLUSW2, RXFUL
rx_done:
        return

; The frame whose DLC FSR1 points at; the identifier before it, the data after.
take_frame:
        movff   POSTINC1, count                 ; length, remote flag 0x40
        movlw   ID_BYTE - SLOT_DATA
        movf    PLUSW1, w
        xorlw   ID_DATA_VALUE
        bz      take_data
        ; Control: our code, or someone else's. Ours write what is pending first.
        movlw   4
        movf    PLUSW1, w
        xorlw   BOOT_CODE
        bnz     frame_done
        rcall   flush
        movlw   5
        movf    PLUSW1, w
        xorlw   2
        bz      command_start
        movf    state, f                        ; the others only within a download
        bz      frame_done
        xorlw   2
        bz      command_region
        xorlw   3
        bz      command_end
frame_done:
        return

command_region:
        movff   POSTINC1, TBLPTRL               ; TBLPTR is the address from now on
        movff   POSTINC1, TBLPTRH
        movff   POSTINC1, TBLPTRU
        bsf     state, ADDRESSED
        return

; A frame lost in a receive buffer since the start command refuses the download whatever the
; sum says (a lost region command leaves the data at the wrong address with a good sum); then
; a bad sum, then refused bytes.
command_end:
        clrf    state
        movf    COMSTAT, w, BANKED
        andlw   LOST_BITS
        movlw   3                               ; frames lost
        bnz     verdict
        movlw   6                               ; the sum plus the field is 0 when good
        movf    PLUSW1, w
        addwf   sum_l, w
        movwf   tmp
        movlw   7
        movf    PLUSW1, w
        addwfc  sum_h, w
        iorwf   tmp, w
        movlw   1
        bnz     verdict
        movlw   2
        btfsc   flags, REFUSED
        bra     verdict
        movlw   VALID_MARK
        rcall   ee_write                        ; W 0: taken
verdict:
        movwf   vcode
#ifdef VERDICT_ID
        lfsr    2, TXB0SIDH
        ID_SIDH VERDICT_ID
        movwf   POSTINC2
        ID_SIDL VERDICT_ID
        movwf   POSTINC2
        ID_EIDH VERDICT_ID
        movwf   POSTINC2
        ID_EIDL VERDICT_ID
        movwf   POSTINC2
        lfsr    1, vcode
        movlw   6
        movwf   POSTINC2
        movff   POSTINC1, POSTINC2
        decfsz  WREG, f
        bra     $ - 6
        bsf     TXB0CON, TXREQ, BANKED
#endif
        return

take_data:
        btfss   state, ADDRESSED
        return
data_byte:
        movf    count, w
        andlw   0x0F
        bz      frame_done
        movf    POSTINC1, w
        movwf   byte
        addwf   sum_l, f
        movlw   0
        addwfc  sum_h, f
        incf    cnt_l, f
        addwfc  cnt_m, f
        addwfc  cnt_h, f
        rcall   place_byte
        decf    count, f
        bra     data_byte

refuse:
        bsf     flags, REFUSED
        tblrd*+
        return

; The byte at TBLPTR into the pending block, or refused; TBLPTR moves on. The block is gathered
; in the part's own write holding registers, which no other operation touches until it is
; written; those of a new block are first set to 0xFF, which leaves the erased or already
; written bits under the bytes that do not come as they are.
place_byte:
        movf    TBLPTRU, f                      ; configuration words, EEPROM, beyond
        bnz     refuse
        movlw   high APP_START                  ; below APP_START (the loader), or from
        subwf   TBLPTRH, w                      ; FLASH_END on
        sublw   high (FLASH_END - APP_START) - 1
        bnc     refuse
        btfsc   flags, PENDING                  ; the address moves only within the pending
        bra     store                           ; block, which is written when it leaves it
        rcall   erase_row
        bsf     flags, PENDING
        setf    TABLAT
        movlw   BLOCK_BYTES
        tblwt*+
        decfsz  WREG, f
        bra     $ - 4
        movlw   BLOCK_BYTES                     ; TBLPTR back on the byte
        subwf   TBLPTRL, f
        movlw   0
        subwfb  TBLPTRH, f
store:
        movff   byte, TABLAT
        tblwt*+
        movf    TBLPTRL, w
        andlw   BLOCK_BYTES - 1
        bnz     frame_done                      ; the block is not full yet
; Writes the pending block, if any; TBLPTR is just past its last byte. The CPU stalls until
; the write is done; WR is not looked at (gpsim leaves it set; clrf clears it there).
flush:
        btfss   flags, PENDING
        return
        bcf     flags, PENDING
        tblrd*-                                 ; inside the block
        movlw   (1 << EEPGD) | (1 << WREN)
        rcall   unlock
        tblrd*+
        return

; Erases the row at TBLPTR unless this download has erased it already.
erase_row:
        rlcf    TBLPTRL, w                      ; FSR2 = ROW_MAP + address / 64 (the address
        rlcf    TBLPTRH, w                      ; is below 0x8000): FSR2L address bits 13-6,
        movwf   FSR2L                           ; FSR2H 2 plus bit 14
        rlncf   TBLPTRL, w
        addwf   WREG, w
        rlcf    FSR2L, f
        movlw   (high ROW_MAP) / 2
        movwf   FSR2H
        rlcf    FSR2H, f
        tstfsz  INDF2
        return
        setf    INDF2
        movlw   (1 << EEPGD) | (1 << FREE) | (1 << WREN)
        bra     unlock


start:
        movlb   0x0F                            ; the CAN registers, banked on every part
        rcall   clear_ram
        lfsr    0, RING
        clrf    tail
        bcf     TRISB, 2                        ; RB2 is CANTX
        ; After reset the module is in configuration mode: timing, masks and filters now.
        movlw   BRGCON1_VALUE
        movwf   BRGCON1, BANKED
        movlw   BRGCON2_VALUE
        movwf   BRGCON2, BANKED
        movlw   BRGCON3_VALUE
        movwf   BRGCON3, BANKED
        movlw   0x20                            ; CANTX driven high when recessive
        movwf   CIOCON, BANKED
        lfsr    2, RXF0SIDH                     ; filters 0, 2, 4 control, 1, 3, 5 data
        movlw   3
        movwf   count
filters:
        ID_SIDH CONTROL_ID
        movwf   POSTINC2
        ID_SIDL CONTROL_ID
        movwf   POSTINC2
        ID_EIDH CONTROL_ID
        movwf   POSTINC2
        ID_EIDL CONTROL_ID
        movwf   POSTINC2
        ID_SIDH DATA_ID
        movwf   POSTINC2
        ID_SIDL DATA_ID
        movwf   POSTINC2
        ID_EIDH DATA_ID
        movwf   POSTINC2
        ID_EIDL DATA_ID
        movwf   POSTINC2
        decfsz  count, f
        bra     filters
        movlw   8                               ; masks 0 and 1: every bit compared
        setf    POSTINC2
        decfsz  WREG, f
        bra     $ - 4
        bsf     RXB0CON, RXB0DBEN, BANKED       ; RXB0 full: the next frame into RXB1
        clrf    CANCON, BANKED                  ; normal mode
        ; The application starts unless it is invalid or a start command comes in the window.
        clrf    EECON1
        setf    EEADR                           ; VALID_EE_ADDR, for good
        bsf     EECON1, RD
        movf    EEDATA, w
        xorlw   VALID_MARK
        bnz     main
        bsf     flags, WINDOW
        movlw   0x80 | WINDOW_SHIFT             ; timer 0 on, 16 bits, prescaled
        movwf   T0CON

main:
        btfss   flags, WINDOW
        bra     main_frames
        btfsc   INTCON, TMR0IF
        bra     APP_START
main_frames:
        rcall   rx_service
        lfsr    1, RING + SLOT_DATA - 1         ; FSR1 to the DLC of the slot at tail
        movf    tail, w
        addwf   FSR1L, f
        xorwf   FSR0L, w                        ; none when the ring is empty
        bz      main
        rcall   take_frame
        movlw   SLOT_BYTES
        addwf   tail, f
        bra     main

        if      $ > APP_START
        error   "the loader does not fit below the application"
        endif

        end
