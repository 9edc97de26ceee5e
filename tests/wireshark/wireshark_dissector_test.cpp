// The Wireshark dissector as tshark runs it over what `corvane --trace` captures of the simulated
// devices: every report named as the hex trace (-vvv) names it, found by the device descriptor or by
// its shape; a Tavik update segment by segment as its plan says; the station's and a handheld's flash
// written as their files say; a damaged report marked where it is, and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report_trace.h"
#include "tests/cli/cli_test_support.h"
#include "update/flash_layout.h"
#include "update/reports/report_names.h"

namespace clitest {
namespace {

// The usbmon header in front of every event of the capture (LINKTYPE_USB_LINUX_MMAPPED).
constexpr std::size_t kUsbHeader = 64;
constexpr std::size_t kTransferType = 9, kEndpoint = 10, kCapturedLength = 36;
constexpr std::uint8_t kInterrupt = 1;

struct TRecord {
  Bytes Head;  // the pcap record header: time, captured and original length
  Bytes Usb;
  Bytes Data;
  bool In() const { return (Usb[kEndpoint] & 0x80) != 0; }
  bool Interrupt() const { return Usb[kTransferType] == kInterrupt; }
  // The event that carries a report: a command's submission, a reply's completion.
  bool Report() const { return Interrupt() && !Data.empty(); }
};

struct TCapture {
  Bytes FileHeader;
  std::vector<TRecord> Records;
};

std::uint32_t Le32(const Bytes& aBytes, std::size_t aAt) {
  return static_cast<std::uint32_t>(aBytes[aAt] | aBytes[aAt + 1] << 8 | aBytes[aAt + 2] << 16 |
                                    aBytes[aAt + 3] << 24);
}

void PutLe32(Bytes& aBytes, std::size_t aAt, std::uint32_t aValue) {
  for (int i = 0; i < 4; ++i)
    aBytes[aAt + i] = static_cast<std::uint8_t>(aValue >> (8 * i));
}

TCapture ReadCapture(const std::string& aPath) {
  const Bytes file = ReadFile(aPath);
  TCapture capture;
  if (file.size() < 24) {
    ADD_FAILURE() << aPath << " holds no pcap header";
    return capture;
  }
  capture.FileHeader.assign(file.begin(), file.begin() + 24);
  std::size_t at = 24;
  while (at + 16 <= file.size()) {
    TRecord record;
    record.Head.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 16));
    const std::size_t size = Le32(file, at + 8);
    at += 16;
    if (size < kUsbHeader || at + size > file.size()) {
      ADD_FAILURE() << aPath << ": a record of " << size << " bytes at " << at;
      break;
    }
    const auto from = file.begin() + static_cast<long>(at);
    record.Usb.assign(from, from + kUsbHeader);
    record.Data.assign(from + kUsbHeader, from + static_cast<long>(size));
    at += size;
    capture.Records.push_back(std::move(record));
  }
  return capture;
}

// Lengths follow the data, so that a record may be cut short.
void WriteCapture(const std::string& aPath, const TCapture& aCapture) {
  Bytes file = aCapture.FileHeader;
  for (TRecord record : aCapture.Records) {
    const auto size = static_cast<std::uint32_t>(kUsbHeader + record.Data.size());
    PutLe32(record.Head, 8, size);
    PutLe32(record.Head, 12, size);
    PutLe32(record.Usb, kCapturedLength, static_cast<std::uint32_t>(record.Data.size()));
    for (const Bytes* part : {&record.Head, &record.Usb, &record.Data})
      file.insert(file.end(), part->begin(), part->end());
  }
  WriteFile(aPath, file);
}

// Without the device descriptor's exchange Wireshark does not know the device: only the report's
// shape can tell.
TCapture WithoutDescriptor(TCapture aCapture) {
  std::erase_if(aCapture.Records, [](const TRecord& aRecord) { return !aRecord.Interrupt(); });
  return aCapture;
}

std::string ShellQuote(const std::string& aText) {
  std::string quoted = "'";
  for (char c : aText)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const std::string& aPath) {
  const Bytes bytes = ReadFile(aPath);
  return {bytes.begin(), bytes.end()};
}

std::string Hex(const Bytes& aBytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : aBytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

Bytes FromHex(const std::string& aText) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < aText.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(aText.substr(i, 2), nullptr, 16)));
  return bytes;
}

