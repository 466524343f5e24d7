// The C# binding bindings/dotnet/Talvern.cs against a built or installed library: the FIPS 81 and
// SP 800-67 examples, NIST's TDES examples and every record of the CAVP files through all ten operations
// (examples through the array, new-array and span overloads; CAVP single DES through arrays, TDEA through
// spans); key screening; ArgumentException for every wrong buffer of every overload, thrown before the
// library is reached.
//
//   mono TestTalvern.exe DATA-DIR [EXPECTED-LIBRARY]
//
// DATA-DIR holds cavp/ and examples/ (tests/data). EXPECTED-LIBRARY: the file the process must have mapped
// (resolved path). Ends with "dotnet: N passed, N failed"; exit status 1 on any failure.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Talvern;

static class TestTalvern
{
    static int passed, failed;

    static void Check(bool ok, string what)
    {
        if (ok) passed++;
        else { failed++; Console.WriteLine("FAIL " + what); }
    }

    static byte[] Hex(string s)
    {
        s = s.Replace(" ", "");
        if (s.Length % 2 != 0) throw new FormatException("odd number of hex digits: " + s);
        var b = new byte[s.Length / 2];
        for (int i = 0; i < b.Length; i++) b[i] = Convert.ToByte(s.Substring(2 * i, 2), 16);
        return b;
    }

    static string ToHex(byte[] b) { return BitConverter.ToString(b).Replace("-", "").ToLowerInvariant(); }

    static byte[] Concat(params byte[][] parts) { return parts.SelectMany(p => p).ToArray(); }

    enum Api { Arrays, NewArrays, Spans }

    // Whole blocks through single DES or TDEA: ECB when iv is empty, else CBC, carrying the chain.
    static byte[] Message(Api api, bool triple, bool encrypt, byte[] iv, byte[] input)
    {
        var result = new byte[input.Length];
        byte[] chain = iv;
        for (int i = 0; i + 8 <= input.Length; i += 8)
        {
            byte[] block = input.Skip(i).Take(8).ToArray();
            byte[] output = new byte[8];
            bool cbc = iv.Length > 0;
            switch (api)
            {
                case Api.Arrays:
                    if (!cbc)
                    {
                        if (triple) { if (encrypt) Des.Ecb3Encode(output, block); else Des.Ecb3Decode(output, block); }
                        else { if (encrypt) Des.EcbEncode(output, block); else Des.EcbDecode(output, block); }
                    }
                    else
                    {
                        if (triple) { if (encrypt) Des.Cbc3Encode(chain, output, block); else Des.Cbc3Decode(chain, output, block); }
                        else { if (encrypt) Des.CbcEncode(chain, output, block); else Des.CbcDecode(chain, output, block); }
                    }
                    break;
                case Api.NewArrays:
                    if (!cbc)
                        output = triple ? (encrypt ? Des.Ecb3Encode(block) : Des.Ecb3Decode(block))
                                        : (encrypt ? Des.EcbEncode(block) : Des.EcbDecode(block));
                    else
                        output = triple ? (encrypt ? Des.Cbc3Encode(chain, block) : Des.Cbc3Decode(chain, block))
                                        : (encrypt ? Des.CbcEncode(chain, block) : Des.CbcDecode(chain, block));
                    break;
                case Api.Spans:
                    // The block is read from, and the result written into, the message buffers themselves.
                    ReadOnlySpan<byte> inSpan = new ReadOnlySpan<byte>(input, i, 8);
                    Span<byte> outSpan = new Span<byte>(result, i, 8);
                    ReadOnlySpan<byte> chainSpan = chain;
                    if (!cbc)
                    {
                        if (triple) { if (encrypt) Des.Ecb3Encode(outSpan, inSpan); else Des.Ecb3Decode(outSpan, inSpan); }
                        else { if (encrypt) Des.EcbEncode(outSpan, inSpan); else Des.EcbDecode(outSpan, inSpan); }
                    }
                    else
                    {
                        if (triple) { if (encrypt) Des.Cbc3Encode(chainSpan, outSpan, inSpan); else Des.Cbc3Decode(chainSpan, outSpan, inSpan); }
                        else { if (encrypt) Des.CbcEncode(chainSpan, outSpan, inSpan); else Des.CbcDecode(chainSpan, outSpan, inSpan); }
                    }
                    output = outSpan.ToArray();
                    break;
            }
            Array.Copy(output, 0, result, i, 8);
            if (cbc) chain = encrypt ? output : block;
        }
        return result;
    }

