; link.asm: what the device does with a whole request, and its answers.
;
; Executes each read and write at most once: the last answer is kept with the sequence number
; and CRC of the request it answered, and a repeat of that request is answered from it. A
; session request with a new nonce opens a session and forgets the kept answer; the same nonce
; again changes nothing. Without a session (after any restart) nothing is executed and every
; read and write is answered "no session". A session request of another protocol version is
; answered with this firmware's version and leaves it without a session. A new session starts
; with the CAN module in configuration mode; one that does not get there is answered "module
; stuck" and leaves no session open. Answers are sent at once, their CRC computed as the bytes
; go out.

        include "device.inc"

        global  link_init, handle, report_damage
        extern  req_seq, req_cmd, req_field, req_crc, cand_at
        extern  crc0, crc1, crc2, crc3, crc32_byte, tx_byte, host_reach
        extern  can_configure

HAS_SESSION equ 0                       ; link_flags
KEPT_VALID equ  1

        udata_acs
link_flags res  1
version res     1                       ; PROTOCOL_VERSION: the session answer's data begin
nonce   res     4                       ; here, the nonce right behind it
kept_seq res    1
kept_status res 1
kept_count res  1
kept_crc res    4                       ; of the request the kept answer answered
tx_seq  res     1
tx_status res   1
tx_count res    1
count   res     1

        code
link_init:
        clrf    link_flags
        movlw   PROTOCOL_VERSION
        movwf   version
        return

handle:
        movf    req_cmd, w
        xorlw   CMD_SESSION
        bnz     handle_data
        movlw   PROTOCOL_VERSION
        cpfseq  req_field               ; the host's version
        bra     session_refused
        btfss   link_flags, HAS_SESSION
        bra     session_new
        movf    req_field + 1, w
        cpfseq  nonce
        bra     session_new
        movf    req_field + 2, w
        cpfseq  nonce + 1
        bra     session_new
        movf    req_field + 3, w
        cpfseq  nonce + 2
        bra     session_new
        movf    req_field + 4, w
        cpfseq  nonce + 3
        bra     session_new
        bra     session_answer          ; a repeat: its answer was lost
session_new:
        bcf     link_flags, HAS_SESSION
        call    can_configure
        bnc     session_stuck
        movff   req_field + 1, nonce
        movff   req_field + 2, nonce + 1
        movff   req_field + 3, nonce + 2
        movff   req_field + 4, nonce + 3
        bsf     link_flags, HAS_SESSION
        bcf     link_flags, KEPT_VALID
session_answer:
        clrf    tx_seq
        clrf    tx_status
        movlw   5                       ; the version, then the nonce
        movwf   tx_count
        lfsr    1, version
        bra     send_answer
; Nothing of a host of another version can be read right: no session, and it is told ours.
session_refused:
        clrf    link_flags
        clrf    tx_seq
        movlw   STATUS_OTHER_VERSION
        movwf   tx_status
        movlw   1
        movwf   tx_count
        lfsr    1, version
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
        movf    req_crc, w
        cpfseq  kept_crc
        bra     handle_new
        movf    req_crc + 1, w
        cpfseq  kept_crc + 1
        bra     handle_new
        movf    req_crc + 2, w
        cpfseq  kept_crc + 2
        bra     handle_new
        movf    req_crc + 3, w
        cpfseq  kept_crc + 3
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
        movff   req_crc, kept_crc
        movff   req_crc + 1, kept_crc + 1
        movff   req_crc + 2, kept_crc + 2
        movff   req_crc + 3, kept_crc + 3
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
        setf    crc0
        setf    crc1
        setf    crc2
        setf    crc3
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
send_crc:                               ; the register's complement, lowest byte first
        comf    crc0, w
        call    tx_byte
        comf    crc1, w
        call    tx_byte
        comf    crc2, w
        call    tx_byte
        comf    crc3, w
        goto    tx_byte

send_covered:
        call    tx_byte
        goto    crc32_byte

        end