// What the tests read of each frame. The expert items are the dissector's own.
const std::vector<std::string> kExperts{
    "corvane.malformed", "corvane.bad_check",      "corvane.bad_block_checksum", "corvane.block_incomplete",
    "corvane.refused",   "corvane.unknown_header", "corvane.record_cut"};
const std::vector<std::string> kFields = [] {
  std::vector<std::string> fields{"corvane.command",
                                  "corvane.tvx.name",
                                  "corvane.tvx.segment",
                                  "corvane.tvx.block",
                                  "corvane.tvx.block_checksum.status",
                                  "corvane.tvx.check.status",
                                  "corvane.request_in",
                                  "corvane.response_in",
                                  "corvane.accepted_in",
                                  "corvane.completion_in",
                                  "corvane.memory.address",
                                  "corvane.memory.data",
                                  "corvane.wireless.name",
                                  "corvane.handheld.address",
                                  "corvane.handheld.data",
                                  "_ws.expert.message"};
  fields.insert(fields.end(), kExperts.begin(), kExperts.end());
  return fields;
}();

using TFrame = std::map<std::string, std::string>;

// The dissector's experts on a frame, by name.
std::set<std::string> Experts(const TFrame& aFrame) {
  std::set<std::string> experts;
  for (const std::string& expert : kExperts)
    if (!aFrame.at(expert).empty()) experts.insert(expert);
  return experts;
}

