000100* A payment shop's program as mainframe shops write it: fixed     SHOP
000200* format, sequence numbers in columns 1-6, comments marked in     SHOP
000300* column 7, the program's name in columns 73-80, upper case       SHOP
000400* throughout (COPY TALVERN., CALL STATIC 'DESINIT'), -std=ibm.    SHOP
000500* Where file names are case-sensitive it takes -ffold-copy=lower  SHOP
000600* and -ffold-call=lower, as the copybook says. The copybook is    SHOP
000700* copied in WORKING-STORAGE and, in a nested program, in LINKAGE. SHOP
000800* Ends with "shop: N passed, N failed"; RETURN-CODE 1 on failure. SHOP
000900 IDENTIFICATION DIVISION.                                         SHOP
001000 PROGRAM-ID. SHOP.                                                SHOP
001100 DATA DIVISION.                                                   SHOP
001200 WORKING-STORAGE SECTION.                                         SHOP
001300     COPY TALVERN.                                                SHOP
001400 01  WS-PASSED              PIC 99 VALUE 0.                       SHOP
001500 01  WS-FAILED              PIC 99 VALUE 0.                       SHOP
001600 01  WS-SHOWN               PIC Z9.                               SHOP
001700 01  WS-SHOWN-FAILED        PIC Z9.                               SHOP
001800 01  WS-ROW                 PIC 9.                                SHOP
001900 01  WS-GOT                 PIC X(5).                             SHOP
002000 01  WS-DIGIT               PIC 9.                                SHOP
002100*    DES3INIT'S RESULT FOR EACH SET OF KEYS, THEN WHICH 88-LEVELS SHOP
002200*    HOLD: SCREENED-OK, -NOT-OK, -WEAK, -SEMIWEAK.                SHOP
002300 01  WS-CASES.                                                    SHOP
002400     05  FILLER PIC X(24) VALUE                                   SHOP
002500         X"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123".     SHOP
002600     05  FILLER PIC X(5) VALUE "0YNNN".                           SHOP
002700     05  FILLER PIC X(24) VALUE                                   SHOP
002800         X"0101010101010101456789ABCDEF0123456789ABCDEF0123".     SHOP
002900     05  FILLER PIC X(5) VALUE "1NYYN".                           SHOP
003000     05  FILLER PIC X(24) VALUE                                   SHOP
003100         X"01FE01FE01FE01FE456789ABCDEF0123456789ABCDEF0123".     SHOP
003200     05  FILLER PIC X(5) VALUE "2NYNY".                           SHOP
003300     05  FILLER PIC X(24) VALUE                                   SHOP
003400         X"010101010101010101FE01FE01FE01FE456789ABCDEF0123".     SHOP
003500     05  FILLER PIC X(5) VALUE "3NYYY".                           SHOP
003600 01  WS-CASE-TABLE REDEFINES WS-CASES.                            SHOP
003700     05  WS-CASE OCCURS 4.                                        SHOP
003800         10  WS-KEYS        PIC X(24).                            SHOP
003900         10  WS-EXPECTED    PIC X(5).                             SHOP
004000 PROCEDURE DIVISION.                                              SHOP
004100     PERFORM VARYING WS-ROW FROM 1 BY 1 UNTIL WS-ROW > 4          SHOP
004200         MOVE WS-KEYS(WS-ROW) TO TALVERN-KEYS                     SHOP
004300         CALL STATIC 'DES3INIT' USING TALVERN-KEYS                SHOP
004400              RETURNING TALVERN-RESULT                            SHOP
004500         MOVE TALVERN-RESULT TO WS-DIGIT                          SHOP
004600         MOVE WS-DIGIT TO WS-GOT(1:1)                             SHOP
004700         MOVE 'NNNN' TO WS-GOT(2:4)                               SHOP
004800         IF TALVERN-SCREENED-OK                                   SHOP
004900             MOVE 'Y' TO WS-GOT(2:1)                              SHOP
005000         END-IF                                                   SHOP
005100         IF TALVERN-SCREENED-NOT-OK                               SHOP
005200             MOVE 'Y' TO WS-GOT(3:1)                              SHOP
005300         END-IF                                                   SHOP
005400         IF TALVERN-SCREENED-WEAK                                 SHOP
005500             MOVE 'Y' TO WS-GOT(4:1)                              SHOP
005600         END-IF                                                   SHOP
005700         IF TALVERN-SCREENED-SEMIWEAK                             SHOP
005800             MOVE 'Y' TO WS-GOT(5:1)                              SHOP
005900         END-IF                                                   SHOP
006000         IF WS-GOT = WS-EXPECTED(WS-ROW)                          SHOP
006100             ADD 1 TO WS-PASSED                                   SHOP
006200         ELSE                                                     SHOP
006300             ADD 1 TO WS-FAILED                                   SHOP
006400             DISPLAY 'FAIL DES3INIT CASE ' WS-ROW ': ' WS-GOT     SHOP
006500                     ', EXPECTED ' WS-EXPECTED(WS-ROW)            SHOP
006600         END-IF                                                   SHOP
006700     END-PERFORM                                                  SHOP
006800*    FIPS 81: "Now is t" UNDER 0123456789ABCDEF, IN A NESTED      SHOP
006900*    PROGRAM THAT HAS THE COPYBOOK'S ITEMS IN ITS LINKAGE SECTION.SHOP
007000     MOVE X'0123456789ABCDEF' TO TALVERN-KEY                      SHOP
007100     MOVE X'4E6F772069732074' TO TALVERN-INPUT                    SHOP
007200     CALL 'ECBCHECK' USING TALVERN-KEY TALVERN-INPUT              SHOP
007300          TALVERN-OUTPUT TALVERN-RESULT                           SHOP
007400     IF TALVERN-SCREENED-OK                                       SHOP
007500        AND TALVERN-OUTPUT = X'3FA40E8A984D4815'                  SHOP
007600         ADD 1 TO WS-PASSED                                       SHOP
007700     ELSE                                                         SHOP
007800         ADD 1 TO WS-FAILED                                       SHOP
007900         DISPLAY 'FAIL FIPS 81 ECB THROUGH LINKAGE'               SHOP
008000     END-IF                                                       SHOP
008100     MOVE WS-PASSED TO WS-SHOWN                                   SHOP
008200     MOVE WS-FAILED TO WS-SHOWN-FAILED                            SHOP
008300     DISPLAY 'shop: ' FUNCTION TRIM(WS-SHOWN) ' passed, '         SHOP
008400             FUNCTION TRIM(WS-SHOWN-FAILED) ' failed'             SHOP
008500     IF WS-FAILED > 0 MOVE 1 TO RETURN-CODE END-IF                SHOP
008600     STOP RUN.                                                    SHOP
008700 IDENTIFICATION DIVISION.                                         SHOP
008800 PROGRAM-ID. ECBCHECK.                                            SHOP
008900 DATA DIVISION.                                                   SHOP
009000 LINKAGE SECTION.                                                 SHOP
009100     COPY TALVERN.                                                SHOP
009200 PROCEDURE DIVISION USING TALVERN-KEY TALVERN-INPUT TALVERN-OUTPUTSHOP
009300                          TALVERN-RESULT.                         SHOP
009400     CALL STATIC 'DESINIT' USING TALVERN-KEY                      SHOP
009500          RETURNING TALVERN-RESULT                                SHOP
009600     CALL STATIC 'ECBENCODE' USING TALVERN-OUTPUT TALVERN-INPUT   SHOP
009700     GOBACK.                                                      SHOP
009800 END PROGRAM ECBCHECK.                                            SHOP
009900 END PROGRAM SHOP.                                                SHOP
