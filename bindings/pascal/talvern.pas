{ talvern.pas - TALVERN for Delphi and Free Pascal: DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67),
  one 8-byte block per call, in ECB or as one step of CBC (FIPS 81). The same declarations as
  include/talvern.h; the manual is talvern(3).

  Two layers:
  - the ten imports, by name, under the names talvern_desinit ... talvern_cbc3decode. They take pointers
    and check nothing, like the C functions: a buffer of the wrong size compiles and corrupts memory;
  - typed wrappers under the C names (desinit ... cbc3decode) over fixed-size arrays: TDesKey and
    TDesBlock (8 bytes), TDes3Keys (24 bytes). An argument of any other size or type does not compile.
  Use the wrappers.

  Library: talvern.dll on Windows; elsewhere the shared object libtalvern.so.1 (Debian's libtalvern1).
  Free Pascal links Linux programs with -ltalvern, so at link time it needs libtalvern.so (libtalvern-dev,
  or a link to libtalvern.so.1 in a folder given with -Fl); at run time the program loads libtalvern.so.1.

  Compiling: Free Pascal writes the compiled unit (talvern.ppu, talvern.o) into the unit output folder,
  which is the unit's own folder unless -FU names another. Give it a folder of your own, so that a
  read-only copy (/usr/share/talvern/bindings/pascal of libtalvern-dev) serves and a checkout stays clean:
      mkdir -p units
      fpc -Fu/usr/share/talvern/bindings/pascal -FUunits app.pas
  (from a source tree: fpc -Fubindings/pascal -FUunits -Flbuild/release app.pas, then run the program
  with LD_LIBRARY_PATH=build/release).

  Calling convention: cdecl, which every build of the library uses except the 32-bit Windows DLL built with
  TALVERN_STDCALL (the -win32-stdcall release). For that one, define TALVERN_STDCALL for the whole project
  (Delphi: Project > Options > Conditional defines; Free Pascal: -dTALVERN_STDCALL). A wrong choice is not
  caught by anyone and corrupts the stack of a 32-bit program. As in talvern.h, the symbol counts on 32-bit
  Windows only: every other target (64-bit Windows, Linux, any other) imports cdecl whether or not it is
  defined, so one set of project options serves every target.

  Import by ordinal (Windows only; the DLL numbers its exports 1 to 10): replace each
      external TalvernLibrary name 'desinit';
  below by
      external TalvernLibrary index 1;
  with the ordinals 1 desinit, 2 des3init, 3 ecbencode, 4 cbcencode, 5 ecb3encode, 6 cbc3encode,
  7 ecbdecode, 8 cbcdecode, 9 ecb3decode, 10 cbc3decode (TALVERN_ORDINAL_... in talvern.h).

  The library holds one key state per process: desinit and des3init must not run at the same time as any
  other call, and both replace key 1, which serves single DES and TDEA alike.

  Example:
    uses talvern;
    var Key: TDesKey = ($01, $23, $45, $67, $89, $AB, $CD, $EF);
        Plain: TDesBlock = ($4E, $6F, $77, $20, $69, $73, $20, $74); // "Now is t"
        Cipher: TDesBlock;
    begin
      if desinit(Key) <> TALVERN_KEY_OK then WriteLn('weak key');
      ecbencode(Cipher, Plain); // 3F A4 0E 8A 98 4D 48 15
    end. }
unit talvern;

{$IFDEF FPC}
  {$MODE DELPHI}
  { A Free Pascal program links no C library, and libtalvern.so.1 needs none: a process with no libc in
    it computes the right answers and then, at exit, glibc's loader fails an assertion in _dl_fini
    ("Inconsistency detected by ld.so") and the program exits with 127. Linking libc avoids that. }
  {$IFDEF UNIX}
    {$LINKLIB c}
  {$ENDIF}
{$ENDIF}

{ The convention of the imports, decided as talvern.h decides it: stdcall only on 32-bit Windows with
  TALVERN_STDCALL defined (Free Pascal and Delphi define WIN64 on every 64-bit Windows target). }
{$IF DEFINED(TALVERN_STDCALL) AND DEFINED(MSWINDOWS) AND NOT DEFINED(WIN64)}
  {$DEFINE TALVERN_CALL_STDCALL}
{$IFEND}

interface

const
  { Key screening results. They are distinct bits: des3init returns the OR of its three keys' results.
    The names are talvern.h's: use the TALVERN_ ones; KEY_OK, KEY_WEAK and KEY_SEMIWEAK, the same
    values, stay for the programs that use them. }
  TALVERN_KEY_OK = 0;       { the key is no DES weak or semi-weak key }
  TALVERN_KEY_WEAK = 1;     { the key is one of the four DES weak keys }
  TALVERN_KEY_SEMIWEAK = 2; { the key is one of the twelve DES semi-weak keys }
  KEY_OK = TALVERN_KEY_OK;
  KEY_WEAK = TALVERN_KEY_WEAK;
  KEY_SEMIWEAK = TALVERN_KEY_SEMIWEAK;

{$IFDEF MSWINDOWS}
  TalvernLibrary = 'talvern.dll';
{$ELSE}
  TalvernLibrary = 'libtalvern.so.1';
{$ENDIF}