// tshark in two passes (so that a command shows its answers) with the dissector under test, in a home
// and configuration folder of its own: nothing of the machine's user counts. One frame per record.
std::vector<TFrame> Decode(const std::string& aCapture) {
  static const std::string home = [] {
    const std::string folder = ScratchPath("tshark-home");
    std::filesystem::create_directories(folder + "/.config");
    return folder;
  }();
  const std::string out = aCapture + ".fields";
  const std::string err = aCapture + ".tshark-errors";
  std::string command = "HOME=" + ShellQuote(home) + " XDG_CONFIG_HOME=" + ShellQuote(home + "/.config") +
                        " " + ShellQuote(TAVIK_TSHARK) + " -n -2 -X " +
                        ShellQuote(std::string("lua_script:") + TAVIK_DISSECTOR) + " -r " +
                        ShellQuote(aCapture) + " -T fields -E separator=/t -E occurrence=a -E aggregator=,";
  for (const std::string& field : kFields)
    command += " -e " + field;
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadText(err);
  // Lua errors, while loading the plugin or later, come out here; tshark itself only warns when it
  // runs as root.
  std::istringstream errors(ReadText(err));
  for (std::string line; std::getline(errors, line);)
    if (line.find("Running as user") == std::string::npos) ADD_FAILURE() << "tshark: " << line;

  std::vector<TFrame> frames;
  std::istringstream lines(ReadText(out));
  for (std::string line; std::getline(lines, line);) {
    TFrame frame;
    std::istringstream values(line);
    for (const std::string& field : kFields) {
      std::string value;
      std::getline(values, value, '\t');
      frame[field] = value;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The first place where two sequences differ, or empty.
std::string FirstDifference(const std::vector<std::string>& aExpected,
                            const std::vector<std::string>& aActual) {
  for (std::size_t i = 0; i < std::max(aExpected.size(), aActual.size()); ++i) {
    const std::string expected = i < aExpected.size() ? aExpected[i] : "(none)";
    const std::string actual = i < aActual.size() ? aActual[i] : "(none)";
    if (expected != actual) return "report " + std::to_string(i) + ": " + expected + " / " + actual;
  }
  return "";
}

// One simulated Tavik update, shared by the tests: its hex trace, its capture and what it reports.
struct TUpdate {
  TRun Run;
  std::string Capture;
  int Segments = -1;
};

const TUpdate& Update() {
  static const TUpdate update = [] {
    TUpdate made;
    made.Capture = ScratchPath("update.pcap");
    made.Run = RunProgram({"--simulate", "--json", "-vvv", "--trace", made.Capture, "tavik", "update"});
    for (const nlohmann::json& line : made.Run.JsonLines())
      if (line["type"] == "result") made.Segments = line["result"]["Segments"].get<int>();
    return made;
  }();
  return update;
}

constexpr const char* kNoTshark = "tshark was not found when the tests were configured";

TEST(WiresharkDissector, AnUpdateDecodesSegmentBySegmentAsItsPlanSays) {
  if (!HaveTshark()) {
    GTEST_SKIP() << kNoTshark;
  }
  const TUpdate& update = Update();
  ASSERT_EQ(update.Run.ExitCode, 0) << update.Run.Err;
  ASSERT_GT(update.Segments, 0) << update.Run.Out;
  const TCapture capture = ReadCapture(update.Capture);
  const std::vector<TFrame> frames = Decode(update.Capture);
  ASSERT_EQ(frames.size(), capture.Records.size());

  // srec_cat's reading of the carried firmware, with the display texts where the update puts them.
  Bytes image =
      SrecCatImage(std::string(TAVIK_SOURCE_DIR) + "/resources/data/Firmware104.hex", 0, update::kFlashSize);
  const Bytes texts = ReadFile(std::string(TAVIK_SOURCE_DIR) + "/resources/data/DEU_ENG_FRA_IT.bin");
  ASSERT_EQ(image.size(), static_cast<std::size_t>(update::kFlashSize));
  ASSERT_LE(update::kResourceAddress + texts.size(), image.size());
  std::copy(texts.begin(), texts.end(), image.begin() + update::kResourceAddress);
  const auto segmentBytes = [&](int aSegment) {
    const auto from = image.begin() + aSegment * update::kSegmentSize;
    return Bytes(from, from + update::kSegmentSize);
  };
  std::set<int> nonEmpty;
  for (int segment = 0; segment < update::kFirmwareWindowSize / update::kSegmentSize; ++segment) {
    const Bytes bytes = segmentBytes(segment);
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; }))
      nonEmpty.insert(segment);
  }

  struct TCommit {
    std::size_t Frame;
    int Segment;
    std::string Block;
    std::string ChecksumStatus;
  };
  std::vector<TCommit> commits;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const TRecord& record = capture.Records[i];
    const TFrame& frame = frames[i];
    const std::string number = std::to_string(i + 1);
    if (!record.Report()) {
      EXPECT_EQ(frame.at("corvane.command"), "") << "frame " << number << " carries no report";
      continue;
    }
    EXPECT_NE(frame.at("corvane.command"), "") << "frame " << number;
    EXPECT_NE(frame.at("corvane.command"), "?") << "frame " << number;
    EXPECT_EQ(frame.at("_ws.expert.message"), "") << "frame " << number;
    if (!frame.at("corvane.tvx.name").empty()) {
      EXPECT_EQ(frame.at("corvane.tvx.check.status"), "1") << "frame " << number;
    }
    if (!record.In() && frame.at("corvane.tvx.name") == "TVX_WriteData") {
      commits.push_back({i + 1, std::stoi(frame.at("corvane.tvx.segment")), frame.at("corvane.tvx.block"),
                         frame.at("corvane.tvx.block_checksum.status")});
    }
    // Every report of the station answers a command of this update, and that command names it.
    if (record.In()) {
      const std::string request = frame.at("corvane.request_in");
      ASSERT_FALSE(request.empty()) << "frame " << number << " answers nothing";
      const TFrame& asked = frames.at(std::stoul(request) - 1);
      EXPECT_TRUE(asked.at("corvane.response_in") == number || asked.at("corvane.accepted_in") == number ||
                  asked.at("corvane.completion_in") == number)
          << "frame " << request << " does not name its answer " << number;
    }
  }

  // The update's plan: each non-empty segment once, the resource table and the reset vectors last,
  // after the two were cleared at the start.
  ASSERT_GE(commits.size(), static_cast<std::size_t>(update.Segments));
  const auto plan = commits.end() - update.Segments;
  EXPECT_EQ(nonEmpty.size(), static_cast<std::size_t>(update.Segments));
  std::set<int> written;
  for (auto commit = plan; commit != commits.end(); ++commit) {
    SCOPED_TRACE("segment " + std::to_string(commit->Segment) + " in frame " + std::to_string(commit->Frame));
    EXPECT_TRUE(written.insert(commit->Segment).second) << "written twice";
    EXPECT_EQ(commit->ChecksumStatus, "1");
    if (commit->Segment >= 0 && commit->Segment < update::kFlashSize / update::kSegmentSize) {
      EXPECT_EQ(commit->Block, Hex(segmentBytes(commit->Segment)));
    }
  }
  EXPECT_EQ(written, nonEmpty);
  EXPECT_EQ(commits[commits.size() - 2].Segment, update::kResourceTableSegment);
  EXPECT_EQ(commits.back().Segment, update::kResetVectorSegment);
  for (auto commit = commits.begin(); commit != plan; ++commit) {
    EXPECT_TRUE(commit->Segment == update::kResetVectorSegment ||
                commit->Segment == update::kResourceTableSegment)
        << "segment " << commit->Segment << " in frame " << commit->Frame << " ahead of the plan";
    EXPECT_EQ(commit->ChecksumStatus, "1") << "frame " << commit->Frame;
  }
}

