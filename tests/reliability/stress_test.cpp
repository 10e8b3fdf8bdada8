// SPDX-License-Identifier: Apache-2.0
// Several processes, and several threads of one process, at once against
// one copy of the library: reads that hit and miss, resets, key ids and
// checks. Every driver stores the same bytes for a file, so any read that
// is not exactly that file's pattern is a fault, not a race of the design.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "test_support.h"

namespace vorn::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kProcessOperations = 2500;  // each process's
constexpr int kThreadOperations = 1000;   // each thread's, taking turns
constexpr unsigned char kUntouched = 0xEE;

// Lengths run from 100 for file 0 to 1000 for file 6, so the longest still leaves 24 bytes of the
// 1024-byte buffer in Read to show a write past the end.
int FileLength(int fileId) { return 100 + 150 * fileId; }

// What the pattern driver with steering bytes "S" reads for a file.
std::string FileBytes(int fileId) {
  // The file's number is part of the repeated unit, so bytes of one file cannot pass for
  // another's: file 3 is S3-S3-S3- and so on, cut at 550 bytes.
  const std::string unit = "S" + std::to_string(fileId) + "-";
  std::string bytes;
  for (int i = 0; i < FileLength(fileId); ++i) {
    bytes += unit[static_cast<std::size_t>(i) % unit.size()];
  }
  return bytes;
}

struct Tally {
  long operations = 0;
  long reads = 0;
  long failures = 0;
  std::string first;

  // Counts every failure but keeps only the first description, which later ones may merely follow
  // from.
  void Fail(const std::string& what) {
    if (failures++ == 0) first = what;
  }
  void Add(const Tally& other) {
    operations += other.operations;
    reads += other.reads;
    // Must come before the sum below: once failures has grown, this total would look as if it
    // already had a first failure.
    if (other.failures > 0 && failures == 0) first = other.first;
    failures += other.failures;
  }
};

// Makes the start of a wrong read printable: at most 24 bytes, with a question mark for each one
// outside printable ASCII.
std::string Shown(const unsigned char* bytes, int length) {
  std::string text;
  for (int i = 0; i < length && i < 24; ++i) {
    text +=
        bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : '?';
  }
  return text;
}

// Reads one whole file, picked at random from 0 to 6, and checks three things in turn: the result,
// every byte of the file, and that the rest of the buffer still holds the fill. It stops at the
// first that is wrong, so one read adds at most one failure.
void Read(Library& library, std::minstd_rand& random, Tally& tally) {
  const int fileId = static_cast<int>(random() % 7);
  const int length = FileLength(fileId);
  unsigned char buffer[1024];
  std::memset(buffer, kUntouched, sizeof buffer);
  ++tally.reads;
  const int result = library.readKey(buffer, length, 0, fileId);
  const std::string expected = FileBytes(fileId);
  const std::string where = "read of file " + std::to_string(fileId);
  if (result != 0) return tally.Fail(where + " gave " + std::to_string(result));
  if (std::memcmp(buffer, expected.data(), expected.size()) != 0) {
    return tally.Fail(where + " gave " + Shown(buffer, length));
  }
  for (std::size_t i = expected.size(); i < sizeof buffer; ++i) {
    if (buffer[i] != kUntouched) return tally.Fail(where + " wrote past it");
  }
}

// Takes picks 0 to 3: 0 resets, 1 and 2 ask for the key id, 3 checks the key. A reset reports
// success as 1, the other two as 0.
void Other(Library& library, unsigned pick, Tally& tally) {
  if (pick == 0) {
    const int result = library.reset();
    if (result != 1) tally.Fail("reset gave " + std::to_string(result));
  } else if (pick <= 2) {
    vorn_id_word id[2] = {};
    const int result = library.getKeyId(id, 0);
    if (result != 0 || id[0] != 0x600dUL || id[1] != 0xf11eUL) {
      tally.Fail("key id gave " + std::to_string(result));
    }
  } else {
    const int result = library.checkKey(0);
    if (result != 0) tally.Fail("check gave " + std::to_string(result));
  }
}

// The seed fixes the sequence of requests, so a worker makes the same ones in each run; only how
// the workers interleave differs. About six in ten are reads, since picks 4 to 9 go there.
Tally Work(Library& library, unsigned seed, int operations) {
  std::minstd_rand random(seed);
  Tally tally;
  for (; tally.operations < operations; ++tally.operations) {
    const unsigned pick = static_cast<unsigned>(random() % 10);
    if (pick >= 4) {
      Read(library, random, tally);
    } else {
      Other(library, pick, tally);
    }
  }
  return tally;
}

