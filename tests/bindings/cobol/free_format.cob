*> The copybook bindings/cobol/talvern.cpy in a free-format program
*> (cobc -free here; run.sh also compiles it with >>SOURCE FORMAT IS
*> FREE in front, and without -free), and what the copybook tells a
*> COBOL programmer: keys are X"..." literals (a text literal gives
*> the ASCII bytes, another key), the 88-levels take des3init's
*> combined result 3, and desinit after des3init replaces key 1 and
*> keeps keys 2 and 3.
*>
*>   free_format ends with "cobol: N passed, N failed"; exit status 1 on any failure
IDENTIFICATION DIVISION.
PROGRAM-ID. free-format.
DATA DIVISION.
WORKING-STORAGE SECTION.
COPY "talvern.cpy".
01  PASSED            PIC 99 VALUE 0.
01  FAILED            PIC 99 VALUE 0.
01  WHAT              PIC X(72).
01  SHOWN             PIC Z9.
01  SHOWN-FAILED      PIC Z9.
01  OK-FLAG           PIC X.
    88  IT-HOLDS      VALUE "Y".
PROCEDURE DIVISION.
    *> FIPS 81: the key as a hexadecimal literal, "Now is t".
    MOVE X"0123456789ABCDEF" TO TALVERN-KEY
    CALL STATIC "desinit" USING TALVERN-KEY RETURNING TALVERN-RESULT
    MOVE "N" TO OK-FLAG
    IF TALVERN-SCREENED-OK AND TALVERN-RESULT = TALVERN-KEY-OK
        MOVE "Now is t" TO TALVERN-INPUT
        CALL STATIC "ecbencode" USING TALVERN-OUTPUT TALVERN-INPUT
             RETURNING TALVERN-RESULT
        IF TALVERN-OUTPUT = X"3FA40E8A984D4815"
            MOVE "Y" TO OK-FLAG
        END-IF
    END-IF
    MOVE "FIPS 81 ECB with X""0123456789ABCDEF""" TO WHAT
    PERFORM REPORT-CASE

    *> The same digits as text: the ASCII codes of the first 8.
    MOVE "0123456789ABCDEF" TO TALVERN-KEY
    CALL STATIC "desinit" USING TALVERN-KEY RETURNING TALVERN-RESULT
    MOVE "N" TO OK-FLAG
    IF TALVERN-KEY = X"3031323334353637" AND TALVERN-SCREENED-OK
        MOVE "Now is t" TO TALVERN-INPUT
        CALL STATIC "ecbencode" USING TALVERN-OUTPUT TALVERN-INPUT
             RETURNING TALVERN-RESULT
        IF TALVERN-OUTPUT NOT = X"3FA40E8A984D4815"
            MOVE "Y" TO OK-FLAG
        END-IF
    END-IF
    MOVE "a text literal installs its ASCII bytes, another key" TO WHAT
    PERFORM REPORT-CASE

    *> A weak and a semi-weak key: 3, which "= TALVERN-KEY-WEAK" misses.
    MOVE X"0123456789ABCDEF" TO TALVERN-KEY-1
    MOVE X"E0E0E0E0F1F1F1F1" TO TALVERN-KEY-2
    MOVE X"1FE01FE00EF10EF1" TO TALVERN-KEY-3
    CALL STATIC "des3init" USING TALVERN-KEYS RETURNING TALVERN-RESULT
    MOVE "N" TO OK-FLAG
    IF TALVERN-RESULT = 3 AND TALVERN-SCREENED-WEAK
            AND TALVERN-SCREENED-SEMIWEAK AND TALVERN-SCREENED-NOT-OK
            AND NOT TALVERN-SCREENED-OK
        MOVE "Y" TO OK-FLAG
    END-IF
    MOVE "des3init of a weak and a semi-weak key: 3, both 88s true" TO WHAT
    PERFORM REPORT-CASE

    *> SP 800-67's keys, key 1 installed last by desinit: "The qufc".
    MOVE ALL X"55" TO TALVERN-KEY-1
    MOVE X"23456789ABCDEF01" TO TALVERN-KEY-2
    MOVE X"456789ABCDEF0123" TO TALVERN-KEY-3
    CALL STATIC "des3init" USING TALVERN-KEYS RETURNING TALVERN-RESULT
    MOVE X"0123456789ABCDEF" TO TALVERN-KEY
    CALL STATIC "desinit" USING TALVERN-KEY RETURNING TALVERN-RESULT
    MOVE "The qufc" TO TALVERN-INPUT
    CALL STATIC "ecb3encode" USING TALVERN-OUTPUT TALVERN-INPUT
         RETURNING TALVERN-RESULT
    MOVE "N" TO OK-FLAG
    IF TALVERN-OUTPUT = X"A826FD8CE53B855F"
        MOVE "Y" TO OK-FLAG
    END-IF
    MOVE "desinit after des3init: key 1 replaced, keys 2 and 3 kept" TO WHAT
    PERFORM REPORT-CASE

    MOVE PASSED TO SHOWN
    MOVE FAILED TO SHOWN-FAILED
    DISPLAY "cobol: " FUNCTION TRIM(SHOWN) " passed, " FUNCTION TRIM(SHOWN-FAILED) " failed"
    IF FAILED > 0
        MOVE 1 TO RETURN-CODE
    END-IF
    STOP RUN.

REPORT-CASE.
    IF IT-HOLDS
        ADD 1 TO PASSED
        DISPLAY "ok   " FUNCTION TRIM(WHAT)
    ELSE
        ADD 1 TO FAILED
        DISPLAY "FAIL " FUNCTION TRIM(WHAT)
    END-IF.