TEST(WiresharkDissector, NamesAgreeWithTheHexTraceWithOrWithoutTheDescriptor) {
  if (!HaveTshark()) {
    GTEST_SKIP() << kNoTshark;
  }
  const TUpdate& update = Update();
  ASSERT_EQ(update.Run.ExitCode, 0) << update.Run.Err;
  // The hex trace's names in the order of each direction: commands and replies are seen by two
  // threads, so only within a direction is the order of the trace the order of the capture.
  std::vector<std::string> traced[2];
  const std::regex line(R"(^\[ *[0-9]+\.[0-9]+\] (>>|<<) (\S+) )");
  std::istringstream err(update.Run.Err);
  for (std::string text; std::getline(err, text);) {
    std::smatch match;
    if (std::regex_search(text, match, line)) traced[match[1] == "<<"].push_back(match[2]);
  }
  ASSERT_FALSE(traced[0].empty());
  ASSERT_FALSE(traced[1].empty());

  const TCapture whole = ReadCapture(update.Capture);
  const std::string bare = ScratchPath("update-without-descriptor.pcap");
  WriteCapture(bare, WithoutDescriptor(whole));
  for (const std::string& path : {update.Capture, bare}) {
    SCOPED_TRACE(path);
    const TCapture capture = ReadCapture(path);
    const std::vector<TFrame> frames = Decode(path);
    ASSERT_EQ(frames.size(), capture.Records.size());
    std::vector<std::string> decoded[2];
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (capture.Records[i].Report())
        decoded[capture.Records[i].In()].push_back(frames[i].at("corvane.command"));
    EXPECT_EQ(FirstDifference(traced[0], decoded[0]), "") << "commands";
    EXPECT_EQ(FirstDifference(traced[1], decoded[1]), "") << "replies";
  }
}

// Every header byte, the ones no command uses among them: the name -vvv prints, "?" included. Found
// by their shape alone, reports with a header of no command are left to others.
TEST(WiresharkDissector, EveryHeaderByteIsNamedAsTheHexTraceNamesIt) {
  if (!HaveTshark()) {
    GTEST_SKIP() << kNoTshark;
  }
  const std::string path = ScratchPath("every-header.pcap");
  {
    cli::TPcapWriter writer(path);
    ASSERT_TRUE(writer.Good());
    for (int header = 0; header <= 0xFF; ++header) {
      Bytes report(65, 0);  // report ID, length, header, padding
      report[1] = 2;
      report[2] = static_cast<std::uint8_t>(header);
      writer.OnReport(reports::TReportDirection::rdOut, "corvane", report);
    }
    ASSERT_TRUE(writer.Good());
  }
  const TCapture capture = ReadCapture(path);
  const std::vector<TFrame> frames = Decode(path);
  ASSERT_EQ(frames.size(), capture.Records.size());
  int named = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!capture.Records[i].Report()) continue;
    const std::uint8_t header = capture.Records[i].Data[1];
    EXPECT_EQ(frames[i].at("corvane.command"), std::string(reports::ReportName(header))) << int{header};
    ++named;
  }
  EXPECT_EQ(named, 0x100);

  const std::string bare = ScratchPath("every-header-without-descriptor.pcap");
  WriteCapture(bare, WithoutDescriptor(capture));
  const TCapture bareCapture = ReadCapture(bare);
  const std::vector<TFrame> bareFrames = Decode(bare);
  ASSERT_EQ(bareFrames.size(), bareCapture.Records.size());
  int taken = 0;
  for (std::size_t i = 0; i < bareFrames.size(); ++i) {
    if (!bareCapture.Records[i].Report()) continue;
    const std::uint8_t header = bareCapture.Records[i].Data[1];
    const std::string name(reports::ReportName(header));
    if (name == "?") {
      EXPECT_EQ(bareFrames[i].at("corvane.command"), "") << int{header};
    }
    if (bareFrames[i].at("corvane.command") == name) ++taken;
  }
  EXPECT_GT(taken, 0) << "the shape of a command report is not recognised";
}

