; link.asm: what the device does with a whole request, and its answers.
;
; Executes each read and write at most once: the last answer is kept with the sequence number
; and CRC of the request it answered, and a repeat of that request is answered from it. A
; session request with a new nonce opens a session and forgets the kept answer; the same nonce
; again changes nothing. A new session starts with the CAN module in configuration mode; one that
; does not get there is answered "module stuck" and leaves no session open. Without a session
; (after any restart) nothing is executed and every read and write is answered "no session".
; Answers are sent at once, their CRC computed as the bytes go out.

        include "device.inc"

        global  link_init, handle, report_damage
        extern  req_seq, req_cmd, req_field, req_crc_l, req_crc_h, cand_at
        extern  crc_l, crc_h, crc16_byte, tx_byte, host_reach, can_configure

HAS_SESSION equ 0                       ; link_flags
KEPT_VALID equ  1

        udata_acs
link_flags res  1
nonce   res     4
kept_seq res    1
kept_status res 1
kept_count res  1
kept_crc_l res  1                       ; of the request the kept answer answered
kept_crc_h res  1
tx_seq  res     1
tx_status res   1
tx_count res    1
count   res     1

        code
link_init:
        clrf    link_flags
        return

handle:
        movf    req_cmd, w
        xorlw   CMD_SESSION
        bnz     handle_data
        btfss   link_flags, HAS_SESSION
        bra     session_new
        movf    req_field, w
        cpfseq  nonce
        bra     session_new
        movf    req_field + 1, w
        cpfseq  nonce + 1
        bra     session_new
        movf    req_field + 2, w
        cpfseq  nonce + 2
        bra     session_new
        movf    req_field + 3, w
        cpfseq  nonce + 3
        bra     session_new
        bra     session_answer          ; a repeat: its answer was lost
session_new:
        bcf     link_flags, HAS_SESSION
        call    can_configure
        bnc     session_stuck
        movff   req_field, nonce
        movff   req_field + 1, nonce + 1
        movff   req_field + 2, nonce + 2
        movff   req_field + 3, nonce + 3
        bsf     link_flags, HAS_SESSION
        bcf     link_flags, KEPT_VALID
session_answer:
        clrf    tx_seq
        clrf    tx_status
        movlw   4
        movwf   tx_count
        lfsr    1, nonce
        bra     send_answer
session_stuck:
        clrf    tx_seq
        movlw   STATUS_MODULE_STUCK
        movwf   tx_status
        clrf    tx_count
        bra     send_answer

handle_data:
        btfsc   link_flags, HAS_SESSION
        bra     handle_in_session
        movff   req_seq, tx_seq
        movlw   STATUS_NO_SESSION
        movwf   tx_status
        clrf    tx_count
        bra     send_answer
handle_in_session:
        btfss   link_flags, KEPT_VALID
        bra     handle_new
        movf    req_seq, w
        cpfseq  kept_seq
        bra     handle_new
        movf    req_crc_l, w
        cpfseq  kept_crc_l
        bra     handle_new
        movf    req_crc_h, w
        cpfseq  kept_crc_h
        bra     handle_new
        bra     send_kept               ; a repeat
handle_new:
        rcall   execute
send_kept:
        movff   kept_seq, tx_seq
        movff   kept_status, tx_status
        movff   kept_count, tx_count
        lfsr    1, KEPT_DATA
        bra     send_answer

; Runs the request and keeps its answer: ok (with the bytes of a read) or refused.
execute:
        movff   req_seq, kept_seq
        movff   req_crc_l, kept_crc_l
        movff   req_crc_h, kept_crc_h
        bsf     link_flags, KEPT_VALID
        clrf    kept_count
        movlw   STATUS_REFUSED
        movwf   kept_status
        call    host_reach
        btfss   STATUS, C
        return
        clrf    kept_status
        movf    req_field + 2, w
        bz      execute_end
        movwf   count
        movff   req_field, FSR1L
        movff   req_field + 1, FSR1H
        movf    req_cmd, w
        xorlw   CMD_READ
        bnz     execute_write
        movff   req_field + 2, kept_count
        lfsr    0, KEPT_DATA
execute_read:
        movff   POSTINC1, POSTINC0
        decfsz  count, f
        bra     execute_read
        return
execute_write:
        movlw   7                       ; the data follow the header check
        call    cand_at
execute_write_next:
        movf    POSTINC0, w
        RING_STEP FSR0H
        movwf   POSTINC1
        decfsz  count, f
        bra     execute_write_next
execute_end:
        return

; The damaged-request report: sequence 0, no data.
report_damage:
        clrf    tx_seq
        movlw   STATUS_DAMAGED
        movwf   tx_status
        clrf    tx_count
; Sends start byte, tx_seq, tx_status, tx_count, tx_count bytes from FSR1, CRC.
send_answer:
        setf    crc_l
        setf    crc_h
        movlw   ANSWER_START
        call    tx_byte
        movf    tx_seq, w
        rcall   send_covered
        movf    tx_status, w
        rcall   send_covered
        movf    tx_count, w
        rcall   send_covered
        movf    tx_count, w
        bz      send_crc
        movwf   count
send_data:
        movf    POSTINC1, w
        rcall   send_covered
        decfsz  count, f
        bra     send_data
send_crc:
        movf    crc_l, w
        call    tx_byte
        movf    crc_h, w
        goto    tx_byte

send_covered:
        call    tx_byte
        goto    crc16_byte

        end
