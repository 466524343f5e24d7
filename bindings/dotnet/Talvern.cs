// Talvern.cs - TALVERN for .NET: DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67), one 8-byte block
// per call, in ECB or as one step of CBC (FIPS 81). The same operations as include/talvern.h, with every
// buffer checked before anything reaches the library (which examines no argument): a block, a key or a
// chaining block that is not 8 bytes long, or keys that are not 24, throw ArgumentException (or
// ArgumentNullException) naming the parameter and the length required.
//
//   using Talvern;
//   byte[] key = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };
//   if (Des.DesInit(key) != KeyScreening.Ok) Console.WriteLine("weak key");
//   byte[] cipher = Des.EcbEncode(Encoding.ASCII.GetBytes("Now is t"));   // 3F A4 0E 8A 98 4D 48 15
//
// The library: DllImport("talvern") finds talvern.dll on Windows. On Linux the file is libtalvern.so.1:
// under Mono, a Talvern.dll.config beside Talvern.dll maps the name (bindings/dotnet/Talvern.dll.config);
// under .NET Core 3 and later, NativeLibrary.SetDllImportResolver can load "libtalvern.so.1" for it.
//
// Calling convention: cdecl, stated on every import (.NET's default on 32-bit Windows is stdcall, which
// would unbalance the stack with the cdecl DLL). For the 32-bit DLL built with TALVERN_STDCALL (the
// -win32-stdcall release), compile with the symbol TALVERN_STDCALL (csc/mcs -define:TALVERN_STDCALL,
// or <DefineConstants> in the project). As in talvern.h, the symbol counts on 32-bit Windows only: an
// assembly is compiled once for any platform, so the choice is made when the class is first used, from
// the process it runs in. An assembly built with the symbol calls stdcall in a 32-bit process on Windows
// and cdecl everywhere else (64-bit Windows, Linux, any other); one built without it always calls cdecl.
// Des.Convention tells which.
//
// The Span overloads need System.Span (.NET Core 2.1 and later, Mono 5.16 and later; on .NET Framework the
// System.Memory package). Compile with TALVERN_NO_SPAN to leave them out.
//
// The library holds one key state per process: DesInit and Des3Init must not run at the same time as any
// other call (hold a lock of your own from a set-up call to the last block that needs its key), and both
// replace key 1, which serves single DES and TDEA alike.
using System;
using System.Runtime.InteropServices;

namespace Talvern
{
    /// <summary>Key screening results: distinct bits, so Des3Init reports the OR of its three keys'.
    /// Weak and semi-weak keys are installed all the same.</summary>
    [Flags]
    public enum KeyScreening
    {
        /// <summary>No DES weak or semi-weak key.</summary>
        Ok = 0,
        /// <summary>One of the four DES weak keys.</summary>
        Weak = 1,
        /// <summary>One of the twelve DES semi-weak keys.</summary>
        SemiWeak = 2,
    }

    /// <summary>The ten operations of the TALVERN library, over checked buffers.</summary>
    public static class Des
    {
        /// <summary>Bytes in a block, a key and a chaining block.</summary>
        public const int BlockSize = 8;
        /// <summary>Bytes of des3init's three keys, key 1 first.</summary>
        public const int KeysSize = 24;
        /// <summary>The name the library is imported by.</summary>
        public const string LibraryName = "talvern";

        /// <summary>talvern.h's names of the screening results, for code that follows the C header:
        /// KeyScreening.Ok, .Weak and .SemiWeak under the names C callers use.</summary>
        public const KeyScreening TALVERN_KEY_OK = KeyScreening.Ok;
        /// <summary>KeyScreening.Weak under talvern.h's name.</summary>
        public const KeyScreening TALVERN_KEY_WEAK = KeyScreening.Weak;
        /// <summary>KeyScreening.SemiWeak under talvern.h's name.</summary>
        public const KeyScreening TALVERN_KEY_SEMIWEAK = KeyScreening.SemiWeak;

#if TALVERN_STDCALL
        private static readonly bool StdCallBuild = true;
#else
        private static readonly bool StdCallBuild = false;
#endif

        /// <summary>The calling convention the imports are called with in this process: stdcall only for an
        /// assembly built with TALVERN_STDCALL running in a 32-bit process on Windows, as talvern.h decides;
        /// cdecl otherwise.</summary>
        public static readonly CallingConvention Convention =
            StdCallBuild && IntPtr.Size == 4 && Environment.OSVersion.Platform == PlatformID.Win32NT
                ? CallingConvention.StdCall : CallingConvention.Cdecl;

