#pragma once
// The console report of a benchmark program, keeping the median time of each benchmark so the
// program can print its ratio.

#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace benchsupport {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The median time of numerator over that of denominator; empty when either did not run or the
    // denominator's median is not positive.
    std::optional<double> Ratio(const std::string& numerator, const std::string& denominator) const {
        auto n = medians.find(numerator);
        auto d = medians.find(denominator);
        if (n == medians.end() || d == medians.end() || d->second <= 0) return std::nullopt;
        return n->second / d->second;
    }

    std::map<std::string, double> medians;
};

}  // namespace benchsupport
