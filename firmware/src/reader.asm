; reader.asm: finds whole requests in the receive ring, as docs/wire-protocol.md says.
;
; Bytes before a start byte, a start byte whose header cannot begin a request, and a request
; whose CRC is wrong are skipped one byte at a time, so a request that begins inside them is
; still found. Damage (a bad CRC, or a request's worth of garbage) since the last whole
; request is reported once the line is idle and nothing is pending; when the line has been
; quiet for the stall gap, whatever makes no request is given up and reported.
;
; parse: handles every whole request up to the tail taken by reader_snapshot (link.asm's
; handle, with the decoded fields in req_*). line_idle, line_stalled: what the main loop calls
; when the line is idle, when it has been quiet for the gap.

        include "device.inc"

        global  reader_init, reader_snapshot, parse, line_idle, line_stalled, cand_at
        global  req_seq, req_cmd, req_field, req_crc
        extern  head_l, head_h, crc0, crc1, crc2, crc3, crc8, crc32_byte, crc8_byte
        extern  handle, report_damage

DAMAGED equ     0                       ; reader_flags: a request with a bad CRC since the last whole one
AT_HEAD equ     1                       ; frame_check looks at the frame at head: it may use the cache
HEADER_OK equ   2                       ; the header check of the frame at head has passed

        udata_acs
tail_l  res     1                       ; the ring's end as taken by reader_snapshot
tail_h  res     1
cand_l  res     1                       ; where the frame being looked at starts
cand_h  res     1
cav_l   res     1                       ; bytes from cand to the tail
cav_h   res     1
size_l  res     1
size_h  res     1
skip_l  res     1
skip_h  res     1
garbage res     1                       ; bytes skipped outside damaged frames (stops at 255)
shadow_l res    1                       ; bytes still to skip that belong to a damaged frame
shadow_h res    1
reader_flags res 1
count   res     1
req_seq res     1
req_cmd res     1
req_field res   5                       ; address (2), count; or the version and the nonce (4)
req_crc res     4                       ; the CRC register after the request's covered bytes
; The CRC of the frame at head, over its first `cached` bytes after the start byte: worked out as
; its bytes arrive, so that the last byte finds little left to do. Forgotten when head moves.
cached  res     1
run     res     4
need    res     1                       ; bytes the CRC covers (frames under 256 bytes)
target  res     1

        code
reader_init:
        movlw   low RING_START
        movwf   tail_l
        movlw   high RING_START
        movwf   tail_h
        clrf    garbage
        clrf    shadow_l
        clrf    shadow_h
        clrf    reader_flags
        bra     forget_cache

; Bytes that come later are left to the next parse.
reader_snapshot:
        bcf     INTCON, GIE
        movff   FSR2L, tail_l
        movff   FSR2H, tail_h
        bsf     INTCON, GIE
        return

; FSR0 = cand + W, in the ring.
cand_at:
        addwf   cand_l, w
        movwf   FSR0L
        movlw   0
        addwfc  cand_h, w
        movwf   FSR0H
        RING_WRAP FSR0H
        return

; cand = head, cav = the bytes from there to the tail.
head_avail:
        movff   head_l, cand_l
        movff   head_h, cand_h
        movf    head_l, w
        subwf   tail_l, w
        movwf   cav_l
        movf    head_h, w
        subwfb  tail_h, w
        andlw   0x01
        movwf   cav_h
        return

; Z set when cav is 0.
cav_zero:
        movf    cav_l, w
        iorwf   cav_h, w
        return

; Moves head on by skip_h:skip_l bytes, counting those not of a damaged frame as garbage.
skip_one:
        movlw   1
        movwf   skip_l
        clrf    skip_h
skip:
        clrwdt                          ; bytes taken from the ring: progress
        rcall   forget_cache
        bcf     INTCON, GIE
        movf    skip_l, w
        addwf   head_l, f
        movf    skip_h, w
        addwfc  head_h, f
        RING_WRAP head_h
        bsf     INTCON, GIE
        movf    shadow_l, w
        subwf   skip_l, w
        movf    shadow_h, w
        subwfb  skip_h, w
        bnc     skip_in_shadow          ; skip < shadow: every byte was the damaged frame's
        movf    shadow_l, w
        subwf   skip_l, f
        movf    shadow_h, w
        subwfb  skip_h, f
        clrf    shadow_l
        clrf    shadow_h
        movf    skip_h, f
        bnz     skip_saturate
        movf    skip_l, w
        addwf   garbage, f
        bnc     skip_done
skip_saturate:
        setf    garbage
skip_done:
        return
skip_in_shadow:
        movf    skip_l, w
        subwf   shadow_l, f
        movf    skip_h, w
        subwfb  shadow_h, f
        return

forget_cache:
        clrf    cached
        setf    run
        setf    run + 1
        setf    run + 2
        setf    run + 3
        bcf     reader_flags, HEADER_OK
        return

; The frame at cand (its start byte checked), cav bytes available: FC_* in W. Sets req_cmd,
; size, and for a good frame req_crc.
;
; crc0..3 from run, and back.
run_to_crc:
        movff   run, crc0
        movff   run + 1, crc1
        movff   run + 2, crc2
        movff   run + 3, crc3
        return
crc_to_run:
        movff   crc0, run
        movff   crc1, run + 1
        movff   crc2, run + 2
        movff   crc3, run + 3
        return

frame_check:
        movf    cav_h, f
        bnz     fc_have_command
        movlw   3
        cpfslt  cav_l
        bra     fc_have_command
        retlw   FC_MORE
fc_have_command:
        movlw   2
        rcall   cand_at
        movf    INDF0, w
        movwf   req_cmd
        xorlw   CMD_SESSION
        bz      fc_session
        movf    req_cmd, w
        xorlw   CMD_READ
        bz      fc_data
        movf    req_cmd, w
        xorlw   CMD_WRITE
        bz      fc_data
        retlw   FC_NONE
fc_session:
        movlw   SESSION_SIZE
        movwf   size_l
        clrf    size_h
        bra     fc_sized
fc_data:
        movf    cav_h, f
        bnz     fc_have_header
        movlw   7
        cpfslt  cav_l
        bra     fc_have_header
        retlw   FC_MORE
fc_have_header:
        btfss   reader_flags, AT_HEAD
        bra     fc_check_header
        btfsc   reader_flags, HEADER_OK
        bra     fc_header_ok
fc_check_header:
        movlw   1
        rcall   cand_at
        clrf    crc8
        movlw   5
        movwf   count
fc_header:
        movf    POSTINC0, w
        RING_STEP FSR0H
        call    crc8_byte
        decfsz  count, f
        bra     fc_header
        movf    INDF0, w
        cpfseq  crc8
        retlw   FC_NONE                 ; the header check is wrong
        btfsc   reader_flags, AT_HEAD
        bsf     reader_flags, HEADER_OK
fc_header_ok:
        movlw   DATA_OVERHEAD
        movwf   size_l
        clrf    size_h
        movf    req_cmd, w
        xorlw   CMD_READ
        bz      fc_sized
        movlw   5
        rcall   cand_at
        movf    INDF0, w
        movwf   req_field + 2
        addwf   size_l, f
        btfsc   STATUS, C
        incf    size_h, f
fc_sized:
        btfss   reader_flags, AT_HEAD
        bra     fc_whole
        movf    size_h, f
        bnz     fc_whole                ; 256 bytes or more: all at once, as elsewhere
        movlw   1 + CHECK_SIZE
        subwf   size_l, w
        movwf   need
        movwf   target                  ; target = min(need, cav - 1): what has arrived of it
        movf    cav_h, f
        bnz     fc_extend
        decf    cav_l, w
        cpfslt  need
        movwf   target
fc_extend:
        movf    cached, w
        subwf   target, w
        bz      fc_extended
        movwf   count
        incf    cached, w
        rcall   cand_at
        rcall   run_to_crc
        movf    count, w
        rcall   crc_run
        rcall   crc_to_run
        movff   target, cached
fc_extended:
        movf    size_l, w
        subwf   cav_l, w
        movf    size_h, w
        subwfb  cav_h, w
        btfss   STATUS, C
        retlw   FC_MORE
        rcall   run_to_crc
        movlw   -CHECK_SIZE
        addwf   size_l, w
        rcall   cand_at
        bra     fc_crc
fc_whole:
        movf    size_l, w
        subwf   cav_l, w
        movf    size_h, w
        subwfb  cav_h, w
        btfss   STATUS, C
        retlw   FC_MORE
        movlw   1
        rcall   cand_at
        setf    crc0
        setf    crc1
        setf    crc2
        setf    crc3
        movlw   SESSION_SIZE - 1 - CHECK_SIZE   ; sequence to the nonce's end
        btfss   req_cmd, 1              ; CMD_SESSION is the only command with bit 1 set
        movlw   6                       ; sequence to header check
        rcall   crc_run
        movf    req_cmd, w
        xorlw   CMD_WRITE
        bnz     fc_crc
        movf    req_field + 2, w
        btfss   STATUS, Z
        rcall   crc_run
; The check sent is the complement of the register: each of its bytes, complemented, must be
; the register's.
fc_crc:
        comf    POSTINC0, w
        RING_STEP FSR0H
        cpfseq  crc0
        retlw   FC_BAD
        comf    POSTINC0, w
        RING_STEP FSR0H
        cpfseq  crc1
        retlw   FC_BAD
        comf    POSTINC0, w
        RING_STEP FSR0H
        cpfseq  crc2
        retlw   FC_BAD
        comf    INDF0, w
        cpfseq  crc3
        retlw   FC_BAD
        movff   crc0, req_crc
        movff   crc1, req_crc + 1
        movff   crc2, req_crc + 2
        movff   crc3, req_crc + 3
        retlw   FC_GOOD

; CRC-32C continued over W (1 to 255) bytes from FSR0 on.
crc_run:
        movwf   count
crc_run_loop:
        movf    POSTINC0, w
        RING_STEP FSR0H
        call    crc32_byte
        decfsz  count, f
        bra     crc_run_loop
        return

; The fields of the good frame at cand.
decode:
        movlw   1
        rcall   cand_at
        movff   POSTINC0, req_seq
        RING_STEP FSR0H
        movf    POSTINC0, w             ; the command, already known
        RING_STEP FSR0H
        movff   POSTINC0, req_field
        RING_STEP FSR0H
        movff   POSTINC0, req_field + 1
        RING_STEP FSR0H
        movff   POSTINC0, req_field + 2
        RING_STEP FSR0H
        movff   POSTINC0, req_field + 3
        RING_STEP FSR0H
        movff   POSTINC0, req_field + 4
        return

parse:
        rcall   head_avail
        rcall   cav_zero
        bz      parse_end
        movff   cand_l, FSR0L
        movff   cand_h, FSR0H
        movlw   REQUEST_START
        cpfseq  INDF0
        bra     parse_skip
        bsf     reader_flags, AT_HEAD
        rcall   frame_check
        bcf     reader_flags, AT_HEAD
        xorlw   FC_MORE
        bz      parse_end               ; a request not whole yet
        xorlw   FC_MORE ^ FC_NONE
        bz      parse_skip
        xorlw   FC_NONE ^ FC_BAD
        bz      parse_bad
        rcall   decode
        call    handle                  ; before the request's bytes are given back to the ring
        clrf    shadow_l
        clrf    shadow_h
        movff   size_l, skip_l
        movff   size_h, skip_h
        rcall   skip
        clrf    garbage
        bcf     reader_flags, DAMAGED
        bra     parse
parse_bad:
        bsf     reader_flags, DAMAGED
        movff   size_l, shadow_l        ; the rest of it is not garbage of its own
        movff   size_h, shadow_h
parse_skip:
        rcall   skip_one
        bra     parse
parse_end:
        return

; A request still pending gives way to a whole, good one that begins later in the ring: a
; start byte made up by damage would otherwise hold every request behind it.
line_idle:
        rcall   after_stall
        bnc     idle_damage
        rcall   parse
        bra     line_idle
idle_damage:
        rcall   head_avail
        rcall   cav_zero
        bnz     idle_end                ; a request is pending
        btfsc   reader_flags, DAMAGED
        bra     idle_report
        movlw   MIN_FRAME
        cpfslt  garbage
        bra     idle_report
idle_end:
        return
idle_report:
        rcall   forget_damage
        goto    report_damage

forget_damage:
        bcf     reader_flags, DAMAGED
        clrf    garbage
        clrf    shadow_l
        clrf    shadow_h
        return

; C set, and head moved to it, when a whole good request starts after head.
after_stall:
        rcall   head_avail
after_stall_next:
        clrwdt                          ; a step of the scan
        movf    cav_h, f
        bnz     after_stall_step
        movlw   2
        cpfslt  cav_l
        bra     after_stall_step
        bcf     STATUS, C
        return
after_stall_step:
        infsnz  cand_l, f
        incf    cand_h, f
        RING_WRAP cand_h
        decf    cav_l, f
        btfss   STATUS, C
        decf    cav_h, f
        movff   cand_l, FSR0L
        movff   cand_h, FSR0H
        movlw   REQUEST_START
        cpfseq  INDF0
        bra     after_stall_next
        rcall   frame_check
        xorlw   FC_GOOD
        bnz     after_stall_next
        bsf     reader_flags, DAMAGED
        movf    head_l, w
        subwf   cand_l, w
        movwf   skip_l
        movf    head_h, w
        subwfb  cand_h, w
        andlw   0x01
        movwf   skip_h
        rcall   skip
        bsf     STATUS, C
        return

; The line has been quiet for the gap: bytes that still make no request are given up.
line_stalled:
        rcall   line_idle
        rcall   head_avail
        rcall   cav_zero
        bnz     stalled_lost
        movf    garbage, f
        bnz     stalled_lost
        btfsc   reader_flags, DAMAGED
        bra     stalled_lost
        bra     forget_damage
stalled_lost:
        bcf     INTCON, GIE
        movff   tail_l, head_l
        movff   tail_h, head_h
        bsf     INTCON, GIE
        rcall   forget_cache
        rcall   forget_damage
        goto    report_damage

        end