    // The CAVP files' only weak key is 0101010101010101, and none is semi-weak (tests/data/cavp/README.md).
    static KeyScreening ExpectedScreening(byte[] key)
    {
        return key.SequenceEqual(Hex("0101010101010101")) ? KeyScreening.Weak : KeyScreening.Ok;
    }

    static void Examples(string data)
    {
        byte[] key = Hex("0123456789abcdef");
        byte[] plain = Hex("4e6f772069732074 68652074696d6520 666f7220616c6c20");
        byte[] iv = Hex("1234567890abcdef");
        byte[] ecb = Hex("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53");
        byte[] cbc = Hex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6");
        foreach (Api api in Enum.GetValues(typeof(Api)))
        {
            // FIPS 81: single DES, then TDEA with three equal keys, which is single DES.
            foreach (bool triple in new[] { false, true })
            {
                string what = "FIPS 81 (" + api + ", triple " + triple + ")";
                KeyScreening s = triple ? (api == Api.Spans ? Des.Des3Init(new ReadOnlySpan<byte>(Concat(key, key, key))) : Des.Des3Init(Concat(key, key, key)))
                                        : (api == Api.Spans ? Des.DesInit(new ReadOnlySpan<byte>(key)) : Des.DesInit(key));
                Check(s == KeyScreening.Ok, what + ": screening");
                Check(Message(api, triple, true, new byte[0], plain).SequenceEqual(ecb), what + ": ECB encrypt");
                Check(Message(api, triple, false, new byte[0], ecb).SequenceEqual(plain), what + ": ECB decrypt");
                Check(Message(api, triple, true, iv, plain).SequenceEqual(cbc), what + ": CBC encrypt");
                Check(Message(api, triple, false, iv, cbc).SequenceEqual(plain), what + ": CBC decrypt");
            }
            // SP 800-67: "The qufck brown fox jump" under three keys.
            byte[] keys = Hex("0123456789abcdef 23456789abcdef01 456789abcdef0123");
            byte[] p = Hex("5468652071756663 6b2062726f776e20 666f78206a756d70");
            byte[] c = Hex("a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900");
            Check(Des.Des3Init(keys) == KeyScreening.Ok, "SP 800-67 screening");
            Check(Message(api, true, true, new byte[0], p).SequenceEqual(c), "SP 800-67 ECB encrypt (" + api + ")");
            Check(Message(api, true, false, new byte[0], c).SequenceEqual(p), "SP 800-67 ECB decrypt (" + api + ")");
        }

        // NIST's TDES examples with intermediate values: every case of both files.
        int cases = 0;
        foreach (string name in new[] { "TDES_ECB.txt", "TDES_CBC.txt" })
        {
            foreach (var e in ReadExample(Path.Combine(data, "examples", name)))
            {
                string title = name + ": " + e["title"].Item1 + " key3 " + ToHex(e["Key3"].Item2);
                bool isCbc = e["title"].Item1.StartsWith("CBC");
                byte[] exIv = isCbc ? e["IV"].Item2 : new byte[0];
                Check(e["Plaintext"].Item2.Length == 32 && e["Ciphertext"].Item2.Length == 32 && exIv.Length == (isCbc ? 8 : 0),
                      title + ": fields");
                Check(Des.Des3Init(Concat(e["Key1"].Item2, e["Key2"].Item2, e["Key3"].Item2)) == KeyScreening.Ok, title + ": screening");
                Api api = (Api)(cases % 3);
                if (e["title"].Item1.Contains("Encryption"))
                    Check(Message(api, true, true, exIv, e["Plaintext"].Item2).SequenceEqual(e["Ciphertext"].Item2), title);
                else
                    Check(Message(api, true, false, exIv, e["Ciphertext"].Item2).SequenceEqual(e["Plaintext"].Item2), title);
                cases++;
            }
        }
        Check(cases == 8, "NIST TDES examples: 8 cases, found " + cases);

        // Screening: the results are bits, Des3Init ORs them; the parity bits count.
        Check(Des.DesInit(Hex("e0e0e0e0f1f1f1f1")) == KeyScreening.Weak, "DesInit of a weak key");
        Check(Des.DesInit(Hex("1fe01fe00ef10ef1")) == KeyScreening.SemiWeak, "DesInit of a semi-weak key");
        Check(Des.DesInit(new byte[8]) == KeyScreening.Ok, "DesInit of 0000000000000000");
        Check(Des.DesInit(Hex("0101010101010101")) == Des.TALVERN_KEY_WEAK && Des.DesInit(key) == Des.TALVERN_KEY_OK
              && Des.DesInit(Hex("01fe01fe01fe01fe")) == Des.TALVERN_KEY_SEMIWEAK, "talvern.h's names of the screening results");
        Check(Des.Des3Init(Hex("0123456789abcdef e0e0e0e0f1f1f1f1 1fe01fe00ef10ef1")) == (KeyScreening.Weak | KeyScreening.SemiWeak),
              "Des3Init of a weak and a semi-weak key");

        // In place: output the same array, or the same 8 bytes of a span, as input (and chain).
        Des.DesInit(key);
        byte[] b = Hex("4e6f772069732074");
        Des.EcbEncode(b, b);
        Check(b.SequenceEqual(Hex("3fa40e8a984d4815")), "EcbEncode in place (arrays)");
        var buffer = new byte[16];
        Array.Copy(Hex("3fa40e8a984d4815"), 0, buffer, 4, 8);
        Des.EcbDecode(new Span<byte>(buffer, 4, 8), new ReadOnlySpan<byte>(buffer, 4, 8));
        Check(new ReadOnlySpan<byte>(buffer, 4, 8).ToArray().SequenceEqual(Hex("4e6f772069732074")), "EcbDecode in place (spans)");
        Des.CbcEncode(b, b, b);  // E(b XOR b) = E(0)
        Check(b.SequenceEqual(Des.EcbEncode(new byte[8])), "CbcEncode with chain, output and input one array");
        Console.WriteLine("examples: FIPS 81 ECB and CBC (single DES and TDEA) and SP 800-67 through arrays, new arrays and spans; "
                          + cases + " NIST TDES cases");
    }

