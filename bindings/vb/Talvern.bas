Attribute VB_Name = "Talvern"
' Talvern.bas - TALVERN for Visual Basic 6 and VBA (Office 32- and 64-bit): DES (FIPS 46-3) and three-key
' TDEA (NIST SP 800-67), one 8-byte block per call, in ECB or as one step of CBC (FIPS 81). The same
' operations as include/talvern.h, over Byte arrays: every wrapper checks the bounds of each array (8 bytes
' for a block, a key or a chaining block, 24 for the three TDEA keys) and raises error 5 (invalid procedure
' call or argument) naming the argument, before anything reaches the library, which examines no argument.
'
' Import this file (VB6: Project > Add Module; VBA: File > Import File). Then
'
'     Dim key(0 To 7) As Byte, plain(0 To 7) As Byte, cipher(0 To 7) As Byte
'     ' key = 01 23 45 67 89 AB CD EF, plain = "Now is t" (4E 6F 77 20 69 73 20 74)
'     If DesInit(key) <> TALVERN_KEY_OK Then Debug.Print "weak key"
'     EcbEncode cipher, plain                  ' cipher = 3F A4 0E 8A 98 4D 48 15
'
' Blocks and keys are Byte arrays, never Strings: VB converts a String passed to a DLL into the ANSI code
' page, which changes bytes. The Declares pass the first element of the array ByRef, which is the address
' of its bytes; the arrays may have any lower bound.
'
' Which DLL: VB calls every Declare with stdcall.
'   VB6 and 32-bit Office: talvern.dll of the -win32-stdcall release. The cdecl DLL of -win32 fails with
'     run-time error 49, "Bad DLL calling convention".
'   64-bit Office: talvern.dll of the -win64 release (x64 has one calling convention).
'   Office on Windows on ARM runs as ARM64EC, which loads x64 DLLs: the -win64 DLL there too (the
'     -winarm64 DLL is for native ARM64 programs).
' Where: Windows looks for "talvern.dll" in the program's folder (for VBA, the Office program's, not the
' workbook's), the system folders, the current folder and PATH. TalvernLoad(path) below loads it from a
' path of your choice first; the Declares then use the module already loaded.
'
' The library holds one key state per process: DesInit and Des3Init replace key 1, which serves single DES
' and TDEA alike. CBC: the caller carries the chaining block, the IV first, then the previous cipher block
' (the output when encrypting, the input when decrypting). The output may be the same array as the input
' (and as the chain).
Option Explicit

' Key screening results: distinct bits, so Des3Init returns the OR of its three keys' results. Weak and
' semi-weak keys are installed all the same.
Public Const TALVERN_KEY_OK As Long = 0        ' the key is no DES weak or semi-weak key
Public Const TALVERN_KEY_WEAK As Long = 1      ' the key is one of the four DES weak keys
Public Const TALVERN_KEY_SEMIWEAK As Long = 2  ' the key is one of the twelve DES semi-weak keys

