; A BBS node in miniature, for the tests: a DOS program that holds the user file open as a
; node does while its caller is on, then writes that caller's record back.
;
; It opens C:\BBS\DATA\USERS.DAT for reading and writing with the default sharing (as a node
; does), then waits until the first byte of C:\NODE.GO is 'G' (the test's word that the
; caller is done), or at most about a minute. Then, through the same handle, it reads the
; flag bytes of record 20 (a record it had not read before), writes them to C:\NODE.FLG,
; writes its pattern into record 2, closes the file and ends. Each step is reported on
; standard output, which the test redirects to C:\NODE.OUT.
;
; Assembled with: nasm -f bin -o NODE.COM node.asm

        org     100h

RecordSize      equ     1567
PatternOffset   equ     2 * RecordSize         ; record 2, from its first byte
FlagsOffset     equ     20 * RecordSize + 370  ; the flag bytes of record 20
FlagsLength     equ     9
TimeoutTicks    equ     18 * 60                ; the BIOS clock ticks 18.2 times a second

start:
        mov     dx, usersName
        mov     ax, 3D02h                      ; open, read/write, default sharing
        int     21h
        jc      noUsers
        mov     [usersHandle], ax
        mov     dx, openedText
        call    say

        xor     ah, ah                         ; ticks since midnight in CX:DX
        int     1Ah
        mov     [startTicks], dx

waitForGo:
        ; Opened anew each time: a handle kept open would go on reading what it read first.
        mov     dx, flagName
        mov     ax, 3D00h                      ; open, read only
        int     21h
        jc      noFlag
        mov     [flagHandle], ax
        mov     byte [flagByte], 0
        mov     ah, 3Fh
        mov     bx, [flagHandle]
        mov     cx, 1
        mov     dx, flagByte
        int     21h
        jc      ioError
        mov     ah, 3Eh
        mov     bx, [flagHandle]
        int     21h
        cmp     byte [flagByte], 'G'
        je      writeRecord
notYet:
        xor     ah, ah
        int     1Ah
        sub     dx, [startTicks]
        cmp     dx, TimeoutTicks
        jae     timedOut
        sti
        hlt                                    ; until the next clock tick
        jmp     waitForGo

writeRecord:
        mov     ax, 4200h                      ; seek to record 20's flag bytes
        mov     bx, [usersHandle]
        mov     cx, FlagsOffset >> 16
        mov     dx, FlagsOffset & 0FFFFh
        int     21h
        jc      ioError
        mov     ah, 3Fh                        ; read them through the same handle
        mov     bx, [usersHandle]
        mov     cx, FlagsLength
        mov     dx, flagBytes
        int     21h
        jc      ioError
        cmp     ax, FlagsLength
        jne     ioError
        mov     ah, 3Ch                        ; create C:\NODE.FLG
        xor     cx, cx
        mov     dx, flagsName
        int     21h
        jc      ioError
        mov     [flagsHandle], ax
        mov     ah, 40h
        mov     bx, [flagsHandle]
        mov     cx, FlagsLength
        mov     dx, flagBytes
        int     21h
        jc      ioError
        mov     ah, 3Eh
        mov     bx, [flagsHandle]
        int     21h
        jc      ioError

        mov     ax, 4200h                      ; seek from the start of USERS.DAT
        mov     bx, [usersHandle]
        mov     cx, PatternOffset >> 16
        mov     dx, PatternOffset & 0FFFFh
        int     21h
        jc      ioError
        mov     ah, 40h                        ; write through the same handle
        mov     bx, [usersHandle]
        mov     cx, patternLength
        mov     dx, pattern
        int     21h
        jc      ioError
        cmp     ax, patternLength
        jne     ioError
        mov     ah, 3Eh                        ; close
        mov     bx, [usersHandle]
        int     21h
        jc      ioError
        mov     dx, wroteText
        call    say
        mov     ax, 4C00h
        int     21h

noFlag:
        mov     dx, noFlagText
        jmp     failWith
noUsers:
        mov     dx, noUsersText
        jmp     failWith
timedOut:
        mov     dx, timedOutText
        jmp     failWith
ioError:
        mov     dx, ioErrorText
failWith:
        call    say
        mov     ax, 4C01h
        int     21h

; Writes the $-ended text at DX.
say:
        mov     ah, 09h
        int     21h
        ret

flagName        db      'C:\NODE.GO', 0
flagsName       db      'C:\NODE.FLG', 0
usersName       db      'C:\BBS\DATA\USERS.DAT', 0
pattern         db      'NODE 1 WROTE THIS RECORD'
patternLength   equ     $ - pattern
openedText      db      'node: USERS.DAT open', 13, 10, '$'
wroteText       db      'node: record written', 13, 10, '$'
noFlagText      db      'node: cannot open C:\NODE.GO', 13, 10, '$'
noUsersText     db      'node: cannot open C:\BBS\DATA\USERS.DAT', 13, 10, '$'
timedOutText    db      'node: no word to go on', 13, 10, '$'
ioErrorText     db      'node: a read, seek or write failed', 13, 10, '$'

flagHandle      dw      0
flagsHandle     dw      0
flagBytes       times FlagsLength db 0
usersHandle     dw      0
startTicks      dw      0
flagByte        db      0
