// SPDX-License-Identifier: Apache-2.0
// A minimal C# host: reads the key's identifier and file 0 through the
// library, and prints the library's text on failure. Compile it with
// bindings/dotnet/VornManage.cs.
using System;
using System.Text;
using Vorn;

static class HostExample {
  static int Main() {
    var key = new VornKey();
    try {
      uint[] id = key.GetKeyId(2);
      byte[] file = key.Read(0, 22);
      Console.WriteLine("key id {0:x8} {1:x8}", id[0], id[1]);
      Console.WriteLine("file 0: " + Encoding.ASCII.GetString(file).TrimEnd('\0'));
    } catch (VornException e) {
      Console.WriteLine("failed with " + e.Code + ":\n" + e.Text);
      return 1;
    }
    Console.WriteLine(key.IsGenuine(Environment.TickCount % 100000)
                          ? "genuine library" : "not the genuine library");
    return 0;
  }
}
