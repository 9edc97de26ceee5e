#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "injection_point.h"

namespace campaign {

// Under AddressSanitizer or ThreadSanitizer a run costs several times the processor time of the plain
// build, so the campaign runs fewer points, and fewer at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// Every exchange of a run of aCount reports.
std::vector<std::uint64_t> AllExchanges(std::uint64_t aCount);
// The sample of the normal test run: every 16th exchange (shifted so that it meets every exchange
// of a block write in turn), and the first and the last ten.
std::vector<std::uint64_t> SampleExchanges(std::uint64_t aCount);
// Shard aIndex of aCount: every aCount-th entry from position aIndex on, so that every shard gets
// early and late exchanges alike.
std::vector<std::uint64_t> ShardOf(const std::vector<std::uint64_t>& aExchanges, int aIndex, int aCount);

// How many injection points run at once. A failing point spends most of its time waiting out
// time-outs, so several run side by side, each on a thread that plays its own window thread; fewer
// under a sanitizer, where the points are busy rather than waiting. TAVIK_CAMPAIGN_CONCURRENCY
// overrides the default.
int CampaignConcurrency();

// Runs aKind at each of aExchanges of aScenario, aConcurrency points at a time; results in the order
// of aExchanges.
std::vector<TPointResult> RunInjectionPoints(const TScenario& aScenario, sim::TFaultKind aKind,
                                             const std::vector<std::uint64_t>& aExchanges, int aConcurrency);

// One line of figures for a set of results, and a line per problem.
std::string Summary(const std::string& aTitle, const std::vector<TPointResult>& aResults,
                    std::chrono::milliseconds aWallTime);
std::string ProblemReport(const TScenario& aScenario, const TPointResult& aResult);

}  // namespace campaign
