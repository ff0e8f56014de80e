; config.asm: the configuration bytes, 0x300000-0x30000D, as one record.
;
; gpsim takes the configuration memory of a PIC18 image as 16-bit words from even addresses, and
; the config directive places each byte the part implements on its own, starting at odd
; addresses: gpsim then took the oscillator for HS with PLL and the watchdog at its erased 1:128
; (about 2.3 s). So all 14 bytes are written here as 7 words, the bytes the part does not
; implement (CONFIG1L, CONFIG3L, CONFIG3H, CONFIG4H) and its unimplemented bits as 0, as the
; config directive writes unimplemented bits: gpsim and a programmer read the same record.

        include "device.inc"
        include "config_record.inc"

; HS oscillator, no oscillator switching.
CONFIG1H_BITS equ _HS_OSC_1H & _OSCS_OFF_1H & 0x27
; Power-up timer, brown-out reset at 4.2 V.
CONFIG2L_BITS equ _PWRT_ON_2L & _BOR_ON_2L & _BORV_42_2L & 0x0F
; Watchdog on, postscaler 1:16: 16 periods of 18 ms (7 to 33 ms), about 0.3 s.
CONFIG2H_BITS equ _WDT_ON_2H & _WDTPS_16_2H & 0x0F
; Reset on stack overflow, no low-voltage programming (RB5 stays a port pin), no debugger.
CONFIG4L_BITS equ _STVR_ON_4L & _LVP_OFF_4L & _DEBUG_OFF_4L & 0x85
; No code, write or table-read protection.
CONFIG5L_BITS equ _CP0_OFF_5L & _CP1_OFF_5L & _CP2_OFF_5L & _CP3_OFF_5L & 0x0F
CONFIG5H_BITS equ _CPB_OFF_5H & _CPD_OFF_5H & 0xC0
CONFIG6L_BITS equ _WRT0_OFF_6L & _WRT1_OFF_6L & _WRT2_OFF_6L & _WRT3_OFF_6L & 0x0F
CONFIG6H_BITS equ _WRTC_OFF_6H & _WRTB_OFF_6H & _WRTD_OFF_6H & 0xE0
CONFIG7L_BITS equ _EBTR0_OFF_7L & _EBTR1_OFF_7L & _EBTR2_OFF_7L & _EBTR3_OFF_7L & 0x0F
CONFIG7H_BITS equ _EBTRB_OFF_7H & 0x40

CONFIG_BYTES code 0x300000
        config_record CONFIG1H_BITS, CONFIG2L_BITS, CONFIG2H_BITS, CONFIG4L_BITS, CONFIG5L_BITS, CONFIG5H_BITS, CONFIG6L_BITS, CONFIG6H_BITS, CONFIG7L_BITS, CONFIG7H_BITS

        end