// The bytes a flash command writes and reads back, as the capture shows them decoded, are those of
// its file: the file's own, 0xFF between them.
TEST(WiresharkDissector, FlashesDecodeToTheBytesOfTheirFile) {
  if (!HaveTshark()) {
    GTEST_SKIP() << kNoTshark;
  }
  struct TCase {
    const char* Name;
    std::vector<std::string> Command;  // the file follows
    std::vector<TPiece> File;
    const char* NameField;  // which field names the writes and reads
    const char* Write;
    const char* Read;
    const char* AddressField;
    const char* DataField;
  };
  const std::vector<TCase> cases{
      {"station flash",
       {"--sim-mode", "bootloader", "station", "flash"},
       {{0x2000, RandomBytes(300, 7)}, {0x9102, RandomBytes(150, 8)}},
       "corvane.command",
       "WriteData",
       "ReadData",
       "corvane.memory.address",
       "corvane.memory.data"},
      // The boot loader echoes each write: that is the read.
      {"handheld flash",
       {"handheld", "flash", "2"},
       {{0x0100, RandomBytes(700, 9)}, {0x2345, RandomBytes(90, 10)}},
       "corvane.wireless.name",
       "TVABL_PutData",
       "TVABL_PutData",
       "corvane.handheld.address",
       "corvane.handheld.data"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::map<std::uint32_t, std::uint8_t> file;
    for (const TPiece& piece : c.File)
      for (std::size_t i = 0; i < piece.Data.size(); ++i)
        file[piece.Address + static_cast<std::uint32_t>(i)] = piece.Data[i];
    const auto expected = [&](std::uint32_t aAddress) {
      const auto at = file.find(aAddress);
      return at == file.end() ? std::uint8_t{0xFF} : at->second;
    };
    const std::string hex = SrecCatHexFile(c.Name, c.File);
    const std::string capturePath = ScratchPath(std::string(c.Name) + ".pcap");
    std::vector<std::string> args{"--simulate", "--trace", capturePath};
    args.insert(args.end(), c.Command.begin(), c.Command.end());
    args.push_back(hex);
    const TRun run = RunProgram(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;

    const TCapture capture = ReadCapture(capturePath);
    const std::vector<TFrame> frames = Decode(capturePath);
    ASSERT_EQ(frames.size(), capture.Records.size());
    std::set<std::uint32_t> written;
    int reads = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const TRecord& record = capture.Records[i];
      const TFrame& frame = frames[i];
      if (!record.Report()) continue;
      EXPECT_NE(frame.at("corvane.command"), "") << "frame " << i + 1;
      EXPECT_NE(frame.at("corvane.command"), "?") << "frame " << i + 1;
      EXPECT_EQ(frame.at("_ws.expert.message"), "") << "frame " << i + 1;
      // Acknowledgements name the handheld's command too, but carry no bytes.
      const bool write = !record.In() && frame.at(c.NameField) == c.Write;
      const bool read = record.In() && frame.at(c.NameField) == c.Read && !frame.at(c.DataField).empty();
      if (!write && !read) continue;
      if (frame.at(c.AddressField).empty()) {
        ADD_FAILURE() << "frame " << i + 1 << " does not say where its bytes are";
        continue;
      }
      const std::uint32_t address =
          static_cast<std::uint32_t>(std::stoul(frame.at(c.AddressField), nullptr, 0));
      const Bytes data = FromHex(frame.at(c.DataField));
      EXPECT_FALSE(data.empty()) << "frame " << i + 1;
      for (std::size_t k = 0; k < data.size(); ++k) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(k);
        EXPECT_EQ(data[k], expected(at)) << "frame " << i + 1 << " at 0x" << std::hex << at;
        if (write) written.insert(at);
      }
      reads += read ? 1 : 0;
    }
    for (const auto& [address, value] : file)
      EXPECT_TRUE(written.count(address)) << "0x" << std::hex << address << " was not written";
    EXPECT_GT(reads, 0);
  }
}