    // The cases of examples/TDES_ECB.txt or TDES_CBC.txt: "title" and the hex fields that follow "X is".
    static List<Dictionary<string, Tuple<string, byte[]>>> ReadExample(string path)
    {
        var cases = new List<Dictionary<string, Tuple<string, byte[]>>>();
        string field = null;
        foreach (string raw in File.ReadAllLines(path))
        {
            string line = raw.TrimEnd('\r');
            if (line.Contains("-TDES ("))
            {
                var c = new Dictionary<string, Tuple<string, byte[]>>();
                c["title"] = Tuple.Create(line, new byte[0]);
                foreach (string f in new[] { "Key1", "Key2", "Key3", "IV", "Plaintext", "Ciphertext" }) c[f] = Tuple.Create(f, new byte[0]);
                cases.Add(c);
                field = null;
            }
            else if (line.Length > 3 && line.EndsWith(" is"))
                field = line.Substring(0, line.Length - 3);
            else if (field != null && cases.Count > 0 && line.Length > 0 && line.All(ch => Uri.IsHexDigit(ch) || ch == ' '))
            {
                var c = cases[cases.Count - 1];
                if (!c.ContainsKey(field)) throw new FormatException(path + ": unknown field " + field);
                c[field] = Tuple.Create(field, Concat(c[field].Item2, Hex(line)));
            }
            else
                field = null;
        }
        return cases;
    }

    class Record
    {
        public bool Encrypt;
        public int Count;
        public byte[] Key1, Key2, Key3, Input, Output;
        public byte[] IV = new byte[0];
    }

    static List<Record> ReadRsp(string path)
    {
        var records = new List<Record>();
        bool encrypt = true;
        foreach (string raw in File.ReadAllLines(path))
        {
            string line = raw.TrimEnd('\r');
            if (line.Length == 0 || line[0] == '#') continue;
            if (line == "[ENCRYPT]" || line == "[DECRYPT]") { encrypt = line == "[ENCRYPT]"; continue; }
            int eq = line.IndexOf(" = ", StringComparison.Ordinal);
            if (eq < 0) throw new FormatException(path + ": unexpected line: " + line);
            string field = line.Substring(0, eq), value = line.Substring(eq + 3);
            if (field == "COUNT") { records.Add(new Record { Encrypt = encrypt, Count = int.Parse(value) }); continue; }
            if (records.Count == 0) throw new FormatException(path + ": field before COUNT: " + line);
            Record r = records[records.Count - 1];
            switch (field)
            {
                case "KEYs": r.Key1 = r.Key2 = r.Key3 = Hex(value); break;
                case "KEY1": r.Key1 = Hex(value); break;
                case "KEY2": r.Key2 = Hex(value); break;
                case "KEY3": r.Key3 = Hex(value); break;
                case "IV": r.IV = Hex(value); break;
                case "PLAINTEXT": if (encrypt) r.Input = Hex(value); else r.Output = Hex(value); break;
                case "CIPHERTEXT": if (encrypt) r.Output = Hex(value); else r.Input = Hex(value); break;
                default: throw new FormatException(path + ": unknown field: " + line);
            }
        }
        return records;
    }

