      *> talvern.cpy - TALVERN for COBOL: DES (FIPS 46-3) and
      *> three-key TDEA (NIST SP 800-67), one 8-byte block per call,
      *> in ECB or as one step of CBC (FIPS 81). The same operations
      *> as include/talvern.h; the manual is talvern(3). Fixed or free
      *> format alike (cobc -free, or >>SOURCE FORMAT IS FREE written
      *> from column 8: GnuCOBOL 3.1 reads columns 1-6 of a fixed-
      *> format line as the sequence area), in GnuCOBOL's default
      *> dialect and in -std=ibm and -std=mf; not in the -strict ones,
      *> which have no 78-level and no STATIC.
      *>
      *> COPY "talvern.cpy" in WORKING-STORAGE (or in the LINKAGE
      *> SECTION of a subprogram given the items) gives the screening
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
      *> names are the C names, in lower case, and so is this file's.
      *> A program written in upper case (COPY TALVERN., CALL STATIC
      *> 'DESINIT') compiles where file names are case-sensitive
      *> (Linux) with cobc -ffold-copy=lower -ffold-call=lower;
      *> -ffold-call=upper calls DESINIT, which the library lacks.
      *> desinit returns
      *> TALVERN-KEY-OK, -WEAK or -SEMIWEAK; des3init the OR of its
      *> three keys' results, 0 to 3 (3: a weak and a semi-weak key),
      *> so test the result with the 88-levels TALVERN-SCREENED-OK,
      *> -NOT-OK, -WEAK and -SEMIWEAK, which take 3 as well, not with
      *> "= TALVERN-KEY-WEAK". Weak keys are installed all the same.
      *> The block operations return 0. The output may be the same
      *> item as the input (and as the chain). In CBC the caller
      *> carries the chaining block: the IV first, then the previous
      *> cipher block (the output when encrypting, the input when
      *> decrypting); cbcdemo.cob shows it.
      *>
      *> Keys, blocks and chains are bytes, not text: write a key as a
      *> hexadecimal literal, MOVE X"0123456789ABCDEF" TO TALVERN-KEY.
      *> MOVE "0123456789ABCDEF" compiles too and installs the ASCII
      *> codes of "01234567" (30 31 ... 37 in hex), another key that
      *> screens TALVERN-KEY-OK. Text is enciphered as the bytes it is
      *> held in: the published examples ("Now is the time for all ")
      *> are ASCII; an EBCDIC program's text gives other cipher blocks.
      *>
      *> The library holds one key state per process: desinit and
      *> des3init must not run at the same time as any other call.
      *> Both install key 1, which serves single DES and TDEA:
      *> desinit after des3init replaces key 1 and keeps keys 2 and 3.
      *>
      *> How GnuCOBOL finds the library (Linux), one of:
      *> - link it: write each call CALL STATIC "desinit" ... and
      *>   compile cobc -x app.cob -L <folder holding libtalvern.so,
      *>   which libtalvern-dev installs> -ltalvern; the program
      *>   loads libtalvern.so.1 when it starts (LD_LIBRARY_PATH, or
      *>   -Q -Wl,-rpath,<folder>, where it is not installed). The
      *>   option -fstatic-call makes every CALL of a literal static
      *>   without STATIC; it applies to the whole program, so one
      *>   that also CALLs a COBOL subprogram by name then fails to
      *>   link. Without STATIC or the option GnuCOBOL resolves the
      *>   name at run time, and the linker leaves out a library
      *>   nothing refers to, so -ltalvern alone is not enough;
      *> - or have the run-time load it before the first CALL:
      *>   COB_PRE_LOAD=<path of the library file>, or
      *>   COB_PRE_LOAD=libtalvern with COB_LIBRARY_PATH=<folder
      *>   holding libtalvern.so>.
      *> Otherwise CALL "desinit" fails: module 'desinit' not found.
      *>
      *> Windows: talvern.dll. A 64-bit program takes the -win64 DLL,
      *> a 32-bit program the -win32 DLL (cdecl, the C convention,
      *> which GnuCOBOL's calls use): CALL STATIC "desinit" ...,
      *> linked with the zip's import library (lib/libtalvern.dll.a or
      *> lib/talvern.lib), or plain CALLs with COB_PRE_LOAD=talvern.
      *> Not the -win32-stdcall DLL: GnuCOBOL links no call to it.
      *> A CALL STATIC is a C call, and GnuCOBOL declares a static
      *> STDCALL or WINAPI call without its parameters, so it refers
      *> to _desinit@0, which no import library has (the DLL's stdcall
      *> callers refer to _desinit@4). A wrong convention corrupts the
      *> stack of a 32-bit program. These links are checked with
      *> mingw-w64 on the C GnuCOBOL 3.1 writes; no program ran.
      *>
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
      *> What every operation returns, an int32; after desinit or
      *> des3init, the screening (3 is a weak and a semi-weak key).
       01  TALVERN-RESULT              PIC S9(9) COMP-5.
           88  TALVERN-SCREENED-OK         VALUE 0.
           88  TALVERN-SCREENED-NOT-OK     VALUE 1 THRU 3.
           88  TALVERN-SCREENED-WEAK       VALUES 1 3.
           88  TALVERN-SCREENED-SEMIWEAK   VALUES 2 3.