// Child: <library> <seed> <operations> <tally file>.
int StressWorker(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  const Tally tally =
      Work(library, static_cast<unsigned>(std::stoul(arguments.at(1))),
           std::stoi(arguments.at(2)));
  // The three counts share the first line and the first failure follows on the second, the layout
  // ReadTally expects.
  WriteFile(arguments.at(3), std::to_string(tally.operations) + " " +
                                 std::to_string(tally.reads) + " " +
                                 std::to_string(tally.failures) + "\n" +
                                 tally.first);
  return tally.failures == 0 ? 0 : 1;
}
const ChildPartRegistration kStressWorker("stress-worker", &StressWorker);

Tally ReadTally(const fs::path& file) {
  Tally tally;
  const std::vector<std::string> lines = Lines(ReadFile(file));
  if (lines.empty() ||
      std::sscanf(lines[0].c_str(), "%ld %ld %ld", &tally.operations,
                  &tally.reads, &tally.failures) != 3) {
    // A worker that died before writing its counts must show up as a failure, not as a tally of
    // zeros that looks like success.
    tally.Fail("worker left no tally in " + file.string());
  } else if (lines.size() > 1) {
    tally.first = lines[1];
  }
  return tally;
}

long DriverReads(const Sandbox& sandbox) {
  long reads = 0;
  for (const std::string& line : sandbox.Log()) {
    reads += line.find(" ReadHardKey") != std::string::npos;
  }
  return reads;
}

// Two copies of the pattern driver, the same bytes in each.
class Stress : public testing::Test {
 protected:
  Stress() {
    DriverBehaviour behaviour;
    behaviour.bytes = "S";
    for (const char* stem : {"key_p1", "key_p2"}) {
      sandbox_.AddDriver(DriverName(stem), behaviour, "key_mis_pattern");
    }
  }

  void Report(const char* what, int workers, long operationsEach,
              const Tally& total) const {
    // The log tells how many reads reached a driver; the remaining ones are taken as served from
    // the cache. The last two checks demand some of both, as a run that only hit or only missed
    // would leave one path untried.
    const long throughDrivers = DriverReads(sandbox_);
    std::printf(
        "%s: %d workers, %ld operations, %ld reads (%ld through drivers, "
        "%ld from the cache), failures: %ld\n",
        what, workers, total.operations, total.reads, throughDrivers,
        total.reads - throughDrivers, total.failures);
    EXPECT_EQ(total.failures, 0) << "first: " << total.first;
    // Catches a worker that stopped early without reporting a failure: four processes must add up
    // to 10000 operations, four threads to 4000.
    EXPECT_EQ(total.operations, workers * operationsEach);
    EXPECT_GT(throughDrivers, 0) << "no read missed: the mix is wrong";
    EXPECT_LT(throughDrivers, total.reads) << "no read hit: the mix is wrong";
  }

  Sandbox sandbox_;
};

TEST_F(Stress, ProcessesAtOnceReadOnlyWholeFiles) {
  Library holder(sandbox_.LibraryPath());  // keeps one block for all
  std::vector<RunningChild> children;
  std::vector<fs::path> tallies;
  for (int i = 0; i < kProcesses; ++i) {
    tallies.push_back(sandbox_.Dir() / ("tally-" + std::to_string(i)));
    // All children are started before the first wait, otherwise they would run one after another.
    // Each has its own seed and its own tally file.
    children.push_back(StartChild(
        {"stress-worker", sandbox_.LibraryPath().string(),
         std::to_string(1000 + i), std::to_string(kProcessOperations),
         tallies.back().string()}));
  }
  Tally total;
  for (int i = 0; i < kProcesses; ++i) {
    // The wait comes before reading the tally, which is complete only once the child has ended.
    EXPECT_EQ(children[static_cast<std::size_t>(i)].Wait(), 0)
        << "worker " << i << " crashed or failed";
    total.Add(ReadTally(tallies[static_cast<std::size_t>(i)]));
  }
  Report("processes", kProcesses, kProcessOperations, total);
}

TEST_F(Stress, ThreadsAtOnceReadOnlyWholeFiles) {
  Library library(sandbox_.LibraryPath());
  // Sized in advance, so each thread assigns its own element and no lock is needed; the totals are
  // added up after the joins.
  std::vector<Tally> tallies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      tallies[static_cast<std::size_t>(i)] =
          Work(library, static_cast<unsigned>(2000 + i), kThreadOperations);
    });
  }
  for (std::thread& thread : threads) thread.join();
  Tally total;
  for (const Tally& tally : tallies) total.Add(tally);
  Report("threads", kThreads, kThreadOperations, total);
}

}  // namespace
}  // namespace vorn::test
