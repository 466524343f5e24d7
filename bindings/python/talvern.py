"""TALVERN from Python: DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67), one 8-byte block per call,
in ECB or as one step of CBC (FIPS 81), through ctypes. The same operations as include/talvern.h, over
bytes: every function checks the length of each argument and raises ValueError, naming the parameter and
the length required, before anything reaches the library (which examines no argument).

    import talvern
    des = talvern.load()                      # the package's own copy, else libtalvern.so.1 / talvern.dll by name
    des = talvern.load("build/release/libtalvern.so.1")   # or by path
    if des.desinit(bytes.fromhex("0123456789abcdef")) != talvern.TALVERN_KEY_OK:
        print("weak key")
    des.ecbencode(b"Now is t").hex()          # '3fa40e8a984d4815'

Which file load() maps:
- load(path): that file.
- load(): installed as a package (talvern/__init__.py with the library in talvern/lib/, as the wheels
  lay it out), the package's own lib/libtalvern.so.1 or lib/talvern.dll; otherwise (this file copied
  alone, from bindings/python) the system's search by name: on Linux LD_LIBRARY_PATH, the run path and
  the ld.so cache (a Debian libtalvern1 or libtalvern1-ct package); on Windows, since Python 3.8, only
  the Python executable's folder, System32 and the folders added with os.add_dll_directory() - not PATH,
  not the current folder, not the script's folder. Give such a program the path, or add the DLL's folder
  with os.add_dll_directory() before load().
- load(constant_time=True): the package's lib/constant-time/ copy, the constant-time build. Where the
  package has none (this file alone) it raises FileNotFoundError rather than load a library by name
  that may be either build: give the constant-time file's path instead (a Debian libtalvern1-ct
  package installs it under the same name as libtalvern1, so load() by name then maps it).

The library holds one key state per process, shared by every Talvern object loaded from the same file:
desinit and des3init must not run at the same time as any other call (hold a lock of your own from a
set-up call to the last block that needs its key), and both replace key 1, which serves single DES and
TDEA alike.
"""
import ctypes
import ctypes.util
import os
import sys

__all__ = ["TALVERN_KEY_OK", "TALVERN_KEY_WEAK", "TALVERN_KEY_SEMIWEAK", "KEY_OK", "KEY_WEAK", "KEY_SEMIWEAK", "BLOCK_SIZE", "KEYS_SIZE", "LIBRARY_NAME", "Talvern", "load"]

# Key screening results; they are distinct bits, so des3init returns the OR of its three keys' results.
# The names are talvern.h's: use the TALVERN_ ones; KEY_OK, KEY_WEAK and KEY_SEMIWEAK, the same values,
# stay for the programs that use them.
TALVERN_KEY_OK = 0        # the key is no DES weak or semi-weak key
TALVERN_KEY_WEAK = 1      # the key is one of the four DES weak keys
TALVERN_KEY_SEMIWEAK = 2  # the key is one of the twelve DES semi-weak keys
KEY_OK = TALVERN_KEY_OK
KEY_WEAK = TALVERN_KEY_WEAK
KEY_SEMIWEAK = TALVERN_KEY_SEMIWEAK

BLOCK_SIZE = 8   # a block, a key, a chaining block
KEYS_SIZE = 24   # the three TDEA keys, bytes 0-7, 8-15 and 16-23

_WINDOWS = sys.platform == "win32"

# The file name the library is found by when no path is given, in the package's lib/ and by the system.
LIBRARY_NAME = "talvern.dll" if _WINDOWS else "libtalvern.so.1"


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
        """Loads the library from path, or by its file name (LIBRARY_NAME) through the system's search:
        on Linux LD_LIBRARY_PATH, the run path and the ld.so cache; on Windows (Python 3.8 and later)
        the Python executable's folder, System32 and the folders added with os.add_dll_directory(),
        never PATH or the current folder. load() looks in the installed package first. stdcall: the
        32-bit Windows DLL built with TALVERN_STDCALL (the -win32-stdcall release); every other build is
        cdecl. A library that cannot be loaded raises OSError saying where it was looked for."""
        if path is None:
            path = LIBRARY_NAME
            if not _WINDOWS and sys.platform != "linux" and ctypes.util.find_library("talvern"):
                path = ctypes.util.find_library("talvern")
        loader = ctypes.WinDLL if stdcall and _WINDOWS else ctypes.CDLL
        self.path = os.fspath(path)
        try:
            self._lib = loader(self.path)
        except OSError as e:
            raise OSError(_not_loaded(self.path, e)) from e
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
        Returns TALVERN_KEY_OK, TALVERN_KEY_WEAK or TALVERN_KEY_SEMIWEAK."""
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


def _not_loaded(path, error):
    """What to tell a user whose library did not load: where it was looked for, and the remedies."""
    if os.path.dirname(path):
        return f"cannot load the TALVERN library {path}: {error}"
    if _WINDOWS:
        return (f"{path} could not be loaded by name: Python 3.8 and later look for a DLL given by name "
                f"in the Python executable's folder, System32 and the folders added with "
                f"os.add_dll_directory() only, not in PATH, the current folder or the script's folder. "
                f"Give talvern.load() the DLL's path, call os.add_dll_directory() with its folder first, "
                f"or install the talvern package, whose load() finds its own copy ({error})")
    return (f"{path} could not be loaded by name ({error}): give talvern.load() the library's path, put "
            f"its folder in LD_LIBRARY_PATH, install the Debian package libtalvern1 (or libtalvern1-ct), "
            f"or install the talvern package, whose load() finds its own copy")


def _packaged(constant_time):
    """The library file the installed package carries beside this module: lib/ or lib/constant-time/."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib")
    if constant_time:
        folder = os.path.join(folder, "constant-time")
    return os.path.join(folder, LIBRARY_NAME)


def load(path=None, stdcall=False, constant_time=False):
    """The library at path; with no path, the installed package's own copy (lib/, or lib/constant-time/
    with constant_time=True), else (table build only) LIBRARY_NAME through the system's search. See the
    module's documentation and Talvern."""
    if path is not None:
        if constant_time:
            raise ValueError("load: give a path or constant_time=True, not both (the path names the build)")
        return Talvern(path, stdcall)
    packaged = _packaged(constant_time)
    if os.path.isfile(packaged):
        return Talvern(packaged, stdcall)
    if constant_time:
        raise FileNotFoundError(
            f"load(constant_time=True): no constant-time build at {packaged} (this module is not an installed "
            f"talvern package): give talvern.load() the path of a constant-time build instead (in a release, "
            f"lib/constant-time/libtalvern.so.1 or bin/constant-time/talvern.dll)")
    return Talvern(None, stdcall)
