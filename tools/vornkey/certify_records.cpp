// SPDX-License-Identifier: Apache-2.0
#include "certify_records.h"

#include <cstdio>
#include <cstdlib>

namespace vornkey {

namespace {

// Tabs split the fields, so a text keeps none, nor a line end, raw.
std::string Escaped(const std::string& text) {
  // The backslash itself is doubled, or a text holding a backslash followed by 't' would come back
  // as a tab.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    // Any other character after a backslash stands for itself, which is what turns a doubled
    // backslash back into one.
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Splits before unescaping, so a tab inside a text never splits it. The result has at least one
// field: an empty line gives one empty string, which lets Take read fields[0] unasked.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    // Without a further tab, `tab - at` is still larger than what is left, so substr takes the
    // rest of the line.
    fields.push_back(Unescaped(line.substr(at, tab - at)));
    if (tab == std::string::npos) return fields;
    at = tab + 1;
  }
}

std::string Record(char kind, const std::string& field) {
  return std::string(1, kind) + '\t' + Escaped(field) + '\n';
}

}  // namespace

std::string BeginRecord(const std::string& point) { return Record('B', point); }

std::string PhaseRecord(const char* phase) { return Record('P', phase); }

// R opens the point and E closes it; the lines between belong to it. The reader adds the point to
// its list only at E, so a child that dies midway leaves no half-told point.
std::string PointRecord(const Point& point) {
  std::string out = Record('R', point.name);
  out += "V\t" + std::to_string(static_cast<int>(point.verdict)) + '\n';
  for (const std::string& problem : point.problems) out += Record('X', problem);
  for (const std::string& note : point.notes) out += Record('N', note);
  for (const auto& [name, value] : point.figures) {
    char number[40];
    // Seventeen significant digits bring a double back unchanged through strtod.
    std::snprintf(number, sizeof number, "%.17g", value);
    out += "G\t" + Escaped(name) + '\t' + number + '\n';
  }
  return out + "E\n";
}

std::string FaultRecord(unsigned long code, bool elsewhere) {
  // The mark is the presence of a third field, not its content: "F", "11", "T" means another
  // thread, "F", "11" the calling one.
  return "F\t" + std::to_string(code) + (elsewhere ? "\tT\n" : "\n");
}

std::string DoneRecord() { return "D\n"; }

// Takes whole lines only and keeps the remainder for the next piece. Fed "P\tlo" and then "ad\n",
// it sees one record with the phase "load".
void Progress::Feed(const std::string& bytes) {
  pending_ += bytes;
  std::size_t at = 0;
  for (std::size_t end; (end = pending_.find('\n', at)) != std::string::npos;
       at = end + 1) {
    Take(pending_.substr(at, end - at));
  }
  pending_.erase(0, at);
}

void Progress::Take(const std::string& line) {
  const std::vector<std::string> fields = Fields(line);
  const std::string& kind = fields[0];
  const std::string value = fields.size() > 1 ? fields[1] : std::string();
  if (kind == "B") {
    point = value;
    // A new point starts outside any call, so a fault before its first P record is not blamed on
    // the previous point's phase.
    phase.clear();
  } else if (kind == "P") {
    phase = value;
  } else if (kind == "R") {
    // Starts afresh even if an earlier point never reached its E; that one is dropped.
    building_.emplace(value);
  } else if (kind == "F") {
    fault = std::strtoul(value.c_str(), nullptr, 10);
    faultElsewhere = fields.size() > 2;
  } else if (kind == "D") {
    // From here on the kinds need an open point. The order of the branches matters: the test for
    // building_ guards every use of it below.
    done = true;
  } else if (!building_) {
    return;
  } else if (kind == "V") {
    // The number comes from another process, so it is checked against the enum's range before the
    // cast.
    const int verdict = std::atoi(value.c_str());
    if (verdict >= 0 && verdict <= static_cast<int>(Verdict::kFail))
      building_->verdict = static_cast<Verdict>(verdict);
  } else if (kind == "X") {
    building_->problems.push_back(value);
  } else if (kind == "N") {
    building_->notes.push_back(value);
  } else if (kind == "G" && fields.size() > 2) {
    building_->Figure(value, std::strtod(fields[2].c_str(), nullptr));
  } else if (kind == "E") {
    finished.push_back(*building_);
    building_.reset();
  }
}

}  // namespace vornkey