        // The imports: by name, exact names, no checks. A ref to the first byte passes a pointer to the
        // caller's storage, which stays in place for the call.
        private static class Native
        {
            [DllImport(LibraryName, EntryPoint = "desinit", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int desinit(ref byte key);
            [DllImport(LibraryName, EntryPoint = "des3init", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int des3init(ref byte keys);
            [DllImport(LibraryName, EntryPoint = "ecbencode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int ecbencode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbcencode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int cbcencode(ref byte chain, ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "ecb3encode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int ecb3encode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbc3encode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int cbc3encode(ref byte chain, ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "ecbdecode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int ecbdecode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbcdecode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int cbcdecode(ref byte chain, ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "ecb3decode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int ecb3decode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbc3decode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
            internal static extern int cbc3decode(ref byte chain, ref byte output, ref byte input);
        }

#if TALVERN_STDCALL
        // The same imports for the -win32-stdcall DLL.
        private static class NativeStdCall
        {
            [DllImport(LibraryName, EntryPoint = "desinit", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int desinit(ref byte key);
            [DllImport(LibraryName, EntryPoint = "des3init", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int des3init(ref byte keys);
            [DllImport(LibraryName, EntryPoint = "ecbencode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int ecbencode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbcencode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int cbcencode(ref byte chain, ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "ecb3encode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int ecb3encode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbc3encode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int cbc3encode(ref byte chain, ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "ecbdecode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int ecbdecode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbcdecode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int cbcdecode(ref byte chain, ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "ecb3decode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int ecb3decode(ref byte output, ref byte input);
            [DllImport(LibraryName, EntryPoint = "cbc3decode", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int cbc3decode(ref byte chain, ref byte output, ref byte input);
        }
#endif

        private delegate int InitOp(ref byte keys);
        private delegate int EcbOp(ref byte output, ref byte input);
        private delegate int CbcOp(ref byte chain, ref byte output, ref byte input);
        // One delegate per import, made once, over the imports of the convention in use.
        private static readonly InitOp DesInitOp, Des3InitOp;
        private static readonly EcbOp EcbEncodeOp, EcbDecodeOp, Ecb3EncodeOp, Ecb3DecodeOp;
        private static readonly CbcOp CbcEncodeOp, CbcDecodeOp, Cbc3EncodeOp, Cbc3DecodeOp;

        static Des()
        {
#if TALVERN_STDCALL
            if (Convention == CallingConvention.StdCall)
            {
                DesInitOp = NativeStdCall.desinit; Des3InitOp = NativeStdCall.des3init;
                EcbEncodeOp = NativeStdCall.ecbencode; EcbDecodeOp = NativeStdCall.ecbdecode;
                Ecb3EncodeOp = NativeStdCall.ecb3encode; Ecb3DecodeOp = NativeStdCall.ecb3decode;
                CbcEncodeOp = NativeStdCall.cbcencode; CbcDecodeOp = NativeStdCall.cbcdecode;
                Cbc3EncodeOp = NativeStdCall.cbc3encode; Cbc3DecodeOp = NativeStdCall.cbc3decode;
                return;
            }
#endif
            DesInitOp = Native.desinit; Des3InitOp = Native.des3init;
            EcbEncodeOp = Native.ecbencode; EcbDecodeOp = Native.ecbdecode;
            Ecb3EncodeOp = Native.ecb3encode; Ecb3DecodeOp = Native.ecb3decode;
            CbcEncodeOp = Native.cbcencode; CbcDecodeOp = Native.cbcdecode;
            Cbc3EncodeOp = Native.cbc3encode; Cbc3DecodeOp = Native.cbc3decode;
        }

        private static void Check(byte[] buffer, string name, int size, string function)
        {
            if (buffer == null)
                throw new ArgumentNullException(name, function + ": " + name + " must be " + size + " bytes long, got null");
            if (buffer.Length != size)
                throw new ArgumentException(function + ": " + name + " must be " + size + " bytes long, got " + buffer.Length, name);
        }

        // ---- key set-up: screens and installs every key, weak or not

        /// <summary>Installs <paramref name="key"/> (8 bytes, parity bits included) as the single-DES key,
        /// which is also TDEA key 1.</summary>
        public static KeyScreening DesInit(byte[] key)
        {
            Check(key, "key", BlockSize, "DesInit");
            return (KeyScreening)DesInitOp(ref key[0]);
        }

        /// <summary>Installs the three TDEA keys: <paramref name="keys"/> is key 1, key 2, key 3 (24 bytes;
        /// two-key TDEA is key 1, key 2, key 1). Returns the OR of their screening results.</summary>
        public static KeyScreening Des3Init(byte[] keys)
        {
            Check(keys, "keys", KeysSize, "Des3Init");
            return (KeyScreening)Des3InitOp(ref keys[0]);
        }

        // ---- block operations over arrays: into a caller's 8-byte output (which may be the input array,
        // and for CBC the chain array), or into a new array. The caller carries the CBC chaining block:
        // the IV first, then the previous cipher block (the output when encrypting, the input when decrypting).

        private static void Ecb(EcbOp op, string function, byte[] output, byte[] input)
        {
            Check(output, "output", BlockSize, function);
            Check(input, "input", BlockSize, function);
            op(ref output[0], ref input[0]);
        }

        private static void Cbc(CbcOp op, string function, byte[] chain, byte[] output, byte[] input)
        {
            Check(chain, "chain", BlockSize, function);
            Check(output, "output", BlockSize, function);
            Check(input, "input", BlockSize, function);
            op(ref chain[0], ref output[0], ref input[0]);
        }

        /// <summary>output = E(input) under the single key.</summary>
        public static void EcbEncode(byte[] output, byte[] input) { Ecb(EcbEncodeOp, "EcbEncode", output, input); }
        /// <summary>output = D(input) under the single key.</summary>
        public static void EcbDecode(byte[] output, byte[] input) { Ecb(EcbDecodeOp, "EcbDecode", output, input); }
        /// <summary>output = E3(D2(E1(input))), TDEA encryption.</summary>
        public static void Ecb3Encode(byte[] output, byte[] input) { Ecb(Ecb3EncodeOp, "Ecb3Encode", output, input); }
        /// <summary>output = D1(E2(D3(input))), TDEA decryption.</summary>
        public static void Ecb3Decode(byte[] output, byte[] input) { Ecb(Ecb3DecodeOp, "Ecb3Decode", output, input); }
        /// <summary>output = E(input XOR chain) under the single key.</summary>
        public static void CbcEncode(byte[] chain, byte[] output, byte[] input) { Cbc(CbcEncodeOp, "CbcEncode", chain, output, input); }
        /// <summary>output = D(input) XOR chain under the single key.</summary>
        public static void CbcDecode(byte[] chain, byte[] output, byte[] input) { Cbc(CbcDecodeOp, "CbcDecode", chain, output, input); }
        /// <summary>output = E3(D2(E1(input XOR chain))).</summary>
        public static void Cbc3Encode(byte[] chain, byte[] output, byte[] input) { Cbc(Cbc3EncodeOp, "Cbc3Encode", chain, output, input); }
        /// <summary>output = D1(E2(D3(input))) XOR chain.</summary>
        public static void Cbc3Decode(byte[] chain, byte[] output, byte[] input) { Cbc(Cbc3DecodeOp, "Cbc3Decode", chain, output, input); }

        /// <summary>E(input) under the single key, as a new array.</summary>
        public static byte[] EcbEncode(byte[] input) { var o = new byte[BlockSize]; EcbEncode(o, input); return o; }
        /// <summary>D(input) under the single key, as a new array.</summary>
        public static byte[] EcbDecode(byte[] input) { var o = new byte[BlockSize]; EcbDecode(o, input); return o; }
        /// <summary>TDEA encryption of input, as a new array.</summary>
        public static byte[] Ecb3Encode(byte[] input) { var o = new byte[BlockSize]; Ecb3Encode(o, input); return o; }
        /// <summary>TDEA decryption of input, as a new array.</summary>
        public static byte[] Ecb3Decode(byte[] input) { var o = new byte[BlockSize]; Ecb3Decode(o, input); return o; }
        /// <summary>E(input XOR chain) under the single key, as a new array.</summary>
        public static byte[] CbcEncode(byte[] chain, byte[] input) { var o = new byte[BlockSize]; CbcEncode(chain, o, input); return o; }
        /// <summary>D(input) XOR chain under the single key, as a new array.</summary>
        public static byte[] CbcDecode(byte[] chain, byte[] input) { var o = new byte[BlockSize]; CbcDecode(chain, o, input); return o; }
        /// <summary>E3(D2(E1(input XOR chain))), as a new array.</summary>
        public static byte[] Cbc3Encode(byte[] chain, byte[] input) { var o = new byte[BlockSize]; Cbc3Encode(chain, o, input); return o; }
        /// <summary>D1(E2(D3(input))) XOR chain, as a new array.</summary>
        public static byte[] Cbc3Decode(byte[] chain, byte[] input) { var o = new byte[BlockSize]; Cbc3Decode(chain, o, input); return o; }

#if !TALVERN_NO_SPAN
        // ---- the same over spans. output may be the very same bytes as input (and as chain); a partial
        // overlap is refused, as the library does not allow it.

        private static void Check(ReadOnlySpan<byte> buffer, string name, int size, string function)
        {
            if (buffer.Length != size)
                throw new ArgumentException(function + ": " + name + " must be " + size + " bytes long, got " + buffer.Length, name);
        }

        private static void CheckOverlap(Span<byte> output, ReadOnlySpan<byte> other, string name, string function)
        {
            int offset;
            if (output.Overlaps(other, out offset) && offset != 0)
                throw new ArgumentException(function + ": output overlaps " + name + " without being the same 8 bytes", "output");
        }

        private static void Ecb(EcbOp op, string function, Span<byte> output, ReadOnlySpan<byte> input)
        {
            Check(output, "output", BlockSize, function);
            Check(input, "input", BlockSize, function);
            CheckOverlap(output, input, "input", function);
            op(ref MemoryMarshal.GetReference(output), ref MemoryMarshal.GetReference(input));
        }

        private static void Cbc(CbcOp op, string function, ReadOnlySpan<byte> chain, Span<byte> output, ReadOnlySpan<byte> input)
        {
            Check(chain, "chain", BlockSize, function);
            Check(output, "output", BlockSize, function);
            Check(input, "input", BlockSize, function);
            CheckOverlap(output, chain, "chain", function);
            CheckOverlap(output, input, "input", function);
            op(ref MemoryMarshal.GetReference(chain), ref MemoryMarshal.GetReference(output), ref MemoryMarshal.GetReference(input));
        }

        /// <summary>Installs <paramref name="key"/> (8 bytes) as the single-DES key, which is also TDEA key 1.</summary>
        public static KeyScreening DesInit(ReadOnlySpan<byte> key)
        {
            Check(key, "key", BlockSize, "DesInit");
            return (KeyScreening)DesInitOp(ref MemoryMarshal.GetReference(key));
        }

        /// <summary>Installs the three TDEA keys (24 bytes, key 1 first).</summary>
        public static KeyScreening Des3Init(ReadOnlySpan<byte> keys)
        {
            Check(keys, "keys", KeysSize, "Des3Init");
            return (KeyScreening)Des3InitOp(ref MemoryMarshal.GetReference(keys));
        }

        /// <summary>output = E(input) under the single key.</summary>
        public static void EcbEncode(Span<byte> output, ReadOnlySpan<byte> input) { Ecb(EcbEncodeOp, "EcbEncode", output, input); }
        /// <summary>output = D(input) under the single key.</summary>
        public static void EcbDecode(Span<byte> output, ReadOnlySpan<byte> input) { Ecb(EcbDecodeOp, "EcbDecode", output, input); }
        /// <summary>output = E3(D2(E1(input))).</summary>
        public static void Ecb3Encode(Span<byte> output, ReadOnlySpan<byte> input) { Ecb(Ecb3EncodeOp, "Ecb3Encode", output, input); }
        /// <summary>output = D1(E2(D3(input))).</summary>
        public static void Ecb3Decode(Span<byte> output, ReadOnlySpan<byte> input) { Ecb(Ecb3DecodeOp, "Ecb3Decode", output, input); }
        /// <summary>output = E(input XOR chain) under the single key.</summary>
        public static void CbcEncode(ReadOnlySpan<byte> chain, Span<byte> output, ReadOnlySpan<byte> input) { Cbc(CbcEncodeOp, "CbcEncode", chain, output, input); }
        /// <summary>output = D(input) XOR chain under the single key.</summary>
        public static void CbcDecode(ReadOnlySpan<byte> chain, Span<byte> output, ReadOnlySpan<byte> input) { Cbc(CbcDecodeOp, "CbcDecode", chain, output, input); }
        /// <summary>output = E3(D2(E1(input XOR chain))).</summary>
        public static void Cbc3Encode(ReadOnlySpan<byte> chain, Span<byte> output, ReadOnlySpan<byte> input) { Cbc(Cbc3EncodeOp, "Cbc3Encode", chain, output, input); }
        /// <summary>output = D1(E2(D3(input))) XOR chain.</summary>
        public static void Cbc3Decode(ReadOnlySpan<byte> chain, Span<byte> output, ReadOnlySpan<byte> input) { Cbc(Cbc3DecodeOp, "Cbc3Decode", chain, output, input); }
#endif
    }
}
