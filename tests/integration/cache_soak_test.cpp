// SPDX-License-Identifier: Apache-2.0
// The shared block under readers, stores and resets that overlap, for ten
// seconds each: across threads of one process and across processes. Only
// counts are printed, never a file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vorn::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSoak = std::chrono::seconds(10);
constexpr auto kChildLimit = std::chrono::seconds(120);  // parent died
constexpr int kFile = 0;
constexpr int kLength = 1024;
constexpr int kReaders = 4;
constexpr int kSlowReadMs = 100;  // a read of the slow key, readParam 1

struct Counts {
  long reads = 0;
  long wrong = 0;   // torn, or another version than the one it must be
  long failed = 0;  // a result other than 0

  Counts& operator+=(const Counts& other) {
    reads += other.reads;
    wrong += other.wrong;
    failed += other.failed;
    return *this;
  }
  std::string Line() const {
    return std::to_string(reads) + " " + std::to_string(wrong) + " " +
           std::to_string(failed);
  }
  static Counts Parse(const std::string& line) {
    Counts counts;
    std::istringstream(line) >> counts.reads >> counts.wrong >> counts.failed;
    return counts;
  }
};

// Another process's signal to stop; looked at now and then, so a loop of
// reads stays one of reads (a look costs a millisecond under Wine).
class StopSign {
 public:
  explicit StopSign(fs::path path) : path_(std::move(path)) {}
  bool Seen() {
    if (++calls_ % 4096 != 0) return false;
    return fs::exists(path_) || Clock::now() > limit_;
  }

 private:
  fs::path path_;
  long calls_ = 0;
  Clock::time_point limit_ = Clock::now() + kChildLimit;
};

std::string Repeated(const std::string& bytes, int length) {
  std::string out;
  while (out.size() < static_cast<std::size_t>(length)) out += bytes;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string ReadFileBytes(const Library& library, int length,
                          vorn_value readParam, int& result) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  result = library.readKey(reinterpret_cast<unsigned char*>(bytes.data()),
                           length, readParam, kFile);
  return bytes;
}

// One read of the changing key: whole when every byte is the same.
void ReadWhole(const Library& library, Counts& counts) {
  int result = -1;
  const std::string bytes = ReadFileBytes(library, kLength, 0, result);
  ++counts.reads;
  if (result != 0) {
    ++counts.failed;
  } else if (std::count(bytes.begin(), bytes.end(), bytes[0]) != kLength) {
    ++counts.wrong;
  }
}

// One read of a versioned key ("v<n>-" repeated): whole when it is one
// version; that version's number, or -1.
long ReadVersion(const Library& library, vorn_value readParam, Counts& counts) {
  int result = -1;
  const std::string bytes = ReadFileBytes(library, 64, readParam, result);
  ++counts.reads;
  if (result != 0) return ++counts.failed, -1;
  const std::size_t dash = bytes.find('-');
  if (bytes[0] == 'v' && dash != std::string::npos && dash > 1 &&
      bytes == Repeated(bytes.substr(0, dash + 1), 64)) {
    return std::stol(bytes.substr(1, dash - 1));
  }
  ++counts.wrong;
  return -1;
}

std::string Version(long version) {
  return "v" + std::to_string(version) + "-";
}

// Child: "cache-soak-whole-reader <library> <stop> <out>".
int WholeReaderPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  StopSign stop(args.at(1));
  Counts counts;
  while (!stop.Seen()) ReadWhole(library, counts);
  WriteFile(args.at(2), counts.Line());
  return 0;
}
const ChildPartRegistration kWholeReaderPart("cache-soak-whole-reader",
                                             &WholeReaderPart);

// Child: "cache-soak-slow-reader <library> <stop> <out>": reads through the
// slow key whenever the file is not cached.
int SlowReaderPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  StopSign stop(args.at(1));
  Counts counts;
  while (!stop.Seen()) ReadVersion(library, 1, counts);
  WriteFile(args.at(2), counts.Line());
  return 0;
}
const ChildPartRegistration kSlowReaderPart("cache-soak-slow-reader",
                                            &SlowReaderPart);

// Readers beside this process, as threads or as child processes; each
// reports its counts when told to stop.
class Readers {
 public:
  virtual ~Readers() = default;
  virtual Counts StopAndCount() = 0;
};

class ReaderThreads : public Readers {
 public:
  ReaderThreads(const Library& library, int count, bool slow) {
    counts_.resize(static_cast<std::size_t>(count));
    for (Counts& counts : counts_) {
      threads_.emplace_back([this, &library, &counts, slow] {
        while (!stop_.load()) {
          if (slow) {
            ReadVersion(library, 1, counts);
          } else {
            ReadWhole(library, counts);
          }
        }
      });
    }
  }
  ~ReaderThreads() override { StopAndCount(); }
  Counts StopAndCount() override {
    stop_ = true;
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    Counts total;
    for (const Counts& counts : counts_) total += counts;
    return total;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<Counts> counts_;
  std::vector<std::thread> threads_;
};

class ReaderProcesses : public Readers {
 public:
  ReaderProcesses(const Sandbox& sandbox, int count, const std::string& part)
      : stop_(sandbox.Dir() / "readers-stop") {
    for (int i = 0; i < count; ++i) {
      outs_.push_back(sandbox.Dir() / ("reader-" + std::to_string(i) + ".txt"));
      children_.push_back(std::make_unique<RunningChild>(
          std::vector<std::string>{part, sandbox.LibraryPath().string(),
                                   stop_.string(), outs_.back().string()}));
    }
  }
  ~ReaderProcesses() override { StopAndCount(); }
  Counts StopAndCount() override {
    if (!fs::exists(stop_)) WriteFile(stop_, "stop");
    Counts total;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      if (children_[i]->Wait() != 0) ++total.failed;
      if (fs::exists(outs_[i])) total += Counts::Parse(ReadFile(outs_[i]));
    }
    children_.clear();
    return total;
  }

