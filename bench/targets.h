// The performance targets as checks on one run's figures, and the table that
// shows them.
//
//   bench::Targets targets;
//   targets.Ratio("two relations", "Convert/TwoRelations", "CopyFloor/TwoRelations", 8);
//   bench::Recorder recorder;                   // prints as the console does, and keeps
//   benchmark::RunSpecifiedBenchmarks(&recorder);
//   targets.Print(recorder);                     // one row a target, its figure and verdict
//
// A benchmark's figure is the median of its repetitions when the run has
// repetitions, else its only run. Times are real time per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One benchmark's figures.
struct Figures {
    double nanoseconds = 0;                   // real time per iteration
    std::map<std::string, double> counters;   // its user counters
};

// A console reporter that also keeps each benchmark's figures by name.
// Colours and one table a counter set on a terminal; plain lines, one a
// benchmark, into a file or pipe.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder();

    void ReportRuns(const std::vector<Run>& runs) override;

    // The figures of the named benchmark, or null when it did not run.
    [[nodiscard]] const Figures* Find(const std::string& name) const;

private:
    std::map<std::string, Figures> figures_;
    std::map<std::string, bool> fromMedian_;
};

class Targets {
public:
    // subject takes at most `limit` times the time of floor; a limit of 0
    // shows the ratio without judging it.
    void Ratio(std::string label, std::string subject, std::string floor, double limit);

    // The benchmark `subject` alternates two steps and reports the time per
    // call of each (counters "subjectNs" and "floorNs") and their ratio
    // (counter "ratio"): the ratio, at most `limit`, is judged as the
    // benchmark reports it, the median of its repetitions' own ratios. A
    // limit of 0 shows it without judging it.
    void SideRatio(std::string label, std::string subject, double limit);

    // Time per unit of `counter` (output bytes, say) differs by at most
    // `limit` times between the fastest and the slowest of the subjects.
    void Linear(std::string label, std::vector<std::string> subjects, std::string counter, double limit);

    // The counter of subject equals `value`, or the counter `other` of the
    // same benchmark when other is not empty.
    void Equal(std::string label, std::string subject, std::string counter, double value, std::string other = {});

    // Time per unit of `counter`, shown without judging it.
    void Per(std::string label, std::string subject, std::string counter);

    // Prints one row a target in the order they were added; returns the
    // number of targets missed (a target whose benchmarks did not run is
    // left out).
    int Print(const Recorder& recorder, std::FILE* out = stdout) const;

private:
    enum class Kind { Ratio, Side, Linear, Equal, Per };
    struct Target {
        Kind kind;
        std::string label;
        std::vector<std::string> subjects;  // ratio: subject and floor
        std::string counter;
        std::string other;
        double limit = 0;  // ratio and linear: the bound; equal: the value
    };
    std::vector<Target> targets_;
};

}  // namespace bench
