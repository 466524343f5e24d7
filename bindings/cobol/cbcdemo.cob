      *> cbcdemo.cob - the FIPS 81 CBC example through TALVERN: key
      *> 0123456789abcdef, IV 1234567890abcdef, "Now is the time for
      *> all " in three blocks, encrypted and decrypted, the chaining
      *> block carried by the program.
      *>
      *> From the top of the source tree, after the README's build
      *> (the program is written into build/, not the checkout):
      *>   cobc -x -I bindings/cobol -o build/cbcdemo
      *>        bindings/cobol/cbcdemo.cob -L build/release -ltalvern
      *>   LD_LIBRARY_PATH=build/release build/cbcdemo
      *>
      *> prints
      *>   key set-up: 0
      *>   ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6
      *>   decrypted  Now is the time for all
       IDENTIFICATION DIVISION.
       PROGRAM-ID. cbcdemo.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY "talvern.cpy".
       01  IV              PIC X(8) VALUE X"1234567890ABCDEF".
       01  PLAIN-TEXT      PIC X(24) VALUE "Now is the time for all ".
       01  CIPHER-TEXT     PIC X(24).
       01  DECRYPTED       PIC X(24).
       01  SCREENING       PIC 9.
       01  BLOCK-NO        PIC 9.
       01  AT-BYTE         PIC 99.
      *> The cipher text in hex, a space after each block.
       01  HEX-DIGITS      PIC X(16) VALUE "0123456789abcdef".
       01  HEX-LINE        PIC X(51).
       01  HEX-AT          PIC 99.
       01  BYTE-VALUE      PIC 999.
       01  I               PIC 99.
       PROCEDURE DIVISION.
           MOVE X"0123456789ABCDEF" TO TALVERN-KEY
           CALL STATIC "desinit" USING TALVERN-KEY
                RETURNING TALVERN-RESULT
           MOVE TALVERN-RESULT TO SCREENING
           DISPLAY "key set-up: " SCREENING
      *> Encryption: the chain starts as the IV, then is each cipher
      *> block just made.
           MOVE IV TO TALVERN-CHAIN
           PERFORM VARYING BLOCK-NO FROM 1 BY 1 UNTIL BLOCK-NO > 3
               COMPUTE AT-BYTE = (BLOCK-NO - 1) * 8 + 1
               MOVE PLAIN-TEXT(AT-BYTE:8) TO TALVERN-INPUT
               CALL STATIC "cbcencode" USING TALVERN-CHAIN
                    TALVERN-OUTPUT TALVERN-INPUT
                    RETURNING TALVERN-RESULT
               MOVE TALVERN-OUTPUT TO CIPHER-TEXT(AT-BYTE:8)
               MOVE TALVERN-OUTPUT TO TALVERN-CHAIN
           END-PERFORM
      *> Decryption: the chain starts as the IV, then is each cipher
      *> block just decrypted.
           MOVE IV TO TALVERN-CHAIN
           PERFORM VARYING BLOCK-NO FROM 1 BY 1 UNTIL BLOCK-NO > 3
               COMPUTE AT-BYTE = (BLOCK-NO - 1) * 8 + 1
               MOVE CIPHER-TEXT(AT-BYTE:8) TO TALVERN-INPUT
               CALL STATIC "cbcdecode" USING TALVERN-CHAIN
                    TALVERN-OUTPUT TALVERN-INPUT
                    RETURNING TALVERN-RESULT
               MOVE TALVERN-OUTPUT TO DECRYPTED(AT-BYTE:8)
               MOVE TALVERN-INPUT TO TALVERN-CHAIN
           END-PERFORM
           MOVE SPACES TO HEX-LINE
           MOVE 1 TO HEX-AT
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 24
               COMPUTE BYTE-VALUE = FUNCTION ORD(CIPHER-TEXT(I:1)) - 1
               MOVE HEX-DIGITS(BYTE-VALUE / 16 + 1:1)
                 TO HEX-LINE(HEX-AT:1)
               MOVE HEX-DIGITS(FUNCTION MOD(BYTE-VALUE, 16) + 1:1)
                 TO HEX-LINE(HEX-AT + 1:1)
               ADD 2 TO HEX-AT
               IF FUNCTION MOD(I, 8) = 0
                   ADD 1 TO HEX-AT
               END-IF
           END-PERFORM
           DISPLAY "ciphertext " FUNCTION TRIM(HEX-LINE)
           DISPLAY "decrypted  " DECRYPTED
           STOP RUN.
