      *> The ten operations as the copybook talvern.cpy gives them
      *> for Windows: CALL STATIC, linked against the import library,
      *> and one COBOL subprogram (subprog) called by name at run
      *> time, which must stay a run-time call. check_cobol.sh has
      *> cobc write this program's C and links that C.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. caller.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY "talvern.cpy".
       PROCEDURE DIVISION.
           MOVE X"0123456789ABCDEF" TO TALVERN-KEY
           CALL STATIC "desinit" USING TALVERN-KEY
                RETURNING TALVERN-RESULT
           MOVE ALL X"01" TO TALVERN-KEYS
           CALL STATIC "des3init" USING TALVERN-KEYS
                RETURNING TALVERN-RESULT
           CALL STATIC "ecbencode" USING TALVERN-OUTPUT TALVERN-INPUT
                RETURNING TALVERN-RESULT
           CALL STATIC "cbcencode" USING TALVERN-CHAIN TALVERN-OUTPUT
                TALVERN-INPUT RETURNING TALVERN-RESULT
           CALL STATIC "ecb3encode" USING TALVERN-OUTPUT TALVERN-INPUT
                RETURNING TALVERN-RESULT
           CALL STATIC "cbc3encode" USING TALVERN-CHAIN
                TALVERN-OUTPUT TALVERN-INPUT RETURNING TALVERN-RESULT
           CALL STATIC "ecbdecode" USING TALVERN-OUTPUT TALVERN-INPUT
                RETURNING TALVERN-RESULT
           CALL STATIC "cbcdecode" USING TALVERN-CHAIN TALVERN-OUTPUT
                TALVERN-INPUT RETURNING TALVERN-RESULT
           CALL STATIC "ecb3decode" USING TALVERN-OUTPUT TALVERN-INPUT
                RETURNING TALVERN-RESULT
           CALL STATIC "cbc3decode" USING TALVERN-CHAIN
                TALVERN-OUTPUT TALVERN-INPUT RETURNING TALVERN-RESULT
           CALL "subprog" USING TALVERN-OUTPUT
           STOP RUN.
