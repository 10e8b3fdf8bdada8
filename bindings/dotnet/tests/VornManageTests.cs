// The C# binding against the real library and the software key. Run in a
// folder laid out as a user's (tests/bindings/run_dotnet.sh):
//   VornManageTests.exe key FOLDER   the library, the kit, vorndll/key_soft
//   VornManageTests.exe impostor     an impostor loaded as the library
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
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
    Expect(e.Text == key.LastError, "the text is the library's");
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

  static void FailedReadThrows258WithItsText() {
    var key = new VornKey();
    SetKey(DefaultId);
    var e = Raised(() => key.Read(7, 16));
    Expect(e.Code == 258, "code " + e.Code);
    Expect(e.Text == "param of 4 int fileId out of range\r\n", "text " + e.Text);
    e = Raised(() => key.Read(0, 1025));
    Expect(e.Code == 258 && e.Text == "param of 2 int fileLength out of range\r\n",
           "length out of range");
  }

  static void SupportAndTheGenuineCheck() {
    var key = new VornKey();
    string answer = key.Support(4711);
    Expect(answer.Length > 16 && answer == key.Support(4711), "a steady answer");
    Expect(answer != key.Support(4712), "another number, another answer");
    Expect(key.IsGenuine(4711), "the library is genuine");
  }

  static int wrongErrors;

  static ThreadStart Reading(VornKey key, int file, int length, string text) {
    return () => {
      for (int i = 0; i < 200; ++i) {
        try {
          key.Read(file, length);
          Interlocked.Increment(ref wrongErrors);
        } catch (VornException e) {
          if (e.Text != text) Interlocked.Increment(ref wrongErrors);
        }
        key.GetKeyId(2);
      }
    };
  }

  static void EachErrorIsItsOwnRequestsAcrossThreads() {
    var key = new VornKey();
    SetKey(DefaultId);
    var threads = new[] {
      new Thread(Reading(key, 7, 4, "param of 4 int fileId out of range\r\n")),
      new Thread(Reading(key, 0, -1, "param of 2 int fileLength out of range\r\n")) };
    foreach (var t in threads) t.Start();
    foreach (var t in threads) t.Join();
    Expect(wrongErrors == 0, wrongErrors + " errors not their own request's");
  }

  static void AnImpostorIsNotGenuine() {
    Expect(!new VornKey().IsGenuine(4711), "the impostor passed");
  }

  static int Main(string[] args) {
    var cases = new List<KeyValuePair<string, Action>>();
    if (args.Length == 2 && args[0] == "key") {
      stateFile = Path.Combine(args[1], "vorndll", "key_soft.state");
      cases.Add(new KeyValuePair<string, Action>("two- and four-word ids", TwoAndFourWordIds));
      cases.Add(new KeyValuePair<string, Action>("check", CheckPassesAndAFailingOneThrows));
      cases.Add(new KeyValuePair<string, Action>("write, reset, read", WriteIsSeenOnlyAfterReset));
      cases.Add(new KeyValuePair<string, Action>("failed read", FailedReadThrows258WithItsText));
      cases.Add(new KeyValuePair<string, Action>("support and genuine", SupportAndTheGenuineCheck));
      cases.Add(new KeyValuePair<string, Action>("threads", EachErrorIsItsOwnRequestsAcrossThreads));
    } else if (args.Length == 1 && args[0] == "impostor") {
      cases.Add(new KeyValuePair<string, Action>("impostor", AnImpostorIsNotGenuine));
    } else {
      Console.WriteLine("usage: VornManageTests.exe key FOLDER | impostor");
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
