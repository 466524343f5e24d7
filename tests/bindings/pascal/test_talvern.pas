{ The Pascal unit bindings/pascal/talvern.pas against a built or installed library: the FIPS 81 and
  SP 800-67 examples, NIST's TDES examples and every record of the CAVP files, through all ten operations
  of the typed wrappers; key screening; in-place calls.

    test_talvern DATA-DIR [EXPECTED-LIBRARY]

  DATA-DIR holds cavp/ and examples/ (tests/data). EXPECTED-LIBRARY: the file the process must have mapped
  (resolved path), to show which library answered. Ends with "pascal: N passed, N failed"; exit 1 on any
  failure. }
program test_talvern;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils, talvern;

var
  Passed, Failed: Integer;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAIL ', What);
  end;
end;

function HexValue(C: Char): Integer;
begin
  case C of
    '0'..'9': Result := Ord(C) - Ord('0');
    'a'..'f': Result := Ord(C) - Ord('a') + 10;
    'A'..'F': Result := Ord(C) - Ord('A') + 10;
  else
    Result := -1;
  end;
end;

{ Hex digits, spaces allowed between them. }
function HexToBytes(const S: string): TBytes;
var
  I, N, V, Pending: Integer;
begin
  Result := nil;
  SetLength(Result, Length(S) div 2);
  N := 0;
  Pending := -1;
  for I := 1 to Length(S) do
  begin
    if S[I] = ' ' then Continue;
    V := HexValue(S[I]);
    if V < 0 then raise Exception.Create('not hex: ' + S);
    if Pending < 0 then
      Pending := V
    else
    begin
      Result[N] := Byte(Pending shl 4 or V);
      Inc(N);
      Pending := -1;
    end;
  end;
  if Pending >= 0 then raise Exception.Create('odd number of hex digits: ' + S);
  SetLength(Result, N);
end;

function BytesToHex(const B: TBytes): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(B) do Result := Result + LowerCase(IntToHex(B[I], 2));
end;

function SameBytes(const A, B: TBytes): Boolean;
var
  I: Integer;
begin
  Result := Length(A) = Length(B);
  if Result then
    for I := 0 to High(A) do
      if A[I] <> B[I] then Exit(False);
end;

function ToBlock(const B: TBytes; Offset: Integer): TDesBlock;
begin
  if Length(B) < Offset + 8 then raise Exception.Create('not a whole block: ' + BytesToHex(B));
  Move(B[Offset], Result[0], 8);
end;

function ToKey(const S: string): TDesKey;
begin
  Result := ToBlock(HexToBytes(S), 0);
end;

function SameBlock(const A, B: TDesBlock): Boolean;
begin
  Result := CompareMem(@A[0], @B[0], 8);
end;

{ A message of whole blocks through the single-DES (Triple false) or TDEA operations: ECB when IV is
  empty, else CBC with the caller carrying the chaining block. }
function RunMessage(Triple, Encrypt: Boolean; const IV, Input: TBytes): TBytes;
var
  I: Integer;
  Chain, InBlock, OutBlock: TDesBlock;
begin
  Result := nil;
  SetLength(Result, Length(Input));
  if Length(IV) > 0 then Chain := ToBlock(IV, 0);
  I := 0;
  while I + 8 <= Length(Input) do
  begin
    InBlock := ToBlock(Input, I);
    if Length(IV) = 0 then
    begin
      if Triple and Encrypt then ecb3encode(OutBlock, InBlock)
      else if Triple then ecb3decode(OutBlock, InBlock)
      else if Encrypt then ecbencode(OutBlock, InBlock)
      else ecbdecode(OutBlock, InBlock);
    end
    else
    begin
      if Triple and Encrypt then cbc3encode(Chain, OutBlock, InBlock)
      else if Triple then cbc3decode(Chain, OutBlock, InBlock)
      else if Encrypt then cbcencode(Chain, OutBlock, InBlock)
      else cbcdecode(Chain, OutBlock, InBlock);
      if Encrypt then Chain := OutBlock else Chain := InBlock;
    end;
    Move(OutBlock[0], Result[I], 8);
    Inc(I, 8);
  end;
end;

{ The screening the CAVP keys must give: the files' only weak key is 0101010101010101, and none is
  semi-weak (tests/data/cavp/README.md). }
function ExpectedScreening(const Key: TDesKey): Integer;
const
  Weak: TDesKey = ($01, $01, $01, $01, $01, $01, $01, $01);
begin
  if SameBlock(Key, Weak) then Result := KEY_WEAK else Result := KEY_OK;
end;

{ --- the published examples --- }