type
  TDesBlock = array[0..7] of Byte;  { one block, byte 0 first }
  TDesKey = TDesBlock;              { one DES key, parity bits (the low bit of each byte) included }
  TDes3Keys = array[0..23] of Byte; { TDEA keys 1, 2 and 3: bytes 0-7, 8-15 and 16-23 }

{ --- The ten imports: pointers, no checks, exactly as the C functions. Prefer the wrappers below. --- }

function talvern_desinit(Key: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'desinit';
function talvern_des3init(Keys: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'des3init';
function talvern_ecbencode(Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'ecbencode';
function talvern_cbcencode(Chain, Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'cbcencode';
function talvern_ecb3encode(Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'ecb3encode';
function talvern_cbc3encode(Chain, Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'cbc3encode';
function talvern_ecbdecode(Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'ecbdecode';
function talvern_cbcdecode(Chain, Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'cbcdecode';
function talvern_ecb3decode(Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'ecb3decode';
function talvern_cbc3decode(Chain, Output, Input: PByte): Integer;
  {$IFDEF TALVERN_CALL_STDCALL} stdcall; {$ELSE} cdecl; {$ENDIF} external TalvernLibrary name 'cbc3decode';

{ --- Typed wrappers: the C names and argument order, over arrays of the right size. --- }

{ Installs Key as the single-DES key, which is also TDEA key 1. Returns TALVERN_KEY_OK, TALVERN_KEY_WEAK or TALVERN_KEY_SEMIWEAK;
  weak keys are installed too. }
function desinit(const Key: TDesKey): Integer;
{ Installs the three TDEA keys. Returns the OR of their screening results, 0 to 3. }
function des3init(const Keys: TDes3Keys): Integer;
{ Keys 1, 2 and 3 side by side, for des3init. Two-key TDEA (keying option 2) is Des3Keys(K1, K2, K1). }
function Des3Keys(const Key1, Key2, Key3: TDesKey): TDes3Keys;

{ Block operations. Output may be the same variable as Input (and as Chain), so it is a var parameter
  (an out parameter would be trashed on entry by Free Pascal's -gt before Input is read). The caller
  carries the CBC chaining block: the IV first, then the previous cipher block, in both directions. }
procedure ecbencode(var Output: TDesBlock; const Input: TDesBlock);                          { E1(Input) }
procedure cbcencode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock);  { E1(Input xor Chain) }
procedure ecbdecode(var Output: TDesBlock; const Input: TDesBlock);                          { D1(Input) }
procedure cbcdecode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock);  { D1(Input) xor Chain }
procedure ecb3encode(var Output: TDesBlock; const Input: TDesBlock);                         { E3(D2(E1(Input))) }
procedure cbc3encode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock); { E3(D2(E1(Input xor Chain))) }
procedure ecb3decode(var Output: TDesBlock; const Input: TDesBlock);                         { D1(E2(D3(Input))) }
procedure cbc3decode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock); { D1(E2(D3(Input))) xor Chain }

implementation

{ The library reads every input before it writes the output, so Output may alias Input or Chain. The
  copies below keep that true whatever way the compiler passes a const array. }

function desinit(const Key: TDesKey): Integer;
var
  K: TDesKey;
begin
  K := Key;
  Result := talvern_desinit(@K[0]);
  FillChar(K, SizeOf(K), 0);
end;

function des3init(const Keys: TDes3Keys): Integer;
var
  K: TDes3Keys;
begin
  K := Keys;
  Result := talvern_des3init(@K[0]);
  FillChar(K, SizeOf(K), 0);
end;

function Des3Keys(const Key1, Key2, Key3: TDesKey): TDes3Keys;
begin
  Move(Key1[0], Result[0], 8);
  Move(Key2[0], Result[8], 8);
  Move(Key3[0], Result[16], 8);
end;

procedure ecbencode(var Output: TDesBlock; const Input: TDesBlock);
var
  I: TDesBlock;
begin
  I := Input;
  talvern_ecbencode(@Output[0], @I[0]);
end;

procedure cbcencode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock);
var
  C, I: TDesBlock;
begin
  C := Chain;
  I := Input;
  talvern_cbcencode(@C[0], @Output[0], @I[0]);
end;

procedure ecbdecode(var Output: TDesBlock; const Input: TDesBlock);
var
  I: TDesBlock;
begin
  I := Input;
  talvern_ecbdecode(@Output[0], @I[0]);
end;

procedure cbcdecode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock);
var
  C, I: TDesBlock;
begin
  C := Chain;
  I := Input;
  talvern_cbcdecode(@C[0], @Output[0], @I[0]);
end;

procedure ecb3encode(var Output: TDesBlock; const Input: TDesBlock);
var
  I: TDesBlock;
begin
  I := Input;
  talvern_ecb3encode(@Output[0], @I[0]);
end;

procedure cbc3encode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock);
var
  C, I: TDesBlock;
begin
  C := Chain;
  I := Input;
  talvern_cbc3encode(@C[0], @Output[0], @I[0]);
end;

procedure ecb3decode(var Output: TDesBlock; const Input: TDesBlock);
var
  I: TDesBlock;
begin
  I := Input;
  talvern_ecb3decode(@Output[0], @I[0]);
end;

procedure cbc3decode(const Chain: TDesBlock; var Output: TDesBlock; const Input: TDesBlock);
var
  C, I: TDesBlock;
begin
  C := Chain;
  I := Input;
  talvern_cbc3decode(@C[0], @Output[0], @I[0]);
end;

end.
