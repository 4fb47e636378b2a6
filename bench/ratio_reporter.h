#pragma once
// The console reporter of the benchmarks that end with a table of time ratios: it prints as
// usual and keeps the time per iteration of every benchmark (the median when repeated), in the
// unit the benchmarks report in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace clipwave_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "median" : !medians_.count(name)) {
        times_[name] = r.GetAdjustedRealTime();
        if (r.run_type == Run::RT_Aggregate) medians_.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The kept time of a benchmark, or -1 when it did not run.
  double Time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? -1.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

// a / b, or -1 when either is missing.
inline double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; }

// A value for the table with three decimals, or "-" for a missing one.
inline std::string Cell(double v) {
  char b[32];
  std::snprintf(b, sizeof b, v < 0 ? "-" : "%.3f", v);
  return b;
}

}  // namespace clipwave_bench
