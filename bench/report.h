// SPDX-License-Identifier: Apache-2.0
// What a run prints: the targets, each a ratio to its floor, then the
// tables that explain them. Markdown, so it can go into the docs as is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace vorn::bench {

// Same-run failures of the work being measured: a benchmark of an error
// path would mean nothing.
[[noreturn]] void Fail(const std::string& what);

std::string Duration(double ns);
std::string Fixed(double value, int decimals);

struct TargetRow {
  std::string ours;
  std::string floor;
  Comparison figures;
  // Most ours may cost as a multiple of the floor; or, when floorIsRival,
  // the least the rival's time may be as a multiple of ours.
  double target = 1;
  bool floorIsRival = false;

  double Ratio() const;
  bool Met() const;
};

// A target that is a fact rather than a ratio.
struct CheckRow {
  std::string what;
  bool met = false;
};

struct Table {
  std::string title;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string note;
};

class Report {
 public:
  void Add(TargetRow row) { targets_.push_back(std::move(row)); }
  void Add(CheckRow row) { checks_.push_back(std::move(row)); }
  void Add(Table table) { tables_.push_back(std::move(table)); }
  void Print(std::ostream& out) const;

 private:
  std::vector<TargetRow> targets_;
  std::vector<CheckRow> checks_;
  std::vector<Table> tables_;
};

}  // namespace vorn::bench