procedure Fips81;
var
  Key: TDesKey;
  Plain, IV, Ecb, Cbc: TBytes;
  Triple: Boolean;
begin
  Key := ToKey('0123456789abcdef');
  Plain := HexToBytes('4e6f772069732074 68652074696d6520 666f7220616c6c20');
  IV := HexToBytes('1234567890abcdef');
  Ecb := HexToBytes('3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53');
  Cbc := HexToBytes('e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6');
  { Single DES, then TDEA with three equal keys, which is single DES. }
  for Triple := False to True do
  begin
    if Triple then
      Check(des3init(Des3Keys(Key, Key, Key)) = KEY_OK, 'FIPS 81: des3init(K, K, K) screening')
    else
      Check(desinit(Key) = KEY_OK, 'FIPS 81: desinit screening');
    Check(SameBytes(RunMessage(Triple, True, nil, Plain), Ecb), 'FIPS 81 ECB encrypt, triple ' + BoolToStr(Triple, True));
    Check(SameBytes(RunMessage(Triple, False, nil, Ecb), Plain), 'FIPS 81 ECB decrypt, triple ' + BoolToStr(Triple, True));
    Check(SameBytes(RunMessage(Triple, True, IV, Plain), Cbc), 'FIPS 81 CBC encrypt, triple ' + BoolToStr(Triple, True));
    Check(SameBytes(RunMessage(Triple, False, IV, Cbc), Plain), 'FIPS 81 CBC decrypt, triple ' + BoolToStr(Triple, True));
  end;
end;

procedure Sp800_67;
var
  Plain, Cipher: TBytes;
begin
  Check(des3init(Des3Keys(ToKey('0123456789abcdef'), ToKey('23456789abcdef01'), ToKey('456789abcdef0123'))) = KEY_OK,
        'SP 800-67: des3init screening');
  Plain := HexToBytes('5468652071756663 6b2062726f776e20 666f78206a756d70');
  Cipher := HexToBytes('a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900');
  Check(SameBytes(RunMessage(True, True, nil, Plain), Cipher), 'SP 800-67 ECB encrypt');
  Check(SameBytes(RunMessage(True, False, nil, Cipher), Plain), 'SP 800-67 ECB decrypt');
end;

