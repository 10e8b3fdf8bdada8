// SPDX-License-Identifier: Apache-2.0
// The C# binding against the real library and the software key. Run in a
// folder laid out as a user's (tests/bindings/run_dotnet.sh):
//   VornManageTests.exe key FOLDER        the library, the kit, vorndll/key_soft
//   VornManageTests.exe impostor          an impostor loaded as the library
//   VornManageTests.exe changed FOLDER    a one-byte-changed copy of the library
//   VornManageTests.exe bad-arguments     the names of the bad-argument cases
//   VornManageTests.exe bad-argument NAME one case, in a process of its own
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Text;
using System.Threading;
using Vorn;

static class VornManageTests {
  static string stateFile;
  static readonly uint[] DefaultId = { 0x564f524e, 0x4b455931 };

  static void SetKey(uint[] id, int check = 0) {
    var lines = new List<string> {
      "VornSoftKey state 1",
      "id " + string.Join(" ", id.Select(w => w.ToString("x"))),
      "check " + check };
    for (int file = 0; file < 7; ++file) {
      lines.Add("file " + file + " " + BitConverter.ToString(
          Encoding.ASCII.GetBytes("VornSoftKey file " + file)).Replace("-", ""));
    }
    lines.Add("end");
    File.WriteAllText(stateFile, string.Join("\n", lines) + "\n");
    new VornKey().Reset();
  }

  static byte[] FileBytes(int file, int length) {
    var bytes = new byte[length];
    var text = Encoding.ASCII.GetBytes("VornSoftKey file " + file);
    Array.Copy(text, bytes, Math.Min(text.Length, length));
    return bytes;
  }

  static void Expect(bool ok, string what) {
    if (!ok) throw new Exception(what);
  }

  static VornException Raised(Action request) {
    try {
      request();
    } catch (VornException e) {
      return e;
    }
    throw new Exception("no VornException");
  }

  static void TwoAndFourWordIds() {
    var key = new VornKey();
    foreach (var id in new[] { DefaultId, new uint[] { 1, 0xffffffff, 0x80000000, 4 } }) {
      SetKey(id);
      Expect(key.GetKeyId(id.Length).SequenceEqual(id), id.Length + " words");
      // Nothing beyond the key's own words.
      Expect(key.GetKeyId(id.Length + 2).Skip(id.Length).All(w => w == 0),
             "words beyond the key's");
    }
  }

  static void CheckPassesAndAFailingOneThrows() {
    var key = new VornKey();
    SetKey(DefaultId);
    key.Check();
    SetKey(DefaultId, 7);
    var e = Raised(() => key.Check(5));
    Expect(e.Code == 7 && e.Text.Contains("check code 7"), "check code 7");
    Expect(e.RawText == key.LastError, "the raw text is the library's");
    Expect(e.RawText == e.Text + "\r\n", "the text without its line break");
    Expect(e.Message == "VornManage result 7: " + e.Text, "the message");
  }

  static void WriteIsSeenOnlyAfterReset() {
    var key = new VornKey();
    SetKey(DefaultId);
    Expect(key.Read(2, 8).SequenceEqual(FileBytes(2, 8)), "file 2");
    var data = Encoding.ASCII.GetBytes("Hello");
    var pinned = GCHandle.Alloc(data, GCHandleType.Pinned);
    try {
      key.Write(2, 0, pinned.AddrOfPinnedObject().ToInt64(), data.Length);
    } finally {
      pinned.Free();
    }
    Expect(key.Read(2, 8).SequenceEqual(FileBytes(2, 8)), "a write refreshed the cache");
    Expect(key.Reset() == 1, "reset returns 1");
    var expected = FileBytes(2, 8);
    Array.Copy(data, expected, data.Length);
    Expect(key.Read(2, 8).SequenceEqual(expected), "the written bytes after reset");
  }

  static void BytesWriteIsReadBackAfterReset() {
    var key = new VornKey();
    SetKey(DefaultId);
    var expected = FileBytes(2, 8);
    foreach (var data in new[] { new byte[] { 0, 0xff, 0x41 }, new byte[0] }) {
      key.Write(2, 1, data);
      Expect(key.Reset() == 1, "reset returns 1");
      Array.Copy(data, 0, expected, 1, data.Length);
      Expect(key.Read(2, 8).SequenceEqual(expected), data.Length + " bytes read back");
    }
    var e = Raised(() => key.Write(2, 1020, new byte[5]));
    Expect(e.Code == 1004 && e.Text.EndsWith("ends past the file's 1024 bytes"),
           "a write past the file: " + e.Code);
  }

