"""TALVERN from Python: DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67), one 8-byte block per call,
in ECB or as one step of CBC (FIPS 81), through ctypes. The same operations as include/talvern.h, over
bytes: every function checks the length of each argument and raises ValueError, naming the parameter and
the length required, before anything reaches the library (which examines no argument).

    import talvern
    des = talvern.load()                      # libtalvern.so.1 (talvern.dll on Windows) by name
    des = talvern.load("build/release/libtalvern.so.1")   # or by path
    if des.desinit(bytes.fromhex("0123456789abcdef")) != talvern.KEY_OK:
        print("weak key")
    des.ecbencode(b"Now is t").hex()          # '3fa40e8a984d4815'

The library holds one key state per process, shared by every Talvern object loaded from the same file:
desinit and des3init must not run at the same time as any other call (hold a lock of your own from a
set-up call to the last block that needs its key), and both replace key 1, which serves single DES and
TDEA alike.
"""
import ctypes
import ctypes.util
import os
import sys

__all__ = ["KEY_OK", "KEY_WEAK", "KEY_SEMIWEAK", "BLOCK_SIZE", "KEYS_SIZE", "LIBRARY_NAME", "Talvern", "load"]

# Key screening results; they are distinct bits, so des3init returns the OR of its three keys' results.
KEY_OK = 0        # the key is no DES weak or semi-weak key
KEY_WEAK = 1      # the key is one of the four DES weak keys
KEY_SEMIWEAK = 2  # the key is one of the twelve DES semi-weak keys

BLOCK_SIZE = 8   # a block, a key, a chaining block
KEYS_SIZE = 24   # the three TDEA keys, bytes 0-7, 8-15 and 16-23

# The file name the library is found by when no path is given.
LIBRARY_NAME = "talvern.dll" if sys.platform == "win32" else "libtalvern.so.1"


def _check(function, name, value, size):
    """The bytes of one argument, after checking its type and length."""
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{function}: {name} must be bytes of length {size}, not {type(value).__name__}")
    value = bytes(value)
    if len(value) != size:
        raise ValueError(f"{function}: {name} must be {size} bytes long, got {len(value)}")
    return value


class Talvern:
    """The ten operations of one loaded library. Block arguments are bytes, bytearray or memoryview of
    8 bytes (24 for des3init's keys); the block operations return the 8-byte result as bytes."""

    def __init__(self, path=None, stdcall=False):
        """Loads the library from path, or by its file name (LIBRARY_NAME) through the system's search
        (LD_LIBRARY_PATH, the ld.so cache; on Windows the program's folder and PATH). stdcall: the 32-bit
        Windows DLL built with TALVERN_STDCALL (the -win32-stdcall release); every other build is cdecl."""
        if path is None:
            path = LIBRARY_NAME
            if sys.platform not in ("win32", "linux") and ctypes.util.find_library("talvern"):
                path = ctypes.util.find_library("talvern")
        loader = ctypes.WinDLL if stdcall and sys.platform == "win32" else ctypes.CDLL
        self.path = os.fspath(path)
        self._lib = loader(self.path)
        p = ctypes.c_char_p
        for name, argtypes in (("desinit", [p]), ("des3init", [p]),
                               ("ecbencode", [p, p]), ("ecbdecode", [p, p]),
                               ("ecb3encode", [p, p]), ("ecb3decode", [p, p]),
                               ("cbcencode", [p, p, p]), ("cbcdecode", [p, p, p]),
                               ("cbc3encode", [p, p, p]), ("cbc3decode", [p, p, p])):
            function = getattr(self._lib, name)
            function.argtypes = argtypes
            function.restype = ctypes.c_int32

    # --- key set-up: screens and installs every key, weak or not

    def desinit(self, key):
        """Installs key (8 bytes, parity bits included) as the single-DES key, which is also TDEA key 1.
        Returns KEY_OK, KEY_WEAK or KEY_SEMIWEAK."""
        return self._lib.desinit(_check("desinit", "key", key, BLOCK_SIZE))

    def des3init(self, keys):
        """Installs the three TDEA keys, keys = key1 + key2 + key3 (24 bytes; two-key TDEA is
        key1 + key2 + key1). Returns the OR of their screening results, 0 to 3."""
        return self._lib.des3init(_check("des3init", "keys", keys, KEYS_SIZE))

    # --- block operations

    def _ecb(self, name, block):
        data = _check(name, "block", block, BLOCK_SIZE)
        out = ctypes.create_string_buffer(BLOCK_SIZE)
        getattr(self._lib, name)(out, data)
        return out.raw

    def _cbc(self, name, chain, block):
        chain = _check(name, "chain", chain, BLOCK_SIZE)
        data = _check(name, "block", block, BLOCK_SIZE)
        out = ctypes.create_string_buffer(BLOCK_SIZE)
        getattr(self._lib, name)(chain, out, data)
        return out.raw

    def ecbencode(self, block):
        """E(block) under the single key."""
        return self._ecb("ecbencode", block)

    def ecbdecode(self, block):
        """D(block) under the single key."""
        return self._ecb("ecbdecode", block)

    def ecb3encode(self, block):
        """E3(D2(E1(block))), TDEA encryption."""
        return self._ecb("ecb3encode", block)

    def ecb3decode(self, block):
        """D1(E2(D3(block))), TDEA decryption."""
        return self._ecb("ecb3decode", block)

    # CBC: the caller carries the chaining block: the IV first, then the previous cipher block (the
    # result when encrypting, the argument when decrypting).

    def cbcencode(self, chain, block):
        """E(block XOR chain) under the single key."""
        return self._cbc("cbcencode", chain, block)

    def cbcdecode(self, chain, block):
        """D(block) XOR chain under the single key."""
        return self._cbc("cbcdecode", chain, block)

    def cbc3encode(self, chain, block):
        """E3(D2(E1(block XOR chain)))."""
        return self._cbc("cbc3encode", chain, block)

    def cbc3decode(self, chain, block):
        """D1(E2(D3(block))) XOR chain."""
        return self._cbc("cbc3decode", chain, block)


def load(path=None, stdcall=False):
    """The library at path, or found by name: see Talvern."""
    return Talvern(path, stdcall)