    static readonly string[] CavpFiles = {
        "TECBvartext.rsp", "TECBinvperm.rsp", "TECBvarkey.rsp", "TECBpermop.rsp", "TECBsubtab.rsp",
        "TCBCvartext.rsp", "TCBCinvperm.rsp", "TCBCvarkey.rsp", "TCBCpermop.rsp", "TCBCsubtab.rsp",
        "TECBMMT1.rsp", "TECBMMT2.rsp", "TECBMMT3.rsp", "TCBCMMT1.rsp", "TCBCMMT2.rsp", "TCBCMMT3.rsp" };

    static void Cavp(string data)
    {
        int total = 0, singlesTotal = 0;
        foreach (string name in CavpFiles)
        {
            int failedBefore = failed, singles = 0;
            var records = ReadRsp(Path.Combine(data, "cavp", name));
            foreach (Record r in records)
            {
                string what = name + (r.Encrypt ? " ENCRYPT" : " DECRYPT") + " COUNT " + r.Count;
                if (r.Key1.SequenceEqual(r.Key2) && r.Key1.SequenceEqual(r.Key3))
                {
                    Check(Des.DesInit(r.Key1) == ExpectedScreening(r.Key1), what + ": DesInit screening");
                    byte[] single = Message(Api.Arrays, false, r.Encrypt, r.IV, r.Input);
                    Check(single.SequenceEqual(r.Output), what + " (single DES): " + ToHex(single) + ", expected " + ToHex(r.Output));
                    singles++;
                }
                KeyScreening expected = ExpectedScreening(r.Key1) | ExpectedScreening(r.Key2) | ExpectedScreening(r.Key3);
                Check(Des.Des3Init(new ReadOnlySpan<byte>(Concat(r.Key1, r.Key2, r.Key3))) == expected, what + ": Des3Init screening");
                byte[] tdea = Message(Api.Spans, true, r.Encrypt, r.IV, r.Input);
                Check(tdea.SequenceEqual(r.Output), what + " (TDEA): " + ToHex(tdea) + ", expected " + ToHex(r.Output));
            }
            Check(records.Count > 0, name + ": no records");
            Console.WriteLine("{0,-16} {1,4} records: {2,4} through single DES, {1,4} through TDEA, {3} failures",
                              name, records.Count, singles, failed - failedBefore);
            total += records.Count;
            singlesTotal += singles;
        }
        Console.WriteLine("CAVP: {0} records, {1} through single DES, {0} through TDEA", total, singlesTotal);
    }

    // Every buffer of every overload too short, too long, of the other size and (arrays) null: each throws
    // ArgumentException (ArgumentNullException for null) whose ParamName is the parameter and whose message
    // names the function, the parameter and the length required; the key state is untouched. The table
    // below lists each public overload once with its buffers; a call gets good buffers but for one.
    static int refused;
    static readonly HashSet<string> shown = new HashSet<string>();

    delegate void SpanInit(ReadOnlySpan<byte> keys);
    delegate void SpanEcb(Span<byte> output, ReadOnlySpan<byte> input);
    delegate void SpanCbc(ReadOnlySpan<byte> chain, Span<byte> output, ReadOnlySpan<byte> input);

    class Overload
    {
        public string Function, Kind;          // Kind: the overload's form, for messages
        public string[] Params;
        public int[] Sizes;
        public bool Span;                      // spans: no null
        public Action<byte[][]> Call;          // the overload with these buffers
    }