' The ten operations: the C names as aliases, each pointer a ByRef Byte (the first byte of an array), the
' int32 result a Long. No checks: use the wrappers below.
#If VBA7 Then
Private Declare PtrSafe Function tv_desinit Lib "talvern.dll" Alias "desinit" (ByRef key As Byte) As Long
Private Declare PtrSafe Function tv_des3init Lib "talvern.dll" Alias "des3init" (ByRef keys As Byte) As Long
Private Declare PtrSafe Function tv_ecbencode Lib "talvern.dll" Alias "ecbencode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_cbcencode Lib "talvern.dll" Alias "cbcencode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_ecbdecode Lib "talvern.dll" Alias "ecbdecode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_cbcdecode Lib "talvern.dll" Alias "cbcdecode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_ecb3encode Lib "talvern.dll" Alias "ecb3encode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_cbc3encode Lib "talvern.dll" Alias "cbc3encode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_ecb3decode Lib "talvern.dll" Alias "ecb3decode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function tv_cbc3decode Lib "talvern.dll" Alias "cbc3decode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal lpLibFileName As LongPtr) As LongPtr
#Else
Private Declare Function tv_desinit Lib "talvern.dll" Alias "desinit" (ByRef key As Byte) As Long
Private Declare Function tv_des3init Lib "talvern.dll" Alias "des3init" (ByRef keys As Byte) As Long
Private Declare Function tv_ecbencode Lib "talvern.dll" Alias "ecbencode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_cbcencode Lib "talvern.dll" Alias "cbcencode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_ecbdecode Lib "talvern.dll" Alias "ecbdecode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_cbcdecode Lib "talvern.dll" Alias "cbcdecode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_ecb3encode Lib "talvern.dll" Alias "ecb3encode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_cbc3encode Lib "talvern.dll" Alias "cbc3encode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_ecb3decode Lib "talvern.dll" Alias "ecb3decode" _
    (ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function tv_cbc3decode Lib "talvern.dll" Alias "cbc3decode" _
    (ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte) As Long
Private Declare Function LoadLibraryW Lib "kernel32" (ByVal lpLibFileName As Long) As Long
#End If

' Loads talvern.dll from path (for example ThisWorkbook.Path & "\talvern.dll") before the first call, so
' that the Declares find it loaded. Returns False when it could not be loaded.
Public Function TalvernLoad(ByVal path As String) As Boolean
    TalvernLoad = LoadLibraryW(StrPtr(path)) <> 0
End Function

' Raises error 5 unless b holds exactly size bytes.
Private Sub CheckBuffer(b() As Byte, ByVal size As Long, ByVal argName As String, ByVal procName As String)
    Dim count As Long
    On Error GoTo NotAllocated
    count = UBound(b) - LBound(b) + 1
    On Error GoTo 0
    If count <> size Then
        Err.Raise 5, "Talvern." & procName, procName & ": " & argName & " must be " & size & " bytes long, got " & count
    End If
    Exit Sub
NotAllocated:
    Err.Raise 5, "Talvern." & procName, procName & ": " & argName & " must be " & size & " bytes long, got an empty array"
End Sub

' ---- key set-up: screens and installs every key, weak or not

' Installs key (8 bytes, parity bits included) as the single-DES key, which is also TDEA key 1. Returns
' TALVERN_KEY_OK, TALVERN_KEY_WEAK or TALVERN_KEY_SEMIWEAK.
Public Function DesInit(key() As Byte) As Long
    CheckBuffer key, 8, "key", "DesInit"
    DesInit = tv_desinit(key(LBound(key)))
End Function

' Installs the three TDEA keys: keys is key 1, key 2, key 3 (24 bytes; two-key TDEA is key 1, key 2,
' key 1). Returns the OR of their screening results, 0 to 3.
Public Function Des3Init(keys() As Byte) As Long
    CheckBuffer keys, 24, "keys", "Des3Init"
    Des3Init = tv_des3init(keys(LBound(keys)))
End Function

' ---- block operations: 8-byte arrays each

' outBlock = E(inBlock) under the single key.
Public Sub EcbEncode(outBlock() As Byte, inBlock() As Byte)
    CheckBuffer outBlock, 8, "outBlock", "EcbEncode"
    CheckBuffer inBlock, 8, "inBlock", "EcbEncode"
    tv_ecbencode outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = E(inBlock Xor chain) under the single key.
Public Sub CbcEncode(chain() As Byte, outBlock() As Byte, inBlock() As Byte)
    CheckBuffer chain, 8, "chain", "CbcEncode"
    CheckBuffer outBlock, 8, "outBlock", "CbcEncode"
    CheckBuffer inBlock, 8, "inBlock", "CbcEncode"
    tv_cbcencode chain(LBound(chain)), outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = D(inBlock) under the single key.
Public Sub EcbDecode(outBlock() As Byte, inBlock() As Byte)
    CheckBuffer outBlock, 8, "outBlock", "EcbDecode"
    CheckBuffer inBlock, 8, "inBlock", "EcbDecode"
    tv_ecbdecode outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = D(inBlock) Xor chain under the single key.
Public Sub CbcDecode(chain() As Byte, outBlock() As Byte, inBlock() As Byte)
    CheckBuffer chain, 8, "chain", "CbcDecode"
    CheckBuffer outBlock, 8, "outBlock", "CbcDecode"
    CheckBuffer inBlock, 8, "inBlock", "CbcDecode"
    tv_cbcdecode chain(LBound(chain)), outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = E3(D2(E1(inBlock))), TDEA encryption.
Public Sub Ecb3Encode(outBlock() As Byte, inBlock() As Byte)
    CheckBuffer outBlock, 8, "outBlock", "Ecb3Encode"
    CheckBuffer inBlock, 8, "inBlock", "Ecb3Encode"
    tv_ecb3encode outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = E3(D2(E1(inBlock Xor chain))).
Public Sub Cbc3Encode(chain() As Byte, outBlock() As Byte, inBlock() As Byte)
    CheckBuffer chain, 8, "chain", "Cbc3Encode"
    CheckBuffer outBlock, 8, "outBlock", "Cbc3Encode"
    CheckBuffer inBlock, 8, "inBlock", "Cbc3Encode"
    tv_cbc3encode chain(LBound(chain)), outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = D1(E2(D3(inBlock))), TDEA decryption.
Public Sub Ecb3Decode(outBlock() As Byte, inBlock() As Byte)
    CheckBuffer outBlock, 8, "outBlock", "Ecb3Decode"
    CheckBuffer inBlock, 8, "inBlock", "Ecb3Decode"
    tv_ecb3decode outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub

' outBlock = D1(E2(D3(inBlock))) Xor chain.
Public Sub Cbc3Decode(chain() As Byte, outBlock() As Byte, inBlock() As Byte)
    CheckBuffer chain, 8, "chain", "Cbc3Decode"
    CheckBuffer outBlock, 8, "outBlock", "Cbc3Decode"
    CheckBuffer inBlock, 8, "inBlock", "Cbc3Decode"
    tv_cbc3decode chain(LBound(chain)), outBlock(LBound(outBlock)), inBlock(LBound(inBlock))
End Sub