// A report damaged in the capture is marked where it is, with the fault it has; the reports around
// it stay as they were.
TEST(WiresharkDissector, ADamagedReportIsMarkedWhereItIs) {
  if (!HaveTshark()) {
    GTEST_SKIP() << kNoTshark;
  }
  const TUpdate& update = Update();
  ASSERT_EQ(update.Run.ExitCode, 0) << update.Run.Err;
  using TMarks = std::map<std::size_t, std::string>;  // frame number, expert
  const auto find = [](const TCapture& aCapture, const std::function<bool(const TRecord&)>& aWanted,
                       std::size_t aFrom = 0) {
    for (std::size_t i = aFrom; i < aCapture.Records.size(); ++i)
      if (aCapture.Records[i].Report() && aWanted(aCapture.Records[i])) return i;
    ADD_FAILURE() << "the capture holds no such report";
    return aCapture.Records.size();
  };
  // Data of a report: length, header, then the command's data.
  const auto piece = [](const TRecord& r) { return !r.In() && r.Data[1] == 0x41 && r.Data[3] == 0xD2; };
  const auto commit = [](const TRecord& r) { return !r.In() && r.Data[1] == 0x41 && r.Data[3] == 0xD3; };
  struct TCase {
    const char* Name;
    // Damages the capture and says which frames are to be marked.
    std::function<TMarks(TCapture&)> Damage;
  };
  const std::vector<TCase> cases{
      {"a bit of a segment's piece",
       [&](TCapture& aCapture) {
         // The first piece of the first segment: a bit of its encoded byte 1 turns that bit over in
         // the decoded bytes 1 to 127, an odd count, so the segment's checksum sees it too.
         const std::size_t at = find(aCapture, piece);
         aCapture.Records[at].Data[5] ^= 0x01;
         const std::size_t committed = find(aCapture, commit, at);
         return TMarks{{at + 1, "corvane.bad_check"}, {committed + 1, "corvane.bad_block_checksum"}};
       }},
      {"a segment's checksum, its frame's check byte made to match",
       [&](TCapture& aCapture) {
         const std::size_t at = find(aCapture, commit);
         aCapture.Records[at].Data[5] ^= 0x01;
         aCapture.Records[at].Data[6] ^= 0x01;
         return TMarks{{at + 1, "corvane.bad_block_checksum"}};
       }},
      {"a length byte beyond the report",
       [&](TCapture& aCapture) {
         const std::size_t at = find(aCapture, [](const TRecord& r) { return r.In() && r.Data[1] == 0x01; });
         aCapture.Records[at].Data[0] = 0x50;
         return TMarks{{at + 1, "corvane.malformed"}};
       }},
      {"a length byte that does not count itself and the header",
       [&](TCapture& aCapture) {
         const std::size_t at = find(aCapture, [](const TRecord& r) { return !r.In(); });
         aCapture.Records[at].Data[0] = 1;
         return TMarks{{at + 1, "corvane.malformed"}};
       }},
      {"a Tavik reply whose header counts more bytes than the report holds",
       [&](TCapture& aCapture) {
         const std::size_t at =
             find(aCapture, [](const TRecord& r) { return r.In() && r.Data[1] == 0x41 && r.Data[0] > 4; });
         aCapture.Records[at].Data[2] = 0xDF;
         return TMarks{{at + 1, "corvane.malformed"}};
       }},
      {"a report cut to one byte",
       [&](TCapture& aCapture) {
         const std::size_t at = find(aCapture, [](const TRecord& r) { return !r.In(); });
         aCapture.Records[at].Data.resize(1);
         return TMarks{{at + 1, "corvane.malformed"}};
       }},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCapture capture = ReadCapture(update.Capture);
    const TMarks marks = c.Damage(capture);
    const std::string path = ScratchPath("damaged-" + std::to_string(++index) + ".pcap");
    WriteCapture(path, capture);
    const std::vector<TFrame> frames = Decode(path);
    ASSERT_EQ(frames.size(), capture.Records.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto mark = marks.find(i + 1);
      const std::set<std::string> wanted =
          mark == marks.end() ? std::set<std::string>{} : std::set<std::string>{mark->second};
      EXPECT_EQ(Experts(frames[i]), wanted)
          << "frame " << i + 1 << ": " << frames[i].at("_ws.expert.message");
      // A wrong check byte or checksum also says so in its status field, which filters look at.
      if (wanted.count("corvane.bad_check")) {
        EXPECT_EQ(frames[i].at("corvane.tvx.check.status"), "0") << "frame " << i + 1;
      }
      if (wanted.count("corvane.bad_block_checksum")) {
        EXPECT_EQ(frames[i].at("corvane.tvx.block_checksum.status"), "0") << "frame " << i + 1;
      }
      // A fault the dissector did not foresee shows as such; none may.
      EXPECT_EQ(frames[i].at("_ws.expert.message").find("Not decodable"), std::string::npos)
          << frames[i].at("_ws.expert.message");
    }
  }
}

}  // namespace
}  // namespace clitest