  static string Sha256Of(string path) {
    using (var sha = SHA256.Create())
      return BitConverter.ToString(sha.ComputeHash(File.ReadAllBytes(path)))
          .Replace("-", "").ToLowerInvariant();
  }

  static string libraryFile;

  static void DigestPinsTheGenuineFile() {
    var key = new VornKey();
    string digest = Sha256Of(libraryFile);
    Expect(key.MatchesDigest(digest), "the library's own digest");
    Expect(key.MatchesDigest(digest.ToUpperInvariant()), "in upper case");
    foreach (var wrong in new[] { digest.Substring(1), digest + "0", "",
                                  digest.Substring(0, 10) + "\0" + digest.Substring(11),
                                  digest.Substring(1) + "\u00e9",
                                  (digest[0] == '0' ? "1" : "0") + digest.Substring(1) })
      Expect(!key.MatchesDigest(wrong), "matched " + wrong);
  }

  // Loads a copy with one byte of the compiler's note changed: it still
  // loads and answers, and only its digest tells it from the genuine file.
  static void DigestTellsAChangedCopy(string folder) {
    string genuine = Path.Combine(folder, Path.GetFileName(libraryFile));
    byte[] bytes = File.ReadAllBytes(genuine);
    int at = IndexOf(bytes, Encoding.ASCII.GetBytes("GCC: (")) + 1;
    Expect(at > 0, "no compiler note");
    bytes[at] ^= 0x20;
    string changed = Path.Combine(folder, "changed", Path.GetFileName(genuine));
    Directory.CreateDirectory(Path.GetDirectoryName(changed));
    File.WriteAllBytes(changed, bytes);
    var key = new VornKey(changed);
    Expect(key.Support(4711).Length > 16, "the copy answers");
    Expect(!key.MatchesDigest(Sha256Of(genuine)), "the copy matched the genuine digest");
    Expect(key.MatchesDigest(Sha256Of(changed)), "the copy's own digest");
    Raised<InvalidOperationException>(() => new VornKey(genuine));
  }

  static int IndexOf(byte[] bytes, byte[] part) {
    for (int i = 0; i + part.Length <= bytes.Length; ++i)
      if (bytes.Skip(i).Take(part.Length).SequenceEqual(part)) return i;
    return -1;
  }

  static T Raised<T>(Action request) where T : Exception {
    try {
      request();
    } catch (T e) {
      return e;
    }
    throw new Exception("no " + typeof(T).Name);
  }

  // Each throws before anything is allocated or passed: (the call, the
  // argument it names, the range its message gives).
  static readonly Dictionary<string, Tuple<Action<VornKey>, string, string>> BadArguments =
      new Dictionary<string, Tuple<Action<VornKey>, string, string>> {
    { "length of 2 GB", Bad(k => k.Read(0, int.MaxValue), "length", "0 to 1024") },
    { "length above 1024", Bad(k => k.Read(0, 1025), "length", "0 to 1024") },
    { "negative length", Bad(k => k.Read(0, -1), "length", "0 to 1024") },
    { "file id 7", Bad(k => k.Read(7, 8), "fileId", "0 to 6") },
    { "negative file id", Bad(k => k.Read(int.MinValue, 8), "fileId", "0 to 6") },
    { "no id words", Bad(k => k.GetKeyId(0), "words", "1 to 64") },
    { "65 id words", Bad(k => k.GetKeyId(65), "words", "1 to 64") },
    { "bytes write of null", Bad(k => k.Write(2, 0, null), "data", "") },
    { "digest null", Bad(k => k.MatchesDigest(null), "sha256", "") },
  };

  static Tuple<Action<VornKey>, string, string> Bad(Action<VornKey> call, string name,
                                                    string range) {
    return Tuple.Create(call, name, range);
  }

  static void BadArgumentIsRefused(string name) {
    var key = new VornKey();
    var bad = BadArguments[name];
    var e = Raised<ArgumentException>(() => bad.Item1(key));
    Expect(e.ParamName == bad.Item2, "names " + e.ParamName);
    Expect(e.Message.Contains(bad.Item3), "message " + e.Message);
    Expect(key.LastError == "", "the call reached the library: " + key.LastError);
  }

