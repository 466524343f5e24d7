      *> talvern.cpy - TALVERN for COBOL: DES (FIPS 46-3) and
      *> three-key TDEA (NIST SP 800-67), one 8-byte block per call,
      *> in ECB or as one step of CBC (FIPS 81). The same operations
      *> as include/talvern.h; the manual is talvern(3).
      *>
      *> COPY "talvern.cpy" in WORKING-STORAGE gives the screening
      *> values and one item of each layout the library takes. The
      *> library examines no argument: pass exactly these sizes, a
      *> PIC X(8) for every key, block and chaining block, a PIC X(24)
      *> for the three TDEA keys, all BY REFERENCE; the result, an
      *> int32, goes into a PIC S9(9) COMP-5 through RETURNING.
      *>
      *>   CALL "desinit"   USING TALVERN-KEY RETURNING TALVERN-RESULT
      *>   CALL "des3init"  USING TALVERN-KEYS RETURNING TALVERN-RESULT
      *>   CALL "ecbencode"  USING TALVERN-OUTPUT TALVERN-INPUT
      *>                     RETURNING TALVERN-RESULT
      *>   CALL "cbcencode"  USING TALVERN-CHAIN TALVERN-OUTPUT
      *>                     TALVERN-INPUT RETURNING TALVERN-RESULT
      *> and the same for ecbdecode, cbcdecode (single DES) and
      *> ecb3encode, cbc3encode, ecb3decode, cbc3decode (TDEA). The
      *> names are the C names, in lower case. desinit and des3init
      *> return TALVERN-KEY-OK, -WEAK or -SEMIWEAK (des3init the OR
      *> of its three keys' results, 0 to 3); weak keys are installed
      *> all the same. The block operations return 0. The output may
      *> be the same item as the input (and as the chain). In CBC the
      *> caller carries the chaining block: the IV first, then the
      *> previous cipher block (the output when encrypting, the input
      *> when decrypting); cbcdemo.cob shows it.
      *>
      *> How GnuCOBOL finds the library (Linux), one of:
      *> - link it: cobc -x -fstatic-call app.cob -ltalvern (-L a
      *>   folder holding libtalvern.so, which libtalvern-dev
      *>   installs); the program loads libtalvern.so.1 when it
      *>   starts. -fstatic-call links each CALL of a literal to the
      *>   function; without it GnuCOBOL resolves the name at run
      *>   time, and the linker leaves out a library nothing refers
      *>   to, so -ltalvern alone is not enough;
      *> - or have the run-time load it before the first CALL:
      *>   COB_PRE_LOAD=<path of the library file>, or
      *>   COB_PRE_LOAD=libtalvern with COB_LIBRARY_PATH=<folder
      *>   holding libtalvern.so>.
      *> Otherwise CALL "desinit" fails: module 'desinit' not found.
      *>
      *> Windows: talvern.dll. A 64-bit program calls the -win64 DLL
      *> with plain CALLs (x64 has one calling convention). A 32-bit
      *> program calls the -win32 DLL (cdecl, the C convention) with
      *> plain CALLs in GnuCOBOL, which calls through C. The
      *> -win32-stdcall DLL needs every CALL to use stdcall. GnuCOBOL
      *> takes SPECIAL-NAMES. CALL-CONVENTION 74 IS WINAPI. with
      *> CALL WINAPI "desinit" ..., which also links the call
      *> statically (link with the zip's import library), or
      *> CALL STDCALL "desinit" .... Those forms were
      *> compiled here with GnuCOBOL 3.1 on Linux, which has one
      *> convention; they were not run on Windows. A wrong convention
      *> corrupts the stack of a 32-bit program.
      *>
      *> The library holds one key state per process: desinit and
      *> des3init must not run at the same time as any other call,
      *> and both replace key 1, which serves single DES and TDEA.
      *
      *> Key screening results: distinct bits.
       78  TALVERN-KEY-OK              VALUE 0.
       78  TALVERN-KEY-WEAK            VALUE 1.
       78  TALVERN-KEY-SEMIWEAK        VALUE 2.
      *> One DES key, parity bits (the low bit of each byte) included.
       01  TALVERN-KEY                 PIC X(8).
      *> The three TDEA keys, key 1 first.
       01  TALVERN-KEYS.
           05  TALVERN-KEY-1           PIC X(8).
           05  TALVERN-KEY-2           PIC X(8).
           05  TALVERN-KEY-3           PIC X(8).
      *> Blocks: the chaining block, the input and the output.
       01  TALVERN-CHAIN               PIC X(8).
       01  TALVERN-INPUT               PIC X(8).
       01  TALVERN-OUTPUT              PIC X(8).
      *> What every operation returns, an int32.
       01  TALVERN-RESULT              PIC S9(9) COMP-5.
