// The recoverability campaign: an update of the Tavik is interrupted at one exchange by one fault,
// and must end in bounded time on a final page, never leave a usable but partial firmware or
// display-text part in the Tavik's flash, and be recoverable by the user's second try.
//
// Sample/...  every 16th exchange and the first and last ten, for every kind: the normal test run.
// Full/...    every exchange, for every kind: CTest label campaign-full, run on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "campaign_runner.h"
#include "processor_pinning.h"

namespace {

using campaign::TScenario;

struct TShard {
  bool Full;
  bool ResourcesOnly;
  sim::TFaultKind Kind;
  int Index;
  int Count;
};

const TScenario& Scenario(bool aResourcesOnly) {
  static const TScenario full = campaign::FullUpdateScenario();
  static const TScenario resources = campaign::ResourcesOnlyScenario();
  return aResourcesOnly ? resources : full;
}

std::string ShardName(const TShard& aShard) {
  return std::string(aShard.ResourcesOnly ? "ResourcesOnly" : "FullUpdate") + "_" +
         campaign::KindName(aShard.Kind) + "_" + std::to_string(aShard.Index + 1) + "of" +
         std::to_string(aShard.Count);
}

// Shards per kind: the full update has about 2940 exchanges, the resources-only update about 340.
std::vector<TShard> Shards(bool aFull, int aFullUpdateShards, int aResourcesOnlyShards) {
  std::vector<TShard> shards;
  for (const bool resourcesOnly : {false, true}) {
    const int count = resourcesOnly ? aResourcesOnlyShards : aFullUpdateShards;
    for (const sim::TFaultKind kind : campaign::kCampaignKinds)
      for (int index = 0; index < count; ++index)
        shards.push_back({aFull, resourcesOnly, kind, index, count});
  }
  return shards;
}

void PrintTo(const TShard& aShard, std::ostream* aStream) {
  *aStream << ShardName(aShard) << (aShard.Full ? " (every exchange)" : " (sample)");
}

// Under AddressSanitizer and ThreadSanitizer every run costs several times as much. There the sample
// keeps every eighth of its points (every 128th exchange) and still the first and last ten, so that
// the three builds of one test run together stay within the time a submission's checks get.
std::vector<std::uint64_t> SampleForThisBuild(std::vector<std::uint64_t> aSample) {
  if (!campaign::kSanitizerBuild) return aSample;
  constexpr std::size_t kEdge = 10;
  std::vector<std::uint64_t> thinned;
  for (std::size_t i = 0; i < aSample.size(); ++i) {
    if (i < kEdge || i + kEdge >= aSample.size() || i % 8 == 0) thinned.push_back(aSample[i]);
  }
  return thinned;
}

class Campaign : public ::testing::TestWithParam<TShard> {};

TEST_P(Campaign, EveryInterruptionEndsOnAFinalPageKeepsTheFlashWholeAndIsRecoverable) {
  const TShard& shard = GetParam();
  const TScenario& scenario = Scenario(shard.ResourcesOnly);
  const std::uint64_t count = campaign::ReferenceRun(scenario).ExchangeCount;
  const std::vector<std::uint64_t> exchanges = campaign::ShardOf(
      shard.Full ? campaign::AllExchanges(count) : SampleForThisBuild(campaign::SampleExchanges(count)),
      shard.Index, shard.Count);
  ASSERT_FALSE(exchanges.empty());

  const auto start = std::chrono::steady_clock::now();
  const std::vector<campaign::TPointResult> results =
      campaign::RunInjectionPoints(scenario, shard.Kind, exchanges, campaign::CampaignConcurrency());
  const auto wall =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  const std::string summary = campaign::Summary(
      ShardName(shard) + (shard.Full ? " full" : " sample") + " of " + std::to_string(count) + " exchanges",
      results, wall);
  std::printf("%s processor=%d\n", summary.c_str(), campaign::KeepToAFreeProcessor());
  RecordProperty("summary", summary);
  for (const campaign::TPointResult& result : results) {
    if (!result.Problems.empty()) ADD_FAILURE() << campaign::ProblemReport(scenario, result);
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, Campaign, ::testing::ValuesIn(Shards(false, 2, 1)),
                         [](const auto& aInfo) { return ShardName(aInfo.param); });
INSTANTIATE_TEST_SUITE_P(Full, Campaign, ::testing::ValuesIn(Shards(true, 6, 1)),
                         [](const auto& aInfo) { return ShardName(aInfo.param); });

}  // namespace
