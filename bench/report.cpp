// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <cstdio>
#include <stdexcept>

namespace vorn::bench {

namespace {

void PrintTable(std::ostream& out, const Table& table) {
  out << "\n### " << table.title << "\n\n|";
  for (const std::string& cell : table.header) out << " " << cell << " |";
  out << "\n|";
  for (std::size_t i = 0; i < table.header.size(); ++i) out << "---|";
  out << "\n";
  for (const auto& row : table.rows) {
    out << "|";
    for (const std::string& cell : row) out << " " << cell << " |";
    out << "\n";
  }
  if (!table.note.empty()) out << "\n" << table.note << "\n";
}

std::vector<std::string> Cells(const TargetRow& row) {
  const Comparison& f = row.figures;
  const std::string target =
      (row.floorIsRival ? ">= " : "<= ") + Fixed(row.target, 2);
  return {row.ours,
          Duration(f.ours.median),
          Duration(f.ours.min) + " / " + Duration(f.ours.max),
          row.floor,
          Duration(f.floor.median),
          Duration(f.floor.min) + " / " + Duration(f.floor.max),
          Fixed(row.Ratio(), 3),
          target,
          row.Met() ? "yes" : "NO"};
}

}  // namespace

void Fail(const std::string& what) { throw std::runtime_error(what); }

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The unit is chosen by size without the sign, so a negative difference scales too: -2500 gives
// "-2.50 us".
std::string Duration(double ns) {
  const double size = ns < 0 ? -ns : ns;
  if (size >= 1e6) return Fixed(ns / 1e6, 3) + " ms";
  if (size >= 1e3) return Fixed(ns / 1e3, 2) + " us";
  return Fixed(ns, 1) + " ns";
}

double TargetRow::Ratio() const {
  // The comparison's ratio is ours / floor, turned over for a rival: 0.5 becomes 2. A ratio of 0
  // stays 0, which avoids the division and misses any positive target.
  const double ratio = figures.Ratio();
  if (!floorIsRival) return ratio;
  return ratio > 0 ? 1 / ratio : 0;
}

bool TargetRow::Met() const {
  // The limit itself counts as met, and the unrounded ratio is compared: 1.0504 prints as 1.050
  // yet misses a target of 1.05.
  return floorIsRival ? Ratio() >= target : Ratio() <= target;
}

void Report::Print(std::ostream& out) const {
  Table targets{"Targets",
                {"ours", "median", "min / max", "floor", "median", "min / max",
                 "ratio", "target", "met"},
                {},
                "ratio: the median, over adjacent pairs of samples, of ours / "
                "floor; against a rival (OpenSSL) it is rival / ours."};
  int met = 0;
  for (const TargetRow& row : targets_) {
    targets.rows.push_back(Cells(row));
    met += row.Met() ? 1 : 0;
  }
  for (const CheckRow& row : checks_) {
    // Seven blanks fill the columns between the name and the verdict, so that "met" lands in the
    // ninth.
    targets.rows.push_back(
        {row.what, "", "", "", "", "", "", "", row.met ? "yes" : "NO"});
    met += row.met ? 1 : 0;
  }
  PrintTable(out, targets);
  for (const Table& table : tables_) PrintTable(out, table);
  out << "\ntargets met: " << met << " of " << targets_.size() + checks_.size()
      << "\n";
}

}  // namespace vorn::bench
