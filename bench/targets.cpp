/*
 * Keeps the figures of each benchmark while the console report is printed, and afterwards judges
 * the registered targets against them. The two sides meet only through benchmark names: a target
 * stores the names of its subjects, and printing looks them up in the recorder. Printing therefore
 * has to come after the run, while targets may be added at any time before it.
 */
#include "bench/targets.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

namespace bench {

Recorder::Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_None) {}

// Single runs and aggregates of a benchmark share one key, because run_name leaves out the
// aggregate's suffix. Among single runs the last one reported wins.
void Recorder::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate;
        // Other aggregates, such as the mean or the standard deviation, are dropped, so from here
        // on an aggregate is a median.
        if (median && run.aggregate_name != "median") continue;
        const std::string name = run.run_name.str();
        // A median, once there is one, stands for the benchmark over any single run.
        if (!median && fromMedian_[name]) continue;
        Figures& figures = figures_[name];
        // The adjusted time is in the run's own unit. Dividing by that unit's count per second
        // gives seconds: 2.5 us / 1e6 * 1e9 = 2500 ns.
        figures.nanoseconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        // Without this, a counter that only an earlier run had set would remain beside the new
        // time.
        figures.counters.clear();
        for (const auto& [counter, value] : run.counters) figures.counters[counter] = value.value;
        fromMedian_[name] = median;
    }
}

// Also null for a benchmark whose runs all ended in an error. The pointer refers into the
// recorder's map, so it must not outlive the recorder.
const Figures* Recorder::Find(const std::string& name) const {
    const auto found = figures_.find(name);
    return found == figures_.end() ? nullptr : &found->second;
}

void Targets::Ratio(std::string label, std::string subject, std::string floor, double limit) {
    // The order of the two subjects matters: printing divides the first one's time by the second
    // one's.
    targets_.push_back({Kind::Ratio, std::move(label), {std::move(subject), std::move(floor)}, {}, {}, limit});
}

void Targets::SideRatio(std::string label, std::string subject, double limit) {
    targets_.push_back({Kind::Side, std::move(label), {std::move(subject)}, {}, {}, limit});
}

void Targets::Linear(std::string label, std::vector<std::string> subjects, std::string counter, double limit) {
    targets_.push_back({Kind::Linear, std::move(label), std::move(subjects), std::move(counter), {}, limit});
}

void Targets::Equal(std::string label, std::string subject, std::string counter, double value, std::string other) {
    targets_.push_back({Kind::Equal, std::move(label), {std::move(subject)}, std::move(counter), std::move(other), value});
}

void Targets::Per(std::string label, std::string subject, std::string counter) {
    targets_.push_back({Kind::Per, std::move(label), {std::move(subject)}, std::move(counter), {}, 0});
}

namespace {

constexpr auto rowFormat = "{:<44} {:>40} {:>7}  {}\n";

// A counter that the benchmark did not set reads as 0.
double counterOf(const Figures& figures, const std::string& counter) {
    const auto found = figures.counters.find(counter);
    return found == figures.counters.end() ? 0 : found->second;
}

std::string verdict(bool met) { return met ? "ok" : "MISSED"; }

// One row of a ratio of two times; returns whether it is within the limit
// (a limit of 0 is shown without being judged).
bool printRatio(std::FILE* out, const std::string& label, double subject, double floor, double ratio,
                double limit) {
    // A ratio of 0 means there was no usable figure, so it misses any limit other than 0. The
    // limit itself still passes: with a limit of 2, 2.0 is met and 2.1 is missed.
    const bool met = limit == 0 || (ratio > 0 && ratio <= limit);
    fmt::print(out, rowFormat, label, fmt::format("{:.1f} ns / {:.1f} ns = {:.2f}x", subject, floor, ratio),
               limit == 0 ? std::string("-") : fmt::format("{:g}x", limit), limit == 0 ? std::string("-") : verdict(met));
    return met;
}

}  // namespace

int Targets::Print(const Recorder& recorder, std::FILE* out) const {
    int missed = 0;
    fmt::print(out, "\n");
    fmt::print(out, rowFormat, "target", "figure", "limit", "verdict");
    for (const Target& target : targets_) {
        std::vector<const Figures*> figures;
        for (const std::string& subject : target.subjects) figures.push_back(recorder.Find(subject));
        // One subject without figures drops the whole row, and it does not count as missed. The
        // check for an empty list lets the cases below use figures[0].
        if (figures.empty() || std::ranges::find(figures, nullptr) != figures.end()) continue;

        switch (target.kind) {
            case Kind::Ratio: {
                const double ratio = figures[0]->nanoseconds / figures[1]->nanoseconds;
                if (!printRatio(out, target.label, figures[0]->nanoseconds, figures[1]->nanoseconds, ratio,
                                target.limit)) {
                    ++missed;
                }
                break;
            }
            case Kind::Side: {
                // The ratio is taken from its own counter, not recomputed, so it may differ from
                // the quotient of the two times shown. Repetitions of 10/5, 12/4 and 20/10 ns have
                // medians of 12 and 5, yet the median ratio is 2.
                if (!printRatio(out, target.label, counterOf(*figures[0], "subjectNs"),
                                counterOf(*figures[0], "floorNs"), counterOf(*figures[0], "ratio"), target.limit)) {
                    ++missed;
                }
                break;
            }
            case Kind::Linear: {
                double fastest = 0, slowest = 0;
                for (const Figures* one : figures) {
                    const double units = counterOf(*one, target.counter);
                    const double perUnit = units > 0 ? one->nanoseconds / units : 0;
                    // Here 0 stands for no value yet, so the first subject sets the fastest time.
                    if (fastest == 0 || perUnit < fastest) fastest = perUnit;
                    slowest = std::max(slowest, perUnit);
                }
                // 300 ns for 100 units and 4000 ns for 1000 units are 3 and 4 ns per unit, a
                // spread of 1.33.
                const double spread = fastest > 0 ? slowest / fastest : 0;
                const bool met = spread > 0 && spread <= target.limit;
                missed += met ? 0 : 1;
                fmt::print(out, rowFormat, target.label,
                           fmt::format("{:.3f} .. {:.3f} ns/unit = {:.2f}x", fastest, slowest, spread),
                           fmt::format("{:g}x", target.limit), verdict(met));
                break;
            }
            case Kind::Equal: {
                const double got = counterOf(*figures[0], target.counter);
                // Once another counter is named, the stored number is ignored.
                const double want = target.other.empty() ? target.limit : counterOf(*figures[0], target.other);
                // The comparison is exact, with no tolerance, which suits counters that hold whole
                // counts.
                const bool met = got == want;
                missed += met ? 0 : 1;
                fmt::print(out, rowFormat, target.label, fmt::format("{:g}, want {:g}", got, want), "=",
                           verdict(met));
                break;
            }
            case Kind::Per: {
                const double units = counterOf(*figures[0], target.counter);
                fmt::print(out, rowFormat, target.label,
                           fmt::format("{:.1f} ns", units > 0 ? figures[0]->nanoseconds / units : 0), "-", "-");
                break;
            }
        }
    }
    return missed;
}

}  // namespace bench
