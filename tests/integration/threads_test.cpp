// SPDX-License-Identifier: Apache-2.0
// Several threads of one host call the library at once. Requests take turns
// under the library's own lock; cache hits take none and meet the stores
// only through the flags. Run under ThreadSanitizer, a race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace vorn::test {
namespace {

constexpr int kRequestThreads = 4;
constexpr int kRequestRounds = 30;
constexpr int kReadRounds = 60;
constexpr int kFileLength = 64;

std::string Pattern(const std::string& bytes, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += bytes[static_cast<std::size_t>(i) % bytes.size()];
  }
  return text;
}

// Where the log shows two drivers loaded at once, or a load never undone.
std::string OverlappingLoads(const std::vector<std::string>& log) {
  std::string loaded;
  for (const std::string& line : log) {
    std::string file = line.substr(0, line.find(' '));
    std::string event = line.substr(file.size() + 1);
    if (event == "load") {
      if (!loaded.empty()) return line + " while " + loaded + " is loaded";
      loaded = file;
    } else if (event == "unload") {
      loaded.clear();
    }
  }
  return loaded.empty() ? "" : loaded + " never unloaded";
}

int CountEvents(const std::vector<std::string>& log, const std::string& word) {
  int count = 0;
  for (const std::string& line : log) {
    std::size_t space = line.find(' ');
    count += line.compare(space + 1, word.size(), word) == 0 &&
             (line.size() == space + 1 + word.size() ||
              line[space + 1 + word.size()] == ' ');
  }
  return count;
}

class Threads : public testing::Test {
 protected:
  Threads() {
    DriverBehaviour behaviour;
    behaviour.bytes = "thread";
    behaviour.idWords = "89abcdef 1234";
    sandbox_.AddDriver(DriverName("key_a"), behaviour);
  }

  // Runs each body on its own thread, all at once; a body returns what went
  // wrong, or nothing.
  std::vector<std::string> RunAll(
      const std::vector<std::function<std::string()>>& bodies) {
    std::vector<std::string> failures(bodies.size());
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        failures[i] = bodies[i]();
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    return failures;
  }

  Sandbox sandbox_;
};

TEST_F(Threads, ExportsCalledAtOnceServeEveryCaller) {
  Library library(sandbox_.LibraryPath());
  char expectedAnswer[300] = {};
  int expectedSize = 300;
  library.support(1234, expectedAnswer, &expectedSize);
  ASSERT_GT(expectedSize, 0);
  const std::string bytes = Pattern("thread", kFileLength);

  std::vector<std::function<std::string()>> bodies;
  std::atomic<int> driverRequests{0};
  for (int fileId = 0; fileId < 7; ++fileId) {
    // One reader per file: hits and stores of a file stay in one thread.
    bodies.push_back([&, fileId]() -> std::string {
      for (int round = 0; round < kReadRounds; ++round) {
        unsigned char file[kFileLength] = {};
        int result = library.readKey(file, kFileLength, 0, fileId);
        std::string got(reinterpret_cast<char*>(file), kFileLength);
        if (result != 0 || got != bytes) {
          return "file " + std::to_string(fileId) + " round " +
                 std::to_string(round) + ": result " + std::to_string(result) +
                 ", bytes \"" + got + "\"";
        }
      }
      return "";
    });
  }
  for (int t = 0; t < kRequestThreads; ++t) {
    bodies.push_back([&, t]() -> std::string {
      for (int round = 0; round < kRequestRounds; ++round) {
        std::ostringstream what;
        what << "thread " << t << " round " << round << ": ";
        switch ((t + round) % 6) {
          case 0: {
            vorn_id_word id[4] = {};
            int result = library.getKeyId(id, round);
            ++driverRequests;
            if (result != 0 || id[0] != 0x89abcdef || id[1] != 0x1234) {
              what << "getKeyId " << result << ", id " << std::hex << id[0]
                   << " " << id[1];
              return what.str();
            }
            break;
          }
          case 1:
            ++driverRequests;
            if (int result = library.checkKey(round); result != 0) {
              what << "checkKey " << result;
              return what.str();
            }
            break;
          case 2:
            ++driverRequests;
            if (int result = library.writeKey(round, 2, 3, 4); result != 0) {
              what << "writeKey " << result;
              return what.str();
            }
            break;
          case 3: {
            char answer[300] = {};
            int size = 300;
            library.support(1234, answer, &size);
            if (size != expectedSize || std::string(answer) != expectedAnswer) {
              what << "support size " << size << ", answer " << answer;
              return what.str();
            }
            break;
          }
          case 4: {
            char text[4096] = {};
            int size = 4096;
            library.lastErrStr(text, &size);
            if (size <= 0 || text[size - 1] != '\0') {
              what << "lastErrStr size " << size;
              return what.str();
            }
            break;
          }
          case 5:
            if (int result = library.reset(); result != 1) {
              what << "reset " << result;
              return what.str();
            }
            break;
        }
      }
      return "";
    });
  }

  for (const std::string& failure : RunAll(bodies)) {
    EXPECT_EQ(failure, "");
  }
  const std::vector<std::string> log = sandbox_.Log();
  EXPECT_EQ(OverlappingLoads(log), "") << "requests must take turns";
  EXPECT_EQ(CountEvents(log, "load"),
            driverRequests.load() + CountEvents(log, "ReadHardKey"))
      << "one load for every request that reached the driver";
}

}  // namespace
}  // namespace vorn::test
