// SPDX-License-Identifier: Apache-2.0
// What a child running the points tells the parent, one record a line:
// the point it begins, the call it enters, each finished point, a fault,
// and that it is done. Only the parent turns these into verdicts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "certify_points.h"

namespace vornkey {

std::string BeginRecord(const std::string& point);
std::string PhaseRecord(const char* phase);
std::string PointRecord(const Point& point);
// `elsewhere`: on a thread other than the one calling the driver.
std::string FaultRecord(unsigned long code, bool elsewhere);
std::string DoneRecord();

// What the records so far say; fed in pieces as they arrive.
struct Progress {
  std::string point;  // the last one begun
  std::string phase;  // the call it is in
  std::vector<Point> finished;
  std::optional<unsigned long> fault;
  bool faultElsewhere = false;
  bool done = false;

  void Feed(const std::string& bytes);

 private:
  void Take(const std::string& line);
  std::string pending_;
  std::optional<Point> building_;
};

}  // namespace vornkey
