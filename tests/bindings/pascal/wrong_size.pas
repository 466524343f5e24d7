{ Must NOT compile: arguments of the wrong size to the typed wrappers of bindings/pascal/talvern.pas.
  Each call below is one error; the test expects Free Pascal to refuse the program and to name each
  line (tests/bindings/run.sh pascal-wrong-size counts the errors). }
program wrong_size;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  talvern;

var
  Short: array[0..6] of Byte;   { 7 bytes }
  Long: array[0..8] of Byte;    { 9 bytes }
  TwoKeys: array[0..15] of Byte;
  Block: TDesBlock;
  Key: TDesKey;
begin
  FillChar(Short, SizeOf(Short), 0);
  FillChar(Long, SizeOf(Long), 0);
  FillChar(TwoKeys, SizeOf(TwoKeys), 0);
  FillChar(Block, SizeOf(Block), 0);
  FillChar(Key, SizeOf(Key), 0);
  desinit(Short);                     { error 1: a 7-byte key }
  des3init(TwoKeys);                  { error 2: 16 bytes where TDEA needs 24 }
  des3init(Key);                      { error 3: one key where TDEA needs three }
  ecbencode(Block, Short);            { error 4: a 7-byte input block }
  ecbdecode(Long, Block);             { error 5: a 9-byte output block }
  cbcencode(Short, Block, Block);     { error 6: a 7-byte chaining block }
  cbc3decode(Block, Block, Long);     { error 7: a 9-byte input block }
end.
