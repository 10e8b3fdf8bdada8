// SPDX-License-Identifier: Apache-2.0
// The VornManage key library from C#: one file for mono's mcs (C# 7) and
// current .NET, for 32-bit and 64-bit Windows and for Linux.
//
//   var key = new Vorn.VornKey();
//   try {
//     uint[] id = key.GetKeyId(2);
//     byte[] file = key.Read(0, 22);
//   } catch (Vorn.VornException e) {
//     Console.WriteLine(e.Code + ": " + e.Text);
//   }
//
// The library is VornManage.dll beside the program on Windows (the x86 one
// for a 32-bit process, the x64 one for a 64-bit process) and the installed
// libVornManage.so.1 on Linux, or the file named by new VornKey(path) or by
// VORNMANAGE_LIBRARY. IsGenuine and MatchesDigest need the host kit's shared
// object beside it: VornHostKit.dll, or libVornHostKit.so.1.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Vorn {

// The seven exports as they are. Values handed through to the drivers are
// pointer-sized (IntPtr, as vorn_value); an id word is 32 bits everywhere.
public static class Native {
  // Chosen once: DllImport names must be constants, and the two systems
  // name the library differently.
  internal static readonly bool OnWindows =
      Environment.OSVersion.Platform == PlatformID.Win32NT;
  internal const string LibraryName = "VornManage.dll";
  internal const string LinuxLibraryName = "libVornManage.so.1";
  internal const string HostKitName = "VornHostKit.dll";
  internal const string LinuxHostKitName = "libVornHostKit.so.1";

  public static int ManagerGetKeyID(uint[] pbuf, IntPtr param) {
    return OnWindows ? Windows.ManagerGetKeyID(pbuf, param)
                     : Linux.ManagerGetKeyID(pbuf, param);
  }
  public static int ManagerCheckKey(IntPtr param) {
    return OnWindows ? Windows.ManagerCheckKey(param)
                     : Linux.ManagerCheckKey(param);
  }
  public static int ManagerReadKey(byte[] fileBuffer, int fileLength,
                                   IntPtr readParam, int fileId) {
    return OnWindows
        ? Windows.ManagerReadKey(fileBuffer, fileLength, readParam, fileId)
        : Linux.ManagerReadKey(fileBuffer, fileLength, readParam, fileId);
  }
  public static int ManagerWriteKey(IntPtr a, IntPtr b, IntPtr c, IntPtr d) {
    return OnWindows ? Windows.ManagerWriteKey(a, b, c, d)
                     : Linux.ManagerWriteKey(a, b, c, d);
  }
  public static void ManagerSupport(int number, StringBuilder answer,
                                    ref int answerSize) {
    if (OnWindows) Windows.ManagerSupport(number, answer, ref answerSize);
    else Linux.ManagerSupport(number, answer, ref answerSize);
  }
  public static int ManageReset() {
    return OnWindows ? Windows.ManageReset() : Linux.ManageReset();
  }
  public static void GetLastErrStr(StringBuilder errBuffer, ref int errSize) {
    if (OnWindows) Windows.GetLastErrStr(errBuffer, ref errSize);
    else Linux.GetLastErrStr(errBuffer, ref errSize);
  }
  // The host kit's check of the library this process has loaded.
  public static int VornLoadedLibraryIsGenuine(int number) {
    return OnWindows ? Windows.VornLoadedLibraryIsGenuine(number)
                     : Linux.VornLoadedLibraryIsGenuine(number);
  }
  // The host kit's digest pin of a loaded module.
  public static int VornLibraryMatchesDigest(IntPtr module, string sha256) {
    return OnWindows ? Windows.VornLibraryMatchesDigest(module, sha256)
                     : Linux.VornLibraryMatchesDigest(module, sha256);
  }