    static List<Overload> Overloads()
    {
        var table = new List<Overload>();
        Action<string, string, string[], int[], bool, Action<byte[][]>> add = (f, k, p, z, span, call) =>
            table.Add(new Overload { Function = f, Kind = k, Params = p, Sizes = z, Span = span, Call = call });
        string[] ecb = { "output", "input" }, cbc = { "chain", "output", "input" };
        int[] two = { 8, 8 }, three = { 8, 8, 8 };

        add("DesInit", "byte[]", new[] { "key" }, new[] { 8 }, false, a => Des.DesInit(a[0]));
        add("Des3Init", "byte[]", new[] { "keys" }, new[] { 24 }, false, a => Des.Des3Init(a[0]));
        add("DesInit", "span", new[] { "key" }, new[] { 8 }, true, a => Des.DesInit(new ReadOnlySpan<byte>(a[0])));
        add("Des3Init", "span", new[] { "keys" }, new[] { 24 }, true, a => Des.Des3Init(new ReadOnlySpan<byte>(a[0])));

        var ecbOps = new[] {
            Tuple.Create("EcbEncode", (Action<byte[], byte[]>)Des.EcbEncode, (Func<byte[], byte[]>)Des.EcbEncode, (SpanEcb)Des.EcbEncode),
            Tuple.Create("EcbDecode", (Action<byte[], byte[]>)Des.EcbDecode, (Func<byte[], byte[]>)Des.EcbDecode, (SpanEcb)Des.EcbDecode),
            Tuple.Create("Ecb3Encode", (Action<byte[], byte[]>)Des.Ecb3Encode, (Func<byte[], byte[]>)Des.Ecb3Encode, (SpanEcb)Des.Ecb3Encode),
            Tuple.Create("Ecb3Decode", (Action<byte[], byte[]>)Des.Ecb3Decode, (Func<byte[], byte[]>)Des.Ecb3Decode, (SpanEcb)Des.Ecb3Decode) };
        foreach (var op in ecbOps)
        {
            var o = op;
            add(o.Item1, "byte[] output", ecb, two, false, a => o.Item2(a[0], a[1]));
            add(o.Item1, "new byte[]", new[] { "input" }, new[] { 8 }, false, a => o.Item3(a[0]));
            add(o.Item1, "span", ecb, two, true, a => o.Item4(new Span<byte>(a[0]), new ReadOnlySpan<byte>(a[1])));
        }
        var cbcOps = new[] {
            Tuple.Create("CbcEncode", (Action<byte[], byte[], byte[]>)Des.CbcEncode, (Func<byte[], byte[], byte[]>)Des.CbcEncode, (SpanCbc)Des.CbcEncode),
            Tuple.Create("CbcDecode", (Action<byte[], byte[], byte[]>)Des.CbcDecode, (Func<byte[], byte[], byte[]>)Des.CbcDecode, (SpanCbc)Des.CbcDecode),
            Tuple.Create("Cbc3Encode", (Action<byte[], byte[], byte[]>)Des.Cbc3Encode, (Func<byte[], byte[], byte[]>)Des.Cbc3Encode, (SpanCbc)Des.Cbc3Encode),
            Tuple.Create("Cbc3Decode", (Action<byte[], byte[], byte[]>)Des.Cbc3Decode, (Func<byte[], byte[], byte[]>)Des.Cbc3Decode, (SpanCbc)Des.Cbc3Decode) };
        foreach (var op in cbcOps)
        {
            var o = op;
            add(o.Item1, "byte[] output", cbc, three, false, a => o.Item2(a[0], a[1], a[2]));
            add(o.Item1, "new byte[]", new[] { "chain", "input" }, two, false, a => o.Item3(a[0], a[1]));
            add(o.Item1, "span", cbc, three, true,
                a => o.Item4(new ReadOnlySpan<byte>(a[0]), new Span<byte>(a[1]), new ReadOnlySpan<byte>(a[2])));
        }
        return table;
    }

    static void ExpectRefused(Overload o, int position, int given)
    {
        refused++;
        string param = o.Params[position];
        int size = o.Sizes[position];
        string what = o.Function + " (" + o.Kind + "): " + param + " of " + (given < 0 ? "null" : given + " bytes");
        var args = new byte[o.Params.Length][];
        for (int i = 0; i < args.Length; i++) args[i] = new byte[o.Sizes[i]];
        args[position] = given < 0 ? null : new byte[given];
        try
        {
            o.Call(args);
            Check(false, what + " accepted");
        }
        catch (ArgumentException e)
        {
            string expected = o.Function + ": " + param + " must be " + size + " bytes long, got " + (given < 0 ? "null" : given.ToString());
            Check(e.ParamName == param, what + ": ParamName " + e.ParamName);
            Check(e.Message.StartsWith(expected), what + ": message '" + e.Message + "', expected '" + expected + "'");
            Check((given < 0) == (e is ArgumentNullException), what + ": " + e.GetType().Name);
            // Shown: one short buffer for each parameter name, and one null.
            if ((given > 0 && given < size && shown.Add(param)) || (given < 0 && shown.Add("null")))
                Console.WriteLine(e.GetType().FullName + ": " + e.Message.Replace(Environment.NewLine, " / "));
        }
        catch (Exception e)  // an index out of range, say: the buffer reached the call unchecked
        {
            Check(false, what + ": " + e.GetType().FullName + " in place of ArgumentException");
        }
    }