 private:
  fs::path stop_;
  std::vector<fs::path> outs_;
  std::vector<std::unique_ptr<RunningChild>> children_;
};

class CacheSoak : public testing::Test {
 protected:
  void Steer(const DriverBehaviour& behaviour) {
    sandbox_.Steer(driver_, behaviour);
  }

  Sandbox sandbox_;
  const std::string driver_ = DriverName("key_a");
  Library library_{sandbox_.LibraryPath()};  // holds the block
};

// A key whose file changes at every read; this process resets and reads
// again in a loop while four readers check that every hit is one read's
// bytes, all the same.
class CacheTorn : public CacheSoak {
 protected:
  void SetUp() override {
    DriverBehaviour changing;
    changing.changingByte = true;
    sandbox_.AddDriver(driver_, changing);
  }

  void Soak(Readers& readers) {
    Counts churn;
    const auto end = Clock::now() + kSoak;
    while (Clock::now() < end) {
      library_.reset();
      ReadWhole(library_, churn);
    }
    const Counts read = readers.StopAndCount();
    std::cout << "resets and reads " << churn.reads << "; reads " << read.reads
              << ", torn " << read.wrong << ", failed " << read.failed
              << std::endl;
    EXPECT_EQ(read.wrong, 0) << "torn copies out of " << read.reads;
    EXPECT_EQ(read.failed, 0);
    EXPECT_EQ(churn.wrong + churn.failed, 0);
    // Readers that miss queue behind the resetting thread on the request
    // lock, which hands it back to that thread more often than not: the
    // share they get varies from run to run, but some hits are needed.
    EXPECT_GT(read.reads * 20, churn.reads) << "too few reads to judge";
  }
};

TEST_F(CacheTorn, AcrossThreads) {
  ReaderThreads readers(library_, kReaders, false);
  Soak(readers);
}

TEST_F(CacheTorn, AcrossProcesses) {
  ReaderProcesses readers(sandbox_, kReaders, "cache-soak-whole-reader");
  Soak(readers);
}

// A reader of a slow key misses again and again; meanwhile this process
// writes a new version to the key, resets and reads: it must get the new
// version, then and after the slow read has ended.
class CacheLostReset : public CacheSoak {
 protected:
  void SetUp() override { sandbox_.AddDriver(driver_, Holding(0)); }

  // The driver logs a read once it has taken the key's bytes.
  std::ptrdiff_t SlowReadsStarted() const {
    const std::vector<std::string> log = sandbox_.Log();
    return std::count(log.begin(), log.end(),
                      driver_ + " ReadHardKey 64 1 " + std::to_string(kFile));
  }

  static DriverBehaviour Holding(long version) {
    DriverBehaviour behaviour;
    behaviour.bytes = Version(version);
    behaviour.readPause = kSlowReadMs;
    return behaviour;
  }

  void Soak(Readers& readers) {
    Counts own;
    long stale = 0;
    long version = 0;
    const auto end = Clock::now() + kSoak;
    while (Clock::now() < end) {
      const std::ptrdiff_t slowReads = SlowReadsStarted();
      library_.reset();  // the reader's next read is slow, of the old one
      while (SlowReadsStarted() == slowReads && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Steer(Holding(++version));
      library_.reset();
      if (ReadVersion(library_, 0, own) != version) ++stale;
      std::this_thread::sleep_for(std::chrono::milliseconds(kSlowReadMs + 50));
      if (ReadVersion(library_, 0, own) != version) ++stale;
    }
    const Counts read = readers.StopAndCount();
    if (ReadVersion(library_, 0, own) != version) ++stale;
    std::cout << "versions " << version << ", reads " << own.reads << ", stale "
              << stale << "; slow reads " << read.reads << ", torn "
              << read.wrong << ", failed " << read.failed << std::endl;
    EXPECT_EQ(stale, 0) << "reads after a reset that got an older version";
    EXPECT_GE(version, 10) << "the reader's reads must have missed after "
                              "each reset: one block for all";
    EXPECT_EQ(own.wrong + own.failed, 0);
    EXPECT_EQ(read.wrong + read.failed, 0);
    EXPECT_GT(read.reads, 0);
  }
};

TEST_F(CacheLostReset, AcrossThreads) {
  ReaderThreads readers(library_, 1, true);
  Soak(readers);
}

TEST_F(CacheLostReset, AcrossProcesses) {
  ReaderProcesses readers(sandbox_, 1, "cache-soak-slow-reader");
  Soak(readers);
}

}  // namespace
}  // namespace vorn::test
