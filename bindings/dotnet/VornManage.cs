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
// libVornManage.so.1 on Linux. IsGenuine needs the host kit's shared object
// beside it: VornHostKit.dll, or the installed libVornHostKit.so.1.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Vorn {

// The seven exports as they are. Values handed through to the drivers are
// pointer-sized (IntPtr, as vorn_value); an id word is 32 bits everywhere.
public static class Native {
  // Chosen once: DllImport names must be constants, and the two systems
  // name the library differently.
  static readonly bool OnWindows =
      Environment.OSVersion.Platform == PlatformID.Win32NT;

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

  static class Windows {
    const string Dll = "VornManage.dll";
    const string Kit = "VornHostKit.dll";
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
  }

  static class Linux {
    const string Dll = "libVornManage.so.1";
    const string Kit = "libVornHostKit.so.1";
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
  }
}

// A request whose result was not 0, with the library's text for it.
public class VornException : Exception {
  public int Code { get; private set; }
  public string Text { get; private set; }

  public VornException(int code, string text)
      : base("VornManage result " + code + ": " + text.Trim()) {
    Code = code;
    Text = text;
  }
}

// The library's calls for a host. Safe from several threads: a request and
// the fetch of its error text run as one, so each exception has its own.
public class VornKey {
  // Room for more id words than any key writes: the library cannot tell
  // how many the driver fills.
  const int IdWordsMax = 64;
  // More than the longest answer ManagerSupport gives for a path it reads.
  const int SupportRoom = 1024;
  static readonly object RequestLock = new object();

  public uint[] GetKeyId(int words) {
    if (words < 1 || words > IdWordsMax)
      throw new ArgumentOutOfRangeException("words", "1-" + IdWordsMax);
    var id = new uint[IdWordsMax];
    lock (RequestLock) Throw(Native.ManagerGetKeyID(id, IntPtr.Zero));
    var first = new uint[words];
    Array.Copy(id, first, words);
    return first;
  }

  public void Check(long param = 0) {
    lock (RequestLock) Throw(Native.ManagerCheckKey(new IntPtr(param)));
  }

  // Served from the cache shared by every process once read, until Reset.
  public byte[] Read(int fileId, int length, long readParam = 0) {
    var buffer = new byte[Math.Max(length, 1)];
    lock (RequestLock)
      Throw(Native.ManagerReadKey(buffer, length, new IntPtr(readParam), fileId));
    var file = new byte[length];
    Array.Copy(buffer, file, length);
    return file;
  }

  // Does not refresh a cached file: Reset before reading it again.
  public void Write(long a, long b, long c, long d) {
    lock (RequestLock)
      Throw(Native.ManagerWriteKey(new IntPtr(a), new IntPtr(b), new IntPtr(c),
                                   new IntPtr(d)));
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

  public int Reset() { return Native.ManageReset(); }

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
    // Loads the library if no call has yet; an answer that fits changes
    // nothing.
    var answer = new StringBuilder(SupportRoom);
    int size = SupportRoom;
    Native.ManagerSupport(number, answer, ref size);
    return Native.VornLoadedLibraryIsGenuine(number) == 1;
  }

  void Throw(int result) {
    if (result != 0) throw new VornException(result, LastError);
  }
}

}  // namespace Vorn