{ NIST's TDES examples with intermediate values (examples/TDES_ECB.txt, TDES_CBC.txt): every case. }
function NistExamples(const Path: string): Integer;
var
  F: TextFile;
  Line, Field, Title: string;
  InCase: Boolean;
  K1, K2, K3, IV, Plain, Cipher: TBytes;

  function IsHexLine(const S: string): Boolean;
  var
    I: Integer;
  begin
    Result := S <> '';
    for I := 1 to Length(S) do
      if (S[I] <> ' ') and (HexValue(S[I]) < 0) then Exit(False);
  end;

  procedure Append(var Target: TBytes; const Value: TBytes);
  var
    N: Integer;
  begin
    N := Length(Target);
    SetLength(Target, N + Length(Value));
    if Length(Value) > 0 then Move(Value[0], Target[N], Length(Value));
  end;

  procedure Finish;
  var
    Encrypt: Boolean;
    IVUsed: TBytes;
  begin
    if not InCase then Exit;
    InCase := False;
    Encrypt := Pos('Encryption', Title) > 0;
    if Pos('CBC', Title) = 1 then IVUsed := IV else IVUsed := nil;
    Check((Length(Plain) = 32) and (Length(Cipher) = 32) and (Length(IVUsed) in [0, 8]), Path + ': ' + Title + ': fields');
    Check(des3init(Des3Keys(ToBlock(K1, 0), ToBlock(K2, 0), ToBlock(K3, 0))) = KEY_OK, Path + ': ' + Title + ': screening');
    if Encrypt then
      Check(SameBytes(RunMessage(True, True, IVUsed, Plain), Cipher), Path + ': ' + Title + ' key3 ' + BytesToHex(K3))
    else
      Check(SameBytes(RunMessage(True, False, IVUsed, Cipher), Plain), Path + ': ' + Title + ' key3 ' + BytesToHex(K3));
    Inc(Result);
  end;

begin
  Result := 0;
  InCase := False;
  AssignFile(F, Path);
  Reset(F);
  try
    while not Eof(F) do
    begin
      ReadLn(F, Line);
      if (Line <> '') and (Line[Length(Line)] = #13) then SetLength(Line, Length(Line) - 1);
      if Pos('-TDES (', Line) > 0 then
      begin
        Finish;
        InCase := True;
        Title := Line;
        Field := '';
        K1 := nil; K2 := nil; K3 := nil; IV := nil; Plain := nil; Cipher := nil;
      end
      else if (Length(Line) > 3) and (Copy(Line, Length(Line) - 2, 3) = ' is') then
        Field := Copy(Line, 1, Length(Line) - 3)
      else if InCase and (Field <> '') and IsHexLine(Line) then
      begin
        if Field = 'Key1' then Append(K1, HexToBytes(Line))
        else if Field = 'Key2' then Append(K2, HexToBytes(Line))
        else if Field = 'Key3' then Append(K3, HexToBytes(Line))
        else if Field = 'IV' then Append(IV, HexToBytes(Line))
        else if Field = 'Plaintext' then Append(Plain, HexToBytes(Line))
        else if Field = 'Ciphertext' then Append(Cipher, HexToBytes(Line))
        else raise Exception.Create(Path + ': unknown field ' + Field);
      end
      else
        Field := '';
    end;
    Finish;
  finally
    CloseFile(F);
  end;
end;

procedure Screening;
begin
  Check(desinit(ToKey('e0e0e0e0f1f1f1f1')) = TALVERN_KEY_WEAK, 'desinit of a weak key');
  Check(desinit(ToKey('1fe01fe00ef10ef1')) = TALVERN_KEY_SEMIWEAK, 'desinit of a semi-weak key');
  Check(desinit(ToKey('0000000000000000')) = TALVERN_KEY_OK, 'desinit of 0000000000000000 (parity bits differ from a weak key)');
  Check(des3init(Des3Keys(ToKey('0123456789abcdef'), ToKey('e0e0e0e0f1f1f1f1'), ToKey('1fe01fe00ef10ef1')))
        = TALVERN_KEY_WEAK or TALVERN_KEY_SEMIWEAK, 'des3init of a weak and a semi-weak key');
end;

{ Output the same variable as Input (and Chain), as the library allows. }
procedure InPlace;
var
  B, Expected, Zero: TDesBlock;
begin
  desinit(ToKey('0123456789abcdef'));
  B := ToBlock(HexToBytes('4e6f772069732074'), 0);
  ecbencode(B, B);
  Check(SameBlock(B, ToBlock(HexToBytes('3fa40e8a984d4815'), 0)), 'ecbencode in place');
  ecbdecode(B, B);
  Check(SameBlock(B, ToBlock(HexToBytes('4e6f772069732074'), 0)), 'ecbdecode in place');
  FillChar(Zero, SizeOf(Zero), 0);
  ecbencode(Expected, Zero);
  cbcencode(B, B, B); { E(B xor B) = E(0) }
  Check(SameBlock(B, Expected), 'cbcencode with chain, output and input one block');
end;

{ --- the CAVP files --- }

type
  TTotals = record
    Records, SingleChecks, TripleChecks: Integer;
  end;

procedure CavpFile(const Folder, Name: string; var Totals: TTotals);
var
  F: TextFile;
  Line, Key, Value: string;
  Encrypt, Have: Boolean;
  Count, Eq, Records, Singles, Triples, FailedBefore: Integer;
  K1, K2, K3: TDesKey;
  IV, Input, Output: TBytes;

  procedure Finish;
  var
    What: string;
  begin
    if not Have then Exit;
    Have := False;
    Inc(Records);
    if Encrypt then What := ' ENCRYPT' else What := ' DECRYPT';
    What := Name + What + ' COUNT ' + IntToStr(Count);
    if SameBlock(K1, K2) and SameBlock(K1, K3) then
    begin
      Check(desinit(K1) = ExpectedScreening(K1), What + ': desinit screening');
      Check(SameBytes(RunMessage(False, Encrypt, IV, Input), Output), What + ' (single DES)');
      Inc(Singles);
    end;
    Check(des3init(Des3Keys(K1, K2, K3)) = ExpectedScreening(K1) or ExpectedScreening(K2) or ExpectedScreening(K3),
          What + ': des3init screening');
    Check(SameBytes(RunMessage(True, Encrypt, IV, Input), Output), What + ' (TDEA)');
    Inc(Triples);
  end;

begin
  Records := 0; Singles := 0; Triples := 0;
  FailedBefore := Failed;
  Have := False;
  Encrypt := True;
  Count := 0;
  AssignFile(F, Folder + '/cavp/' + Name);
  Reset(F);
  try
    while not Eof(F) do
    begin
      ReadLn(F, Line);
      if (Line <> '') and (Line[Length(Line)] = #13) then SetLength(Line, Length(Line) - 1);
      if (Line = '') or (Line[1] = '#') then Continue;
      if (Line = '[ENCRYPT]') or (Line = '[DECRYPT]') then
      begin
        Finish;
        Encrypt := Line = '[ENCRYPT]';
        Continue;
      end;
      Eq := Pos(' = ', Line);
      if Eq = 0 then raise Exception.Create(Name + ': unexpected line: ' + Line);
      Key := Copy(Line, 1, Eq - 1);
      Value := Copy(Line, Eq + 3, MaxInt);
      if Key = 'COUNT' then
      begin
        Finish;
        Have := True;
        Count := StrToInt(Value);
        IV := nil; Input := nil; Output := nil;
      end
      else if not Have then
        raise Exception.Create(Name + ': field before COUNT: ' + Line)
      else if Key = 'KEYs' then
      begin
        K1 := ToKey(Value); K2 := K1; K3 := K1;
      end
      else if Key = 'KEY1' then K1 := ToKey(Value)
      else if Key = 'KEY2' then K2 := ToKey(Value)
      else if Key = 'KEY3' then K3 := ToKey(Value)
      else if Key = 'IV' then IV := HexToBytes(Value)
      else if (Key = 'PLAINTEXT') = Encrypt then Input := HexToBytes(Value)
      else if (Key = 'PLAINTEXT') or (Key = 'CIPHERTEXT') then Output := HexToBytes(Value)
      else raise Exception.Create(Name + ': unknown field: ' + Line);
    end;
    Finish;
  finally
    CloseFile(F);
  end;
  Check(Records > 0, Name + ': no records');
  WriteLn(Format('%-16s %4d records: %4d through single DES, %4d through TDEA, %d failures',
                 [Name, Records, Singles, Triples, Failed - FailedBefore]));
  Inc(Totals.Records, Records);
  Inc(Totals.SingleChecks, Singles);
  Inc(Totals.TripleChecks, Triples);
end;

{ The file of this process's mapping that holds the library: /proc/self/maps names it resolved. }
function MappedLibrary: string;
var
  F: TextFile;
  Line: string;
  P: Integer;
begin
  Result := '';
  AssignFile(F, '/proc/self/maps');
  {$I-} Reset(F); {$I+}
  if IOResult <> 0 then Exit;
  while not Eof(F) do
  begin
    ReadLn(F, Line);
    P := Pos('/', Line);
    if (P > 0) and (Pos('libtalvern', ExtractFileName(Copy(Line, P, MaxInt))) = 1) then
    begin
      Result := Copy(Line, P, MaxInt);
      Break;
    end;
  end;
  CloseFile(F);
end;

const
  CavpFiles: array[0..15] of string = (
    'TECBvartext.rsp', 'TECBinvperm.rsp', 'TECBvarkey.rsp', 'TECBpermop.rsp', 'TECBsubtab.rsp',
    'TCBCvartext.rsp', 'TCBCinvperm.rsp', 'TCBCvarkey.rsp', 'TCBCpermop.rsp', 'TCBCsubtab.rsp',
    'TECBMMT1.rsp', 'TECBMMT2.rsp', 'TECBMMT3.rsp', 'TCBCMMT1.rsp', 'TCBCMMT2.rsp', 'TCBCMMT3.rsp');

var
  Data, Mapped: string;
  I, Cases: Integer;
  Totals: TTotals;
begin
  if (ParamCount < 1) or (ParamCount > 2) then
  begin
    WriteLn('usage: test_talvern DATA-DIR [EXPECTED-LIBRARY]');
    Halt(2);
  end;
  Data := ParamStr(1);
  Passed := 0;
  Failed := 0;
  try
    Fips81;
    Sp800_67;
    Cases := NistExamples(Data + '/examples/TDES_ECB.txt') + NistExamples(Data + '/examples/TDES_CBC.txt');
    Check(Cases = 8, 'NIST TDES examples: 8 cases, found ' + IntToStr(Cases));
    Screening;
    InPlace;
    WriteLn('examples: FIPS 81 ECB and CBC (single DES and TDEA), SP 800-67, ', Cases, ' NIST TDES cases');
    FillChar(Totals, SizeOf(Totals), 0);
    for I := Low(CavpFiles) to High(CavpFiles) do CavpFile(Data, CavpFiles[I], Totals);
    WriteLn(Format('CAVP: %d records, %d through single DES, %d through TDEA',
                   [Totals.Records, Totals.SingleChecks, Totals.TripleChecks]));
  except
    on E: Exception do
    begin
      Inc(Failed);
      WriteLn('FAIL ', E.ClassName, ': ', E.Message);
    end;
  end;
  Mapped := MappedLibrary;
  WriteLn('library: ', Mapped);
  if ParamCount = 2 then Check(Mapped = ParamStr(2), 'the library mapped is ' + ParamStr(2));
  WriteLn('pascal: ', Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then Halt(1);
end.