  static void SupportAndTheGenuineCheck() {
    var key = new VornKey();
    string answer = key.Support(4711);
    Expect(answer.Length > 16 && answer == key.Support(4711), "a steady answer");
    Expect(answer != key.Support(4712), "another number, another answer");
    Expect(key.IsGenuine(4711), "the library is genuine");
  }

  static int wrongErrors;

  static ThreadStart Writing(VornKey key, int file, int offset, string text) {
    return () => {
      for (int i = 0; i < 200; ++i) {
        try {
          key.Write(file, offset, new byte[1]);
          Interlocked.Increment(ref wrongErrors);
        } catch (VornException e) {
          if (!e.Text.StartsWith(text)) Interlocked.Increment(ref wrongErrors);
        }
        key.GetKeyId(2);
      }
    };
  }

  static void EachErrorIsItsOwnRequestsAcrossThreads() {
    var key = new VornKey();
    SetKey(DefaultId);
    var threads = new[] {
      new Thread(Writing(key, 9, 0, "key_soft: WriteHardKey fileId 9 is out of range (0-6)")),
      new Thread(Writing(key, 2, 2000, "key_soft: WriteHardKey offset 2000")) };
    foreach (var t in threads) t.Start();
    foreach (var t in threads) t.Join();
    Expect(wrongErrors == 0, wrongErrors + " errors not their own request's");
  }

  static void AnImpostorIsNotGenuine() {
    Expect(!new VornKey().IsGenuine(4711), "the impostor passed");
  }

  static int Main(string[] args) {
    var cases = new List<KeyValuePair<string, Action>>();
    libraryFile = Native.OnWindows ? "VornManage.dll" : "libVornManage.so.1";
    if (args.Length == 2 && args[0] == "key") {
      stateFile = Path.Combine(args[1], "vorndll", "key_soft.state");
      libraryFile = Environment.GetEnvironmentVariable("VORNMANAGE_LIBRARY") ??
                    Path.Combine(args[1], libraryFile);
      cases.Add(new KeyValuePair<string, Action>("two- and four-word ids", TwoAndFourWordIds));
      cases.Add(new KeyValuePair<string, Action>("check", CheckPassesAndAFailingOneThrows));
      cases.Add(new KeyValuePair<string, Action>("write, reset, read", WriteIsSeenOnlyAfterReset));
      cases.Add(new KeyValuePair<string, Action>("bytes write", BytesWriteIsReadBackAfterReset));
      cases.Add(new KeyValuePair<string, Action>("digest pin", DigestPinsTheGenuineFile));
      cases.Add(new KeyValuePair<string, Action>("support and genuine", SupportAndTheGenuineCheck));
      cases.Add(new KeyValuePair<string, Action>("threads", EachErrorIsItsOwnRequestsAcrossThreads));
    } else if (args.Length == 1 && args[0] == "impostor") {
      cases.Add(new KeyValuePair<string, Action>("impostor", AnImpostorIsNotGenuine));
    } else if (args.Length == 2 && args[0] == "changed") {
      cases.Add(new KeyValuePair<string, Action>("changed copy",
                                                 () => DigestTellsAChangedCopy(args[1])));
    } else if (args.Length == 1 && args[0] == "bad-arguments") {
      foreach (var name in BadArguments.Keys) Console.WriteLine(name);
      return 0;
    } else if (args.Length == 2 && args[0] == "bad-argument" &&
               BadArguments.ContainsKey(args[1])) {
      cases.Add(new KeyValuePair<string, Action>(args[1], () => BadArgumentIsRefused(args[1])));
    } else {
      Console.WriteLine("usage: VornManageTests.exe key FOLDER | impostor | changed FOLDER |"
                        + " bad-arguments | bad-argument NAME");
      return 2;
    }
    int failed = 0;
    foreach (var c in cases) {
      try {
        c.Value();
        Console.WriteLine("ok   " + c.Key);
      } catch (Exception e) {
        ++failed;
        Console.WriteLine("FAIL " + c.Key + ": " + e.Message);
      }
    }
    Console.WriteLine((cases.Count - failed) + " passed, " + failed + " failed");
    return failed == 0 ? 0 : 1;
  }
}