  static class Windows {
    const string Dll = LibraryName;
    const string Kit = HostKitName;
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerGetKeyID([In, Out] uint[] pbuf, IntPtr param);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerCheckKey(IntPtr param);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerReadKey([In, Out] byte[] fileBuffer,
        int fileLength, IntPtr readParam, int fileId);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerWriteKey(IntPtr a, IntPtr b, IntPtr c, IntPtr d);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern void ManagerSupport(int number, StringBuilder answer,
                                             ref int answerSize);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManageReset();
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern void GetLastErrStr(StringBuilder errBuffer, ref int errSize);
    [DllImport(Kit, CallingConvention = CallingConvention.Cdecl)]
    public static extern int VornLoadedLibraryIsGenuine(int number);
    [DllImport(Kit, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int VornLibraryMatchesDigest(IntPtr module, string sha256);
  }

  static class Linux {
    const string Dll = LinuxLibraryName;
    const string Kit = LinuxHostKitName;
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerGetKeyID([In, Out] uint[] pbuf, IntPtr param);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerCheckKey(IntPtr param);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerReadKey([In, Out] byte[] fileBuffer,
        int fileLength, IntPtr readParam, int fileId);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManagerWriteKey(IntPtr a, IntPtr b, IntPtr c, IntPtr d);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern void ManagerSupport(int number, StringBuilder answer,
                                             ref int answerSize);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ManageReset();
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern void GetLastErrStr(StringBuilder errBuffer, ref int errSize);
    [DllImport(Kit, CallingConvention = CallingConvention.Cdecl)]
    public static extern int VornLoadedLibraryIsGenuine(int number);
    [DllImport(Kit, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int VornLibraryMatchesDigest(IntPtr module, string sha256);
  }
}

// A request whose result was not 0, with the library's text for it: Text
// without its closing line break, RawText as the library stores it.
public class VornException : Exception {
  public int Code { get; private set; }
  public string Text { get; private set; }
  public string RawText { get; private set; }

  public VornException(int code, string text)
      : base("VornManage result " + code + ": " + WithoutLineBreak(text)) {
    Code = code;
    Text = WithoutLineBreak(text);
    RawText = text;
  }

  static string WithoutLineBreak(string text) {
    return text.EndsWith("\r\n", StringComparison.Ordinal)
               ? text.Substring(0, text.Length - 2) : text;
  }
}

// Loads the library from a file of the host's choosing before the runtime
// resolves any import: both runtimes then bind the imports to it, as the
// loader already holds a library of that name (Linux: of that soname). It
// runs where the calls are made (VornKey's constructor); under mono a
// static constructor of Native would run after the imports were resolved.
public static class LibraryLoader {
  static readonly object Gate = new object();
  static string loadedPath;

  // The file given, else VORNMANAGE_LIBRARY, else nothing: the runtime finds
  // the library by its name. The host kit beside the file is loaded too.
  // One library per process: naming another once one is loaded throws.
  public static void Load(string path) {
    if (string.IsNullOrEmpty(path))
      path = Environment.GetEnvironmentVariable("VORNMANAGE_LIBRARY");
    if (string.IsNullOrEmpty(path)) return;
    path = System.IO.Path.GetFullPath(path);
    lock (Gate) {
      if (loadedPath != null) {
        if (loadedPath != path)
          throw new InvalidOperationException(
              "the library is already loaded from " + loadedPath +
              "; a process loads one VornManage library");
        return;
      }
      Open(path, true);
      string kit = System.IO.Path.Combine(
          System.IO.Path.GetDirectoryName(path),
          Native.OnWindows ? Native.HostKitName : Native.LinuxHostKitName);
      if (System.IO.File.Exists(kit)) Open(kit, true);
      loadedPath = path;
    }
  }

  // The loader's handle of the loaded library, for the host kit; zero when
  // none is loaded. Loads nothing.
  public static IntPtr LoadedHandle() {
    string name = loadedPath ??
                  (Native.OnWindows ? Native.LibraryName : Native.LinuxLibraryName);
    return Open(name, false);
  }

  static IntPtr Open(string path, bool load) {
    if (Native.OnWindows) {
      IntPtr module = load ? LoadLibraryW(path) : GetModuleHandleW(path);
      if (module == IntPtr.Zero && load)
        throw new DllNotFoundException(path + ": error " + Marshal.GetLastWin32Error());
      return module;
    }
    IntPtr handle = dlopen(path, load ? RtldNow : RtldNow | RtldNoLoad);
    if (handle == IntPtr.Zero && load)
      throw new DllNotFoundException(Marshal.PtrToStringAnsi(dlerror()));
    return handle;
  }

  const int RtldNow = 2;
  const int RtldNoLoad = 4;
  [DllImport("libdl.so.2", CharSet = CharSet.Ansi)]
  static extern IntPtr dlopen(string file, int mode);
  [DllImport("libdl.so.2")]
  static extern IntPtr dlerror();
  [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern IntPtr LoadLibraryW(string file);
  [DllImport("kernel32.dll", CharSet = CharSet.Unicode)]
  static extern IntPtr GetModuleHandleW(string module);
}

// The library's calls for a host. Safe from several threads: a request and
// the fetch of its error text run as one, so each exception has its own.
// Arguments the C calls cannot hold, or outside the library's limits, throw
// ArgumentException before anything is allocated or passed.
public class VornKey {
  // Room for more id words than any key writes: the library cannot tell
  // how many the driver fills.
  const int IdWordsMax = 64;
  // More than the longest answer ManagerSupport gives for a path it reads.
  const int SupportRoom = 1024;
  // The library's limits of ManagerReadKey.
  const int FileIdMax = 6;
  const int FileLengthMax = 1024;
  static readonly object RequestLock = new object();

  // libraryPath, else VORNMANAGE_LIBRARY, else the library found by name.
  public VornKey(string libraryPath = null) {
    LibraryLoader.Load(libraryPath);
  }

  public uint[] GetKeyId(int words) {
    InRange("words", words, 1, IdWordsMax);
    var id = new uint[IdWordsMax];
    lock (RequestLock) Throw(Native.ManagerGetKeyID(id, IntPtr.Zero));
    var first = new uint[words];
    Array.Copy(id, first, words);
    return first;
  }

  public void Check(long param = 0) {
    IntPtr value = Value("param", param);
    lock (RequestLock) Throw(Native.ManagerCheckKey(value));
  }

  // Served from the cache shared by every process once read, until Reset.
  public byte[] Read(int fileId, int length, long readParam = 0) {
    InRange("fileId", fileId, 0, FileIdMax);
    InRange("length", length, 0, FileLengthMax);
    IntPtr param = Value("readParam", readParam);
    var buffer = new byte[Math.Max(length, 1)];
    lock (RequestLock)
      Throw(Native.ManagerReadKey(buffer, length, param, fileId));
    var file = new byte[length];
    Array.Copy(buffer, file, length);
    return file;
  }

  // The four values go to the driver unchanged. One the driver takes as an
  // address must point at memory that stays put for the call (pinned): a
  // made-up address crashes the process, as it would in C. Does not
  // refresh a cached file: Reset before reading it again.
  public void Write(long a, long b, long c, long d) {
    IntPtr va = Value("a", a), vb = Value("b", b), vc = Value("c", c),
           vd = Value("d", d);
    lock (RequestLock) Throw(Native.ManagerWriteKey(va, vb, vc, vd));
  }

  // data at offset of key file fileId, in the software key's convention:
  // Write(fileId, offset, address of the pinned bytes, their length). The
  // four values mean what host and driver agree; use this only with a
  // driver that takes them so.
  public void Write(int fileId, int offset, byte[] data) {
    if (data == null) throw new ArgumentNullException("data");
    var pinned = GCHandle.Alloc(data, GCHandleType.Pinned);
    try {
      lock (RequestLock)
        Throw(Native.ManagerWriteKey(new IntPtr(fileId), new IntPtr(offset),
                                     pinned.AddrOfPinnedObject(),
                                     new IntPtr(data.Length)));
    } finally {
      pinned.Free();
    }
  }

  public string Support(int number) {
    var answer = new StringBuilder(SupportRoom);
    int size = SupportRoom;
    lock (RequestLock) {
      Native.ManagerSupport(number, answer, ref size);
      if (size == 0) throw new VornException(0, LastError);
    }
    return answer.ToString();
  }

  public int Reset() {
    lock (RequestLock) return Native.ManageReset();
  }

  // The text of the last failure, whole (line break included).
  public string LastError {
    get {
      int size = 0;
      Native.GetLastErrStr(null, ref size);  // size query
      var text = new StringBuilder(Math.Max(size, 1));
      Native.GetLastErrStr(text, ref size);
      return text.ToString();
    }
  }

  // The host kit's own rule (VornLibraryIsGenuine) for the library this
  // process loaded. Pick a number of your own, new each run, so that no
  // recorded answer can be replayed.
  public bool IsGenuine(int number) {
    lock (RequestLock) {
      EnsureLoaded(number);
      return Native.VornLoadedLibraryIsGenuine(number) == 1;
    }
  }

  // Whether the file the library was loaded from has the SHA-256 digest
  // sha256 (64 hex digits, as `vornkey digest` prints it and the release
  // notes list it): the host kit's VornLibraryMatchesDigest.
  public bool MatchesDigest(string sha256) {
    if (sha256 == null) throw new ArgumentNullException("sha256");
    if (sha256.IndexOf('\0') >= 0) return false;
    foreach (char c in sha256)
      if (c > 0x7f) return false;
    lock (RequestLock) {
      EnsureLoaded(0);
      IntPtr module = LibraryLoader.LoadedHandle();
      return module != IntPtr.Zero &&
             Native.VornLibraryMatchesDigest(module, sha256) == 1;
    }
  }

  // Loads the library if no call has yet; an answer that fits changes
  // nothing.
  static void EnsureLoaded(int number) {
    var answer = new StringBuilder(SupportRoom);
    int size = SupportRoom;
    Native.ManagerSupport(number, answer, ref size);
  }

  static void InRange(string name, int value, int min, int max) {
    if (value < min || value > max)
      throw new ArgumentOutOfRangeException(
          name, value, name + " must be " + min + " to " + max);
  }

  // A pass-through value holds intptr_t; on a 32-bit process an address
  // as unsigned (up to 2^32 - 1) is taken too, as the same bits.
  static IntPtr Value(string name, long value) {
    if (IntPtr.Size == 8) return new IntPtr(value);
    if (value < int.MinValue || value > uint.MaxValue)
      throw new ArgumentOutOfRangeException(
          name, value, name + " must be a 32-bit value: " + int.MinValue +
                           " to " + uint.MaxValue);
    return new IntPtr(unchecked((int)value));
  }

  void Throw(int result) {
    if (result != 0) throw new VornException(result, LastError);
  }
}

}  // namespace Vorn
