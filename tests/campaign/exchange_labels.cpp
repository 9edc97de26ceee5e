/*
 * Turns an exchange log into readable labels in two passes. The first runs backwards and notes for
 * each record the segment of the next commit; the second runs forwards, counts blocks and pieces,
 * and builds the text. Reports outside the tunnel are named by their header byte, tunnelled ones
 * by the operation their frame is classified as.
 */
#include "exchange_labels.h"

#include <optional>

#include "station/tvx_codec.h"

namespace campaign {
namespace {

namespace tvx = station::tvx;

constexpr int kPiecesPerBlock = 10;

std::string StationCommandName(std::uint8_t aHeader) {
  switch (aHeader) {
    case 0x01:
      return "identification";
    case 0x50:
      return "set auto-inform flags";
    case 0x51:
      return "read auto-inform flags";
    default:
      return "station command 0x" + std::to_string(aHeader);
  }
}

const char* TvxName(tvx::TTvxOperation aOperation) {
  switch (aOperation) {
    case tvx::TTvxOperation::toEnterTestMode:
      return "EnterTestMode";
    case tvx::TTvxOperation::toExitTestMode:
      return "ExitTestMode";
    case tvx::TTvxOperation::toGetVersionInfo:
      return "GetVersionInfo";
    case tvx::TTvxOperation::toResetCPU:
      return "ResetCPU";
    case tvx::TTvxOperation::toEnterBootMode:
      return "EnterBootMode";
    case tvx::TTvxOperation::toInitData:
      return "InitData";
    case tvx::TTvxOperation::toSendData:
      return "SendData";
    case tvx::TTvxOperation::toWriteData:
      return "WriteData";
    case tvx::TTvxOperation::toExitBootMode:
      return "ExitBootMode";
    default:
      return "unknown frame";
  }
}

tvx::TTvxOperation Operation(const sim::TExchangeRecord& aRecord) {
  // The frame is classified only under the tunnel header; another report's data could look like a
  // command by chance.
  if (aRecord.Header() != tvx::kTunnelReportHeader) return tvx::TTvxOperation::toUnknown;
  return tvx::ClassifyCommandFrame(aRecord.Data());
}

}  // namespace

std::vector<std::string> ExchangeLabels(const std::vector<sim::TExchangeRecord>& aLog) {
  // The segment a block goes to travels only in its commit, so look ahead from the back.
  std::vector<std::optional<int>> segmentAhead(aLog.size());
  std::optional<int> next;
  // The test comes before the decrement, so i runs from size - 1 down to 0 and an empty log skips
  // the loop.
  for (std::size_t i = aLog.size(); i-- > 0;) {
    if (Operation(aLog[i]) == tvx::TTvxOperation::toWriteData) {
      // A commit that does not parse leaves next as it was, so the records before it take the
      // segment of the later commit, if there is one.
      if (const auto command = tvx::ParseWriteDataFrame(aLog[i].Data())) next = command->Segment;
    }
    // With InitData at 5, SendData at 6 to 15 and a commit for segment 123 at 16, entries 5 to 16
    // all get 123. Records after the last commit stay empty and their labels name no segment.
    segmentAhead[i] = next;
  }

  std::vector<std::string> labels;
  labels.reserve(aLog.size());
  // Starts at -1 because InitData counts up before its own label is built: the first block is 0.
  int block = -1;
  int piece = 0;
  for (std::size_t i = 0; i < aLog.size(); ++i) {
    const sim::TExchangeRecord& record = aLog[i];
    if (record.Header() != tvx::kTunnelReportHeader) {
      labels.push_back(StationCommandName(record.Header()));
      // Each path through the loop adds exactly one label, which keeps labels[i] matched to
      // aLog[i].
      continue;
    }
    const tvx::TTvxOperation operation = Operation(record);
    if (operation == tvx::TTvxOperation::toInitData) {
      ++block;
      piece = 0;
    }
    const bool inBlock = operation == tvx::TTvxOperation::toInitData ||
                         operation == tvx::TTvxOperation::toSendData ||
                         operation == tvx::TTvxOperation::toWriteData;
    if (!inBlock) {
      labels.push_back(std::string("TVX ") + TvxName(operation));
      continue;
    }
    std::string label = "block " + std::to_string(block);
    if (segmentAhead[i]) label += " (segment " + std::to_string(*segmentAhead[i]) + ")";
    label += ": ";
    if (operation == tvx::TTvxOperation::toSendData) {
      // Counted up before printing, so the first SendData after an InitData is piece 1.
      label += "piece " + std::to_string(++piece) + " of " + std::to_string(kPiecesPerBlock);
    } else {
      label += TvxName(operation);
    }
    labels.push_back(label);
  }
  return labels;
}

}  // namespace campaign
