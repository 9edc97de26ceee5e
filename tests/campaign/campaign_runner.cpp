#include "campaign_runner.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <set>
#include <sstream>
#include <thread>

#include "processor_pinning.h"

namespace campaign {
namespace {

constexpr std::uint64_t kSampleStride = 16;
constexpr std::uint64_t kSampleEnds = 10;
constexpr std::uint64_t kSampleShifts = 4;
// Under a sanitizer the points are busy rather than waiting: an update costs several times the
// processor time, and twelve at once on the campaign's one processor only queue every report behind
// the others' work. Under two busy processes beside the suite, a TSan update then took 13-18 s
// instead of 4-5 s with four at once, the shard's wall time the same (32-46 s against 37-38 s), and
// a reply queued that long can come after its 100 ms time-out, where a real Corvane's would not.
constexpr int kDefaultConcurrency = kSanitizerBuild ? 4 : 12;
constexpr int kAttemptsToMeetTheFault = 3;

}  // namespace

std::vector<std::uint64_t> AllExchanges(std::uint64_t aCount) {
  std::vector<std::uint64_t> all(aCount);
  for (std::uint64_t i = 0; i < aCount; ++i)
    all[i] = i;
  return all;
}

std::vector<std::uint64_t> SampleExchanges(std::uint64_t aCount) {
  std::set<std::uint64_t> sample;
  for (std::uint64_t i = 0; i < std::min(aCount, kSampleEnds); ++i)
    sample.insert(i);
  for (std::uint64_t i = aCount - std::min(aCount, kSampleEnds); i < aCount; ++i)
    sample.insert(i);
  // A block write takes 12 exchanges, and 16 and 12 share the factor 4: a plain stride would meet
  // only three of a block's exchanges (never its InitData or its commit). The shift by step mod 4
  // meets all twelve in turn.
  for (std::uint64_t step = 0; step * kSampleStride < aCount; ++step) {
    const std::uint64_t exchange = step * kSampleStride + step % kSampleShifts;
    if (exchange < aCount) sample.insert(exchange);
  }
  return {sample.begin(), sample.end()};
}

std::vector<std::uint64_t> ShardOf(const std::vector<std::uint64_t>& aExchanges, int aIndex, int aCount) {
  std::vector<std::uint64_t> shard;
  for (std::size_t i = static_cast<std::size_t>(aIndex); i < aExchanges.size();
       i += static_cast<std::size_t>(aCount))
    shard.push_back(aExchanges[i]);
  return shard;
}

int CampaignConcurrency() {
  if (const char* text = std::getenv("TAVIK_CAMPAIGN_CONCURRENCY")) {
    const int value = std::atoi(text);
    if (value > 0) return value;
  }
  return kDefaultConcurrency;
}

std::vector<TPointResult> RunInjectionPoints(const TScenario& aScenario, sim::TFaultKind aKind,
                                             const std::vector<std::uint64_t>& aExchanges, int aConcurrency) {
  KeepToAFreeProcessor();
  const TReference& reference = ReferenceRun(aScenario);
  std::vector<TPointResult> results(aExchanges.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < aExchanges.size(); i = next++) {
      const TInjection injection{aKind, aExchanges[i]};
      const std::string label = aExchanges[i] < reference.Labels.size() ? reference.Labels[aExchanges[i]]
                                                                        : "past the end of the reference run";
      try {
        for (int attempt = 1; attempt <= kAttemptsToMeetTheFault; ++attempt) {
          results[i] = RunInjectionPoint(aScenario, injection, label);
          results[i].Attempts = attempt;
          if (!results[i].FaultMissed) break;
        }
      } catch (const std::exception& e) {
        results[i].Injection = injection;
        results[i].Label = label;
        results[i].Problems.push_back(std::string("exception: ") + e.what());
      }
    }
  };
  std::vector<std::thread> threads;
  const int count =
      std::clamp(aConcurrency, 1, static_cast<int>(std::max<std::size_t>(aExchanges.size(), 1)));
  for (int t = 0; t < count; ++t)
    threads.emplace_back(work);
  for (std::thread& thread : threads)
    thread.join();
  return results;
}

std::string Summary(const std::string& aTitle, const std::vector<TPointResult>& aResults,
                    std::chrono::milliseconds aWallTime) {
  int succeeded = 0, updateFailed = 0, checkFailed = 0, hung = 0, violations = 0;
  int recoveries = 0, recovered = 0, withProblems = 0, reruns = 0, extraPresses = 0;
  std::chrono::milliseconds longestInterrupted{0}, longestRecovery{0};
  for (const TPointResult& result : aResults) {
    const TWizardRun& run = result.Interrupted;
    succeeded += run.End == TRunEnd::reSuccess;
    updateFailed += run.End == TRunEnd::reUpdateFailed;
    checkFailed += run.End == TRunEnd::reConnectionCheckFailed;
    hung += run.End == TRunEnd::reHung;
    violations += run.Violation.has_value();
    longestInterrupted = std::max(longestInterrupted, run.Duration);
    if (result.Recovery) {
      ++recoveries;
      recovered += result.Recovery->End == TRunEnd::reSuccess && !result.Recovery->Violation;
      hung += result.Recovery->End == TRunEnd::reHung;
      violations += result.Recovery->Violation.has_value();
      longestRecovery = std::max(longestRecovery, result.Recovery->Duration);
    }
    withProblems += !result.Problems.empty();
    reruns += result.Attempts - 1;
    extraPresses += result.ExtraPresses;
  }
  std::ostringstream text;
  text << "campaign " << aTitle << ": points=" << aResults.size() << " interrupted-run success=" << succeeded
       << " update-failed=" << updateFailed << " check-failed=" << checkFailed
       << " second-tries=" << recoveries << " recovered=" << recovered << " hung=" << hung
       << " invariant-violations=" << violations << " points-with-problems=" << withProblems
       << " reruns-fault-not-met=" << reruns << " extra-presses-corvane-silent=" << extraPresses
       << " longest-interrupted-ms=" << longestInterrupted.count()
       << " longest-second-try-ms=" << longestRecovery.count() << " wall-ms=" << aWallTime.count();
  return text.str();
}

std::string ProblemReport(const TScenario& aScenario, const TPointResult& aResult) {
  std::ostringstream text;
  text << aScenario.Name << ", " << KindName(aResult.Injection.Kind) << " at exchange "
       << aResult.Injection.Exchange << " [" << aResult.Label << "]: interrupted run "
       << RunEndName(aResult.Interrupted.End);
  if (!aResult.Interrupted.Error.empty()) text << " (\"" << aResult.Interrupted.Error << "\")";
  if (aResult.Recovery) {
    text << ", second try " << RunEndName(aResult.Recovery->End);
    if (!aResult.Recovery->Error.empty()) text << " (\"" << aResult.Recovery->Error << "\")";
  }
  for (const std::string& problem : aResult.Problems)
    text << "\n    " << problem;
  return text.str();
}

}  // namespace campaign