    static void WrongSizes()
    {
        byte[] key = Hex("0123456789abcdef");
        Des.DesInit(key);
        byte[] before = Des.EcbEncode(Hex("4e6f772069732074"));
        var table = Overloads();
        int buffers = 0;
        foreach (Overload o in table)
            for (int position = 0; position < o.Params.Length; position++)
            {
                buffers++;
                int size = o.Sizes[position];
                foreach (int given in new[] { size - 1, size + 1, 0, size == 8 ? 24 : 8, -1 })
                    if (given >= 0 || !o.Span) ExpectRefused(o, position, given);
            }
        // The table against the class itself: as many overloads, and buffers, as Des has public methods
        // with parameters, and parameters.
        var methods = typeof(Des).GetMethods(System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.Static)
                                 .Where(m => m.GetParameters().Length > 0).ToList();
        int parameters = methods.Sum(m => m.GetParameters().Length);
        Check(table.Count == methods.Count && buffers == parameters, "the table lists " + table.Count + " overloads and "
              + buffers + " buffers; Des has " + methods.Count + " and " + parameters);
        // A span output that overlaps its input without being the same 8 bytes.
        var buffer = new byte[16];
        refused++;
        try
        {
            Des.EcbEncode(new Span<byte>(buffer, 4, 8), new ReadOnlySpan<byte>(buffer, 0, 8));
            Check(false, "EcbEncode: a partly overlapping output accepted");
        }
        catch (ArgumentException e)
        {
            Check(e.ParamName == "output" && e.Message.StartsWith("EcbEncode: output overlaps input"), "partial overlap: " + e.Message);
            Console.WriteLine(e.GetType().FullName + ": " + e.Message.Replace(Environment.NewLine, " / "));
        }
        Check(Des.EcbEncode(Hex("4e6f772069732074")).SequenceEqual(before), "the refused calls changed the key state");
        Console.WriteLine("wrong sizes: " + refused + " calls refused before reaching the library, every buffer (" + buffers
                          + ") of every overload (" + table.Count + ")");
    }

    // The convention the binding calls with: stdcall only in a 32-bit process on Windows from an assembly
    // built with TALVERN_STDCALL, as talvern.h decides; here (run.sh runs this against assemblies built
    // with and without the symbol) always cdecl.
    static void Convention()
    {
        bool win32 = IntPtr.Size == 4 && Environment.OSVersion.Platform == PlatformID.Win32NT;
        if (!win32)
            Check(Des.Convention == System.Runtime.InteropServices.CallingConvention.Cdecl,
                  "the convention outside 32-bit Windows is " + Des.Convention);
        Console.WriteLine("calling convention: " + Des.Convention);
    }

    // The resolved path of the library file this process has mapped.
    static string MappedLibrary()
    {
        try
        {
            foreach (string line in File.ReadAllLines("/proc/self/maps"))
            {
                int slash = line.IndexOf('/');
                if (slash >= 0 && Path.GetFileName(line.Substring(slash)).StartsWith("libtalvern"))
                    return line.Substring(slash);
            }
        }
        catch (IOException) { }
        catch (UnauthorizedAccessException) { }
        return "";
    }

    static int Main(string[] args)
    {
        if (args.Length < 1 || args.Length > 2)
        {
            Console.WriteLine("usage: mono TestTalvern.exe DATA-DIR [EXPECTED-LIBRARY]");
            return 2;
        }
        try
        {
            Convention();
            Examples(args[0]);
            Cavp(args[0]);
            WrongSizes();
        }
        catch (Exception e)  // a file that cannot be read, or a library that cannot be loaded, is a failure
        {
            Check(false, e.GetType().FullName + ": " + e.Message);
        }
        string mapped = MappedLibrary();
        Console.WriteLine("library: " + mapped);
        if (args.Length == 2) Check(mapped == args[1], "the library mapped is " + args[1]);
        Console.WriteLine("dotnet: {0} passed, {1} failed", passed, failed);
        return failed > 0 ? 1 : 0;
    }
}
