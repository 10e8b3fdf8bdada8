// SPDX-License-Identifier: Apache-2.0
// vornkey: a host on the command line. Calls the library's exports one
// command each, and tells why a driver would be passed over.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "library_lookup.h"
#include "platform/platform.h"
#include "probes/process_probe.h"
#include "session.h"

namespace {

using vornkey::Args;

constexpr const char* kLibraryName = VORN_LIBRARY_NAME;

// Tries the candidates in order. When none exists it says where it looked and still returns the
// first, so the session has a path to name; LibraryCandidates gives at least one entry, which
// front() relies on.
std::string DefaultLibraryPath() {
  const std::vector<std::string> candidates =
      vornkey::LibraryCandidates(vorn::platform::ProgramPath());
  std::string found = vornkey::FirstPresent(candidates);
  if (!found.empty()) return found;
  std::string tried;
  for (const std::string& candidate : candidates) {
    tried += (tried.empty() ? "" : " nor ") +
             vorn::platform::LocationText(candidate);
  }
  vornkey::Line("vornkey: no library at " + tried +
                "; pass --dll PATH to name it");
  return candidates.front();
}

void PrintHelp() {
  vornkey::Line(
      "usage: vornkey [--dll PATH] COMMAND [ARGUMENTS] [+ COMMAND "
      "[ARGUMENTS]]...");
  vornkey::Line("Calls the library's exports and diagnoses its drivers.");
  vornkey::Line("  --dll PATH  the library to load (default: " +
                std::string(kLibraryName) +
                " beside vornkey, else the installed one)");
  vornkey::Line("  --help      this text; COMMAND --help tells about one");
  vornkey::Line("commands:");
  for (const vornkey::Command& command : vornkey::Commands()) {
    std::string synopsis = command.synopsis;
    // Pads to 28 columns so the summaries line up; a longer synopsis keeps its full length and
    // pushes its summary right.
    synopsis.resize(std::max<std::size_t>(synopsis.size(), 28), ' ');
    vornkey::Line("  " + synopsis + "  " + command.summary);
  }
  vornkey::Line(
      "Commands joined by \"+\" run in one process and share the library's");
  vornkey::Line("error text and cache; the first that fails ends the run.");
  vornkey::Line(
      "Exit status: 0 done, 1 a request failed, 2 wrong command line,");
  vornkey::Line("3 the library or one of its exports is missing.");
}

void PrintCommandHelp(const vornkey::Command& command) {
  vornkey::Line("usage: vornkey " + std::string(command.synopsis));
  std::string details = command.details;
  // Prints one line per piece between newlines. With "a\nb" the first piece ends at 1, the next
  // starts at 2 and ends at 3, and 4 stops the loop. Because of "<=", empty details still print
  // one blank line.
  for (std::size_t at = 0; at <= details.size();) {
    std::size_t end = details.find('\n', at);
    if (end == std::string::npos) end = details.size();
    vornkey::Line(details.substr(at, end - at));
    at = end + 1;
  }
}

bool AsksForHelp(const Args& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

int Usage(const std::string& problem) {
  // Flushed first so that results already printed come out ahead of the message when both streams
  // go to one place.
  std::fflush(stdout);
  std::fprintf(stderr, "vornkey: %s\n(vornkey --help tells more)\n",
               problem.c_str());
  return vornkey::kExitUsage;
}

int RunOne(vornkey::Session& session, const Args& group) {
  if (group.empty()) return Usage("a command is missing");
  if (group[0] == "help") {
    if (group.size() == 1) {
      PrintHelp();
      return vornkey::kExitOk;
    }
    const vornkey::Command* command = vornkey::FindCommand(group[1]);
    if (!command) return Usage("unknown command " + group[1]);
    PrintCommandHelp(*command);
    return vornkey::kExitOk;
  }
  const vornkey::Command* command = vornkey::FindCommand(group[0]);
  if (!command) return Usage("unknown command " + group[0]);
  Args args(group.begin() + 1, group.end());
  // Tested before the command runs, so a help word anywhere among its arguments means no request
  // is made.
  if (AsksForHelp(args)) {
    PrintCommandHelp(*command);
    return vornkey::kExitOk;
  }
  return command->run(session, args);
}

std::vector<Args> Groups(const Args& words) {
  // Starts with one empty group and opens another at each "+". A leading, trailing or doubled "+"
  // thus leaves an empty group, which Run refuses.
  std::vector<Args> groups(1);
  for (const std::string& word : words) {
    if (word == "+") {
      groups.emplace_back();
    } else {
      groups.back().push_back(word);
    }
  }
  return groups;
}

int Run(const Args& all) {
  std::string libraryPath;
  std::size_t next = 0;
  for (; next < all.size(); ++next) {
    const std::string& word = all[next];
    if (word == "--help" || word == "-h") {
      PrintHelp();
      return vornkey::kExitOk;
    }
    if (word == "--dll") {
      if (++next == all.size()) return Usage("--dll needs a PATH");
      libraryPath = vorn::platform::LocationName(all[next]).Bytes();
    } else if (word.rfind("--dll=", 0) == 0) {
      libraryPath = vorn::platform::LocationName(word.substr(6)).Bytes();
    } else if (word.rfind("--", 0) == 0) {
      return Usage("unknown option " + word);
    } else {
      break;
    }
  }
  if (next == all.size()) return Usage("a command is missing");
  const std::vector<Args> groups =
      Groups(Args(all.begin() + static_cast<long>(next), all.end()));
  // A driver check needs no library, so it is not looked for.
  const bool libraryNeeded = std::any_of(
      groups.begin(), groups.end(),
      [](const Args& group) { return group.empty() || group[0] != "certify"; });
  vornkey::Session session(!libraryPath.empty() || !libraryNeeded
                               ? libraryPath
                               : DefaultLibraryPath());
  // A misspelt command late in a chain must not cost the requests before it.
  for (const Args& group : groups) {
    if (group.empty()) return Usage("a command is missing");
    if (group[0] != "help" && !vornkey::FindCommand(group[0])) {
      return Usage("unknown command " + group[0]);
    }
  }
  for (const Args& group : groups) {
    if (int status = RunOne(session, group)) return status;
  }
  return vornkey::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  int status = Run(Args(argv + 1, argv + argc));
  std::fflush(stdout);
  return status;
}
