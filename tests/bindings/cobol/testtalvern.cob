      *> The COBOL copybook bindings/cobol/talvern.cpy against a built
      *> or installed library: the FIPS 81 and SP 800-67 examples,
      *> NIST's TDES examples and every record of the CAVP files
      *> through all ten operations, and key screening. flatten.py
      *> turns them into one line per case; this program makes the
      *> calls, carries the CBC chaining block, and compares.
      *>
      *>   testtalvern CASES-FILE [EXPECTED-LIBRARY]
      *>
      *> EXPECTED-LIBRARY: the file the process must have mapped
      *> (resolved path). Ends with "cobol: N passed, N failed"; exit
      *> status 1 on any failure.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. testtalvern.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
      *> DYNAMIC: the file's name is the item's value in every
      *> dialect (-std=ibm takes a bare name as an external name).
           SELECT CASES ASSIGN TO DYNAMIC CASES-PATH
               ORGANIZATION IS LINE SEQUENTIAL
               FILE STATUS IS CASES-STATUS.
           SELECT MAPS ASSIGN TO DYNAMIC MAPS-PATH
               ORGANIZATION IS LINE SEQUENTIAL
               FILE STATUS IS MAPS-STATUS.
       DATA DIVISION.
       FILE SECTION.
       FD  CASES.
       01  CASE-LINE                   PIC X(512).
       FD  MAPS.
       01  MAPS-LINE                   PIC X(1024).
       WORKING-STORAGE SECTION.
       COPY "talvern.cpy".
       01  CASES-PATH                  PIC X(1024).
       01  CASES-STATUS                PIC XX.
       01  MAPS-PATH                   PIC X(1024)
                                       VALUE "/proc/self/maps".
       01  MAPS-STATUS                 PIC XX.
       01  EXPECTED-LIBRARY            PIC X(1024) VALUE SPACES.
       01  MAPPED-LIBRARY              PIC X(1024) VALUE SPACES.
       01  ARGUMENTS                   PIC 99.
       01  AT-END-OF-CASES             PIC X VALUE "N".
           88  NO-MORE-CASES           VALUE "Y".
      *> One case, as flatten.py writes it.
       01  CASE-FIELDS.
           05  F-KIND                  PIC X.
               88  SINGLE-DES          VALUE "S".
           05  F-DIRECTION             PIC X.
               88  ENCRYPTING          VALUE "E".
           05  F-MODE                  PIC X.
               88  ECB-MODE            VALUE "B".
               88  CBC-MODE            VALUE "C".
               88  SET-UP-ONLY         VALUE "N".
           05  F-GROUP                 PIC X.
               88  CAVP-RECORD         VALUE "C".
           05  F-SCREENING             PIC 9.
           05  F-KEYS                  PIC X(48).
           05  F-IV                    PIC X(16).
           05  F-INPUT                 PIC X(160).
           05  F-OUTPUT                PIC X(160).
           05  F-LABEL                 PIC X(100).
       01  LABEL-AT                    PIC 999.
      *> Hex to bytes and back.
       01  HEX-DIGITS                  PIC X(16)
                                       VALUE "0123456789abcdef".
       01  HEX-IN                      PIC X(160).
       01  BYTES-OUT                   PIC X(80).
       01  BYTE-COUNT                  PIC 999.
       01  BAD-HEX                     PIC X.
       01  NIBBLE-CHAR                 PIC X.
       01  NIBBLE                      PIC 99.
       01  HIGH-NIBBLE                 PIC 99.
       01  BYTE-VALUE                  PIC 999.
       01  HEX-OUT                     PIC X(160).
       01  I                           PIC 999.
      *> The message: its blocks in, the expected and the actual out.
       01  MESSAGE-IN                  PIC X(80).
       01  MESSAGE-EXPECTED            PIC X(80).
       01  MESSAGE-OUT                 PIC X(80).
       01  MESSAGE-BYTES               PIC 999.
       01  BLOCKS                      PIC 99.
       01  BLOCK-NO                    PIC 99.
       01  AT-BYTE                     PIC 999.
       01  NONZERO-RESULTS             PIC 999.
      *> Counts.
       01  PASSED                      PIC 9(6) VALUE 0.
       01  FAILED                      PIC 9(6) VALUE 0.
       01  EXAMPLE-CASES               PIC 9(6) VALUE 0.
       01  CAVP-SINGLE                 PIC 9(6) VALUE 0.
       01  CAVP-TRIPLE                 PIC 9(6) VALUE 0.
       01  SHOWN-COUNT                 PIC Z(5)9.
       01  SHOWN-COUNT-2               PIC Z(5)9.
       01  SHOWN-RESULT                PIC -9(9).

       PROCEDURE DIVISION.
       MAIN-LINE.
           ACCEPT ARGUMENTS FROM ARGUMENT-NUMBER
           IF ARGUMENTS < 1 OR ARGUMENTS > 2
               DISPLAY "usage: testtalvern CASES-FILE "
                       "[EXPECTED-LIBRARY]"
               MOVE 2 TO RETURN-CODE
               STOP RUN
           END-IF
           ACCEPT CASES-PATH FROM ARGUMENT-VALUE
           IF ARGUMENTS = 2
               ACCEPT EXPECTED-LIBRARY FROM ARGUMENT-VALUE
           END-IF
           OPEN INPUT CASES
           IF CASES-STATUS NOT = "00"
               DISPLAY "FAIL cannot open " FUNCTION TRIM(CASES-PATH)
                       ": status " CASES-STATUS
               ADD 1 TO FAILED
           ELSE
               PERFORM UNTIL NO-MORE-CASES
                   READ CASES
                       AT END SET NO-MORE-CASES TO TRUE
                       NOT AT END PERFORM ONE-CASE
                   END-READ
               END-PERFORM
               CLOSE CASES
           END-IF
           MOVE EXAMPLE-CASES TO SHOWN-COUNT
           DISPLAY "examples: FIPS 81, SP 800-67, NIST TDES and "
                   "screening, " FUNCTION TRIM(SHOWN-COUNT) " cases"
           MOVE CAVP-SINGLE TO SHOWN-COUNT
           MOVE CAVP-TRIPLE TO SHOWN-COUNT-2
           DISPLAY "CAVP: " FUNCTION TRIM(SHOWN-COUNT-2)
                   " records, " FUNCTION TRIM(SHOWN-COUNT)
                   " through single DES, " FUNCTION TRIM(SHOWN-COUNT-2)
                   " through TDEA"
           PERFORM FIND-MAPPED-LIBRARY
           DISPLAY "library: " FUNCTION TRIM(MAPPED-LIBRARY)
           IF ARGUMENTS = 2
               IF MAPPED-LIBRARY = EXPECTED-LIBRARY
                   ADD 1 TO PASSED
               ELSE
                   ADD 1 TO FAILED
                   DISPLAY "FAIL the library mapped is "
                           FUNCTION TRIM(EXPECTED-LIBRARY)
               END-IF
           END-IF
           MOVE PASSED TO SHOWN-COUNT
           MOVE FAILED TO SHOWN-COUNT-2
           DISPLAY "cobol: " FUNCTION TRIM(SHOWN-COUNT) " passed, "
                   FUNCTION TRIM(SHOWN-COUNT-2) " failed"
           IF FAILED > 0
               MOVE 1 TO RETURN-CODE
           ELSE
               MOVE 0 TO RETURN-CODE
           END-IF
           STOP RUN.

      *> Key set-up and its screening, then the message block by block.
       ONE-CASE.
           INITIALIZE CASE-FIELDS
           MOVE 1 TO LABEL-AT
           UNSTRING CASE-LINE DELIMITED BY SPACE
               INTO F-KIND F-DIRECTION F-MODE F-GROUP F-SCREENING
                    F-KEYS F-IV F-INPUT F-OUTPUT
               WITH POINTER LABEL-AT
           END-UNSTRING
           MOVE CASE-LINE(LABEL-AT:) TO F-LABEL
           IF CAVP-RECORD
               IF SINGLE-DES
                   ADD 1 TO CAVP-SINGLE
               ELSE
                   ADD 1 TO CAVP-TRIPLE
               END-IF
           ELSE
               ADD 1 TO EXAMPLE-CASES
           END-IF
           MOVE F-KEYS TO HEX-IN
           PERFORM HEX-TO-BYTES
           IF SINGLE-DES
               MOVE BYTES-OUT(1:8) TO TALVERN-KEY
               CALL "desinit" USING TALVERN-KEY
                    RETURNING TALVERN-RESULT
           ELSE
               MOVE BYTES-OUT(1:24) TO TALVERN-KEYS
               CALL "des3init" USING TALVERN-KEYS
                    RETURNING TALVERN-RESULT
           END-IF
           IF BAD-HEX = "N" AND TALVERN-RESULT = F-SCREENING
               ADD 1 TO PASSED
           ELSE
               ADD 1 TO FAILED
               MOVE TALVERN-RESULT TO SHOWN-RESULT
               DISPLAY "FAIL " FUNCTION TRIM(F-LABEL)
                       ": key set-up returned " SHOWN-RESULT
                       ", expected " F-SCREENING
           END-IF
           IF NOT SET-UP-ONLY
               PERFORM RUN-MESSAGE
           END-IF.

       RUN-MESSAGE.
           MOVE F-INPUT TO HEX-IN
           PERFORM HEX-TO-BYTES
           MOVE BYTES-OUT TO MESSAGE-IN
           MOVE BYTE-COUNT TO MESSAGE-BYTES
           MOVE F-OUTPUT TO HEX-IN
           PERFORM HEX-TO-BYTES
           MOVE BYTES-OUT TO MESSAGE-EXPECTED
           IF BAD-HEX = "Y" OR BYTE-COUNT NOT = MESSAGE-BYTES
                   OR MESSAGE-BYTES = 0
                   OR FUNCTION MOD(MESSAGE-BYTES, 8) NOT = 0
               ADD 1 TO FAILED
               DISPLAY "FAIL " FUNCTION TRIM(F-LABEL)
                       ": not whole blocks in and out"
               EXIT PARAGRAPH
           END-IF
           IF CBC-MODE
               MOVE F-IV TO HEX-IN
               PERFORM HEX-TO-BYTES
               MOVE BYTES-OUT(1:8) TO TALVERN-CHAIN
           END-IF
           MOVE SPACES TO MESSAGE-OUT
           MOVE 0 TO NONZERO-RESULTS
           DIVIDE MESSAGE-BYTES BY 8 GIVING BLOCKS
           PERFORM VARYING BLOCK-NO FROM 1 BY 1
                   UNTIL BLOCK-NO > BLOCKS
               COMPUTE AT-BYTE = (BLOCK-NO - 1) * 8 + 1
               MOVE MESSAGE-IN(AT-BYTE:8) TO TALVERN-INPUT
               PERFORM ONE-BLOCK
               IF TALVERN-RESULT NOT = 0
                   ADD 1 TO NONZERO-RESULTS
               END-IF
               MOVE TALVERN-OUTPUT TO MESSAGE-OUT(AT-BYTE:8)
      *> The next chaining block: the cipher block, which is the
      *> output when encrypting and the input when decrypting.
               IF CBC-MODE
                   IF ENCRYPTING
                       MOVE TALVERN-OUTPUT TO TALVERN-CHAIN
                   ELSE
                       MOVE TALVERN-INPUT TO TALVERN-CHAIN
                   END-IF
               END-IF
           END-PERFORM
           IF MESSAGE-OUT(1:MESSAGE-BYTES)
                   = MESSAGE-EXPECTED(1:MESSAGE-BYTES)
                   AND NONZERO-RESULTS = 0
               ADD 1 TO PASSED
           ELSE
               ADD 1 TO FAILED
               MOVE MESSAGE-OUT TO BYTES-OUT
               PERFORM BYTES-TO-HEX
               DISPLAY "FAIL " FUNCTION TRIM(F-LABEL) ": "
                       HEX-OUT(1:MESSAGE-BYTES * 2) ", expected "
                       F-OUTPUT(1:MESSAGE-BYTES * 2)
                       ", non-zero results " NONZERO-RESULTS
           END-IF.

      *> The one operation this case calls for, on TALVERN-INPUT.
       ONE-BLOCK.
           EVALUATE TRUE ALSO TRUE ALSO TRUE
               WHEN SINGLE-DES ALSO ENCRYPTING ALSO ECB-MODE
                   CALL "ecbencode" USING TALVERN-OUTPUT TALVERN-INPUT
                        RETURNING TALVERN-RESULT
               WHEN SINGLE-DES ALSO NOT ENCRYPTING ALSO ECB-MODE
                   CALL "ecbdecode" USING TALVERN-OUTPUT TALVERN-INPUT
                        RETURNING TALVERN-RESULT
               WHEN SINGLE-DES ALSO ENCRYPTING ALSO CBC-MODE
                   CALL "cbcencode" USING TALVERN-CHAIN TALVERN-OUTPUT
                        TALVERN-INPUT RETURNING TALVERN-RESULT
               WHEN SINGLE-DES ALSO NOT ENCRYPTING ALSO CBC-MODE
                   CALL "cbcdecode" USING TALVERN-CHAIN TALVERN-OUTPUT
                        TALVERN-INPUT RETURNING TALVERN-RESULT
               WHEN NOT SINGLE-DES ALSO ENCRYPTING ALSO ECB-MODE
                   CALL "ecb3encode" USING TALVERN-OUTPUT
                        TALVERN-INPUT RETURNING TALVERN-RESULT
               WHEN NOT SINGLE-DES ALSO NOT ENCRYPTING ALSO ECB-MODE
                   CALL "ecb3decode" USING TALVERN-OUTPUT
                        TALVERN-INPUT RETURNING TALVERN-RESULT
               WHEN NOT SINGLE-DES ALSO ENCRYPTING ALSO CBC-MODE
                   CALL "cbc3encode" USING TALVERN-CHAIN
                        TALVERN-OUTPUT TALVERN-INPUT
                        RETURNING TALVERN-RESULT
               WHEN OTHER
                   CALL "cbc3decode" USING TALVERN-CHAIN
                        TALVERN-OUTPUT TALVERN-INPUT
                        RETURNING TALVERN-RESULT
           END-EVALUATE.

      *> HEX-IN (hex digits up to the first space) into BYTES-OUT and
      *> BYTE-COUNT; BAD-HEX "Y" on anything else.
       HEX-TO-BYTES.
           MOVE LOW-VALUES TO BYTES-OUT
           MOVE "N" TO BAD-HEX
           MOVE 0 TO BYTE-COUNT
           IF HEX-IN(1:1) = "-"
               EXIT PARAGRAPH
           END-IF
           MOVE 0 TO I
           INSPECT HEX-IN TALLYING I FOR CHARACTERS BEFORE INITIAL " "
           IF FUNCTION MOD(I, 2) NOT = 0
               MOVE "Y" TO BAD-HEX
           END-IF
           DIVIDE I BY 2 GIVING BYTE-COUNT
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > BYTE-COUNT
               MOVE HEX-IN(2 * I - 1:1) TO NIBBLE-CHAR
               PERFORM HEX-NIBBLE
               MOVE NIBBLE TO HIGH-NIBBLE
               MOVE HEX-IN(2 * I:1) TO NIBBLE-CHAR
               PERFORM HEX-NIBBLE
               COMPUTE BYTE-VALUE = HIGH-NIBBLE * 16 + NIBBLE
               MOVE FUNCTION CHAR(BYTE-VALUE + 1) TO BYTES-OUT(I:1)
           END-PERFORM.

       HEX-NIBBLE.
           EVALUATE TRUE
               WHEN NIBBLE-CHAR >= "0" AND NIBBLE-CHAR <= "9"
                   COMPUTE NIBBLE = FUNCTION ORD(NIBBLE-CHAR)
                                  - FUNCTION ORD("0")
               WHEN NIBBLE-CHAR >= "a" AND NIBBLE-CHAR <= "f"
                   COMPUTE NIBBLE = FUNCTION ORD(NIBBLE-CHAR)
                                  - FUNCTION ORD("a") + 10
               WHEN OTHER
                   MOVE 0 TO NIBBLE
                   MOVE "Y" TO BAD-HEX
           END-EVALUATE.

      *> BYTES-OUT (80 bytes) into HEX-OUT.
       BYTES-TO-HEX.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 80
               COMPUTE BYTE-VALUE = FUNCTION ORD(BYTES-OUT(I:1)) - 1
               MOVE HEX-DIGITS(BYTE-VALUE / 16 + 1:1)
                 TO HEX-OUT(2 * I - 1:1)
               MOVE HEX-DIGITS(FUNCTION MOD(BYTE-VALUE, 16) + 1:1)
                 TO HEX-OUT(2 * I:1)
           END-PERFORM.

      *> The file of this process's mapping that holds the library:
      *> /proc/self/maps names it resolved, from its first "/" on.
       FIND-MAPPED-LIBRARY.
           OPEN INPUT MAPS
           IF MAPS-STATUS NOT = "00"
               EXIT PARAGRAPH
           END-IF
           PERFORM UNTIL MAPS-STATUS NOT = "00"
                   OR MAPPED-LIBRARY NOT = SPACES
               READ MAPS
                   NOT AT END
                       MOVE 0 TO I
                       INSPECT MAPS-LINE TALLYING I
                           FOR ALL "/libtalvern"
                       IF I > 0
                           MOVE 0 TO I
                           INSPECT MAPS-LINE TALLYING I
                               FOR CHARACTERS BEFORE INITIAL "/"
                           MOVE MAPS-LINE(I + 1:) TO MAPPED-LIBRARY
                       END-IF
               END-READ
           END-PERFORM
           CLOSE MAPS.
