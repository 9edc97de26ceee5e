// The wireless handheld commands (TVA_ and TVABL_) against a scripted handheld behind the station's
// tunnel: the request each sends, the answer sizes and echoes each insists on, the block rules of the
// boot loader's write and read, the sector checks, and the waits.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "device_test_support.h"
#include "station/byte_order.h"
#include "station/config_types.h"
#include "station/handheld_protocol.h"

namespace {

using devicetest::Bytes;
using devicetest::MillisecondsOf;
using devicetest::Reply;
using devicetest::TCommand;
using station::TDevice;
namespace handheld = station::handheld;

// Each test arms a scripted handheld with one behaviour, makes a device call, then compares the
// call's result and out-arguments with fixed values and, in most cases, the bytes that reached the
// station. The fixture attaches the handheld to the station as the handler for tunnel requests, so
// a call travels through the device code to the station and back as acknowledgement, completion
// and answer reports. The behaviour must be set before the call, because the handler reads it when
// the request arrives. Parameter tables hold the cases, and out-arguments start from marker values
// so that a failed call shows whether it wrote to them.
constexpr std::uint16_t kHandheld = 0x0102;
constexpr std::uint8_t kRequest = 0x03;
constexpr std::uint8_t kAcknowledge = 0x04;
constexpr std::uint8_t kAnswer = 0x05;
constexpr std::uint8_t kCompletion = 0x06;

// What the handheld does with one command. (Plain fields, no optional: tables of these stay free of
// an optimiser's false uninitialised-use warning.)
struct TBehaviour {
  // The answer's data.
  Bytes Answer;
  // The station completes the request, but no answer comes.
  bool Silent = false;
  // The station refuses the request (acknowledgement status 0).
  bool Refused = false;
};

TBehaviour NoAnswer() {
  // The values follow the field order Answer, Silent, Refused. Two of them are bools, so
  // reordering the fields would swap their meaning without a compile error.
  return {{}, true, false};
}
// The answer is stored, but the handheld returns after the negative acknowledgement and does not
// send it. Passing one therefore gives the same traffic as passing none.
TBehaviour Refused(Bytes aAnswer = {}) {
  return {std::move(aAnswer), false, true};
}

// A handheld behind the station's tunnel: it records each command and its payload and answers as
// told.
class TScriptedHandheld {
 public:
  // The handler keeps a pointer to this object, so the object must stay alive and in place for as
  // long as the station may call it.
  void Attach(devicetest::TScriptedStation& aStation) {
    aStation.On(kRequest, [this](const TCommand& aCommand) {
      const Bytes data = aCommand.Data();
      // The handheld's address comes low byte first: 0x02, 0x01 gives 0x0102. Using at() makes a
      // request shorter than three bytes throw instead of reading past the end.
      const auto address = static_cast<std::uint16_t>(data.at(0) | data.at(1) << 8);
      const std::uint8_t command = data.at(2);
      // One lock covers the recording and the later reads of fBehaviour, so a test that changes
      // the behaviour cannot alter a reply halfway through being built.
      std::lock_guard lock(fMutex);
      fPayloads.emplace_back(data.begin() + 3, data.end());
      fCommands.push_back(command);
      // Acknowledgement and answer both open with the address and command of the request. The
      // address is taken from the request itself, so the model replies for whichever address it
      // was sent.
      const Bytes echo{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8), command};
      Bytes acknowledgement = echo;
      acknowledgement.push_back(fBehaviour.Refused ? 0 : 1);
      std::vector<Bytes> reports{Reply(kAcknowledge, acknowledgement)};
      // A refusal ends the exchange here: neither a completion nor an answer follows the
      // acknowledgement with status 0.
      if (fBehaviour.Refused) return reports;
      // The completion is sent even when the handheld is silent, so a silent case tests the wait
      // for the answer and not a failed transmission.
      reports.push_back(Reply(kCompletion, {1}));
      if (!fBehaviour.Silent) {
        Bytes answer = echo;
        answer.insert(answer.end(), fBehaviour.Answer.begin(), fBehaviour.Answer.end());
        reports.push_back(Reply(kAnswer, answer));
      }
      return reports;
    });
  }
  // Replaces the whole behaviour and holds for each later request until the next call, which lets
  // one test go through several answers in a loop.
  void Behave(TBehaviour aBehaviour) {
    std::lock_guard lock(fMutex);
    fBehaviour = std::move(aBehaviour);
  }
  // Returns a copy taken under the lock, so the caller can examine it while further requests are
  // recorded.
  std::vector<std::uint8_t> Commands() {
    std::lock_guard lock(fMutex);
    return fCommands;
  }
  std::vector<Bytes> Payloads() {
    std::lock_guard lock(fMutex);
    return fPayloads;
  }

 private:
  std::mutex fMutex;
  TBehaviour fBehaviour;
  std::vector<std::uint8_t> fCommands;
  std::vector<Bytes> fPayloads;
};

class DeviceHandheld : public devicetest::TStationFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up before station is used, and the handheld is attached before a
    // test body can send its first command.
    TStationFixture::SetUp();
    handheldModel.Attach(*station);
  }
  // The one request sent, as the station received it.
  void ExpectRequest(std::uint8_t aCommand, const Bytes& aPayload) {
    const auto commands = station->Commands();
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_EQ(commands[0].Header(), kRequest);
    // The expected data is address low byte, address high byte, command, then payload. The two
    // address bytes differ (0x02 and 0x01), so a swapped order would be noticed.
    Bytes data{static_cast<std::uint8_t>(kHandheld), static_cast<std::uint8_t>(kHandheld >> 8), aCommand};
    data.insert(data.end(), aPayload.begin(), aPayload.end());
    EXPECT_EQ(commands[0].Data(), data);
  }

  TScriptedHandheld handheldModel;
};

// Gives consecutive values, so a byte that is shifted, lost or repeated shows up in a comparison.
// Values wrap after 0xFF; Counting(16, 0x10) runs from 0x10 to 0x1F.
Bytes Counting(std::size_t aCount, std::uint8_t aFirst) {
  Bytes bytes(aCount);
  for (std::size_t i = 0; i < aCount; ++i)
    bytes[i] = static_cast<std::uint8_t>(aFirst + i);
  return bytes;
}

// The first argument is taken by value and extended, so the caller's vector stays as it was.
Bytes Concat(Bytes aFirst, const Bytes& aSecond) {
  aFirst.insert(aFirst.end(), aSecond.begin(), aSecond.end());
  return aFirst;
}

// Low byte first: 0x12345000 becomes 00 50 34 12.
Bytes Le32(std::uint32_t aValue) {
  Bytes bytes(4);
  station::PutLE32(bytes, 0, aValue);
  return bytes;
}

// ---- Every command: its request and what it makes of an answer ----
// Each call returns its result and the out-arguments as text, so one table holds them all.

using TCall = std::function<std::string(TDevice&)>;

struct TCommandCase {
  std::string name;
  // GoogleTest finds this function through the argument's type and prints the case name instead of
  // a dump of the object's bytes.
  friend void PrintTo(const TCommandCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  TCall call;
  std::uint8_t command;
  Bytes payload;
  TBehaviour behaviour;
  std::string expected;
};

class DeviceHandheldCommand : public DeviceHandheld, public ::testing::WithParamInterface<TCommandCase> {};

// Shared by the echo cases and the record cases below. The request is checked even where the call
// is expected to fail, so a rejected answer must not lead to a second request.
TEST_P(DeviceHandheldCommand, SendsItsRequestAndJudgesTheAnswer) {
  handheldModel.Behave(GetParam().behaviour);
  EXPECT_EQ(GetParam().call(*device), GetParam().expected);
  ExpectRequest(GetParam().command, GetParam().payload);
}

// Uppercase without leading zeros or a prefix, so 0x0102 appears as 102 in the expected texts.
std::string Hex(unsigned aValue) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", aValue);
  return text;
}

std::string Flag(bool aValue) {
  return aValue ? "true" : "false";
}

// For calls whose bool is the whole outcome; the text is then just true or false.
TCall Echo(std::function<bool(TDevice&)> aCall) {
  return [aCall](TDevice& aDevice) { return Flag(aCall(aDevice)); };
}

TCall ReadMAC() {
  return [](TDevice& aDevice) {
    // The marker differs from the values in the answers. Seeing BEEF after a failure proves that
    // the call left the argument alone.
    std::uint16_t mac = 0xBEEF;
    const bool result = aDevice.TVA_ReadMACAddr(kHandheld, mac);
    return Flag(result) + " " + Hex(mac);
  };
}

TCall GetInfo() {
  return [](TDevice& aDevice) {
    // All three fields start at 7, so "false 7 7 7" means that a rejected answer changed none of
    // them.
    station::TFlashInfo info{7, 7, 7};
    const bool result = aDevice.TVABL_GetInfo(kHandheld, info);
    return Flag(result) + " " + Hex(info.TotalSize) + " " + Hex(info.ResourceOffset) + " " + Hex(info.Valid);
  };
}

TCall TestState() {
  return [](TDevice& aDevice) {
    station::TTestState state;
    // Only this field gets a marker. The other two printed fields are expected to read 0 after a
    // failure, which relies on the values a new TTestState starts with.
    state.RSSI = 0x77;
    const bool result = aDevice.TVA_TestState(kHandheld, state);
    return Flag(result) + " " + Hex(state.ADC_PositionValue) + " " + Hex(state.NumberButtonState) + " " +
           Hex(state.RSSI);
  };
}

TCall TestVersion() {
  return [](TDevice& aDevice) {
    station::TTestVersion version;
    version.CPUType = 0x77;
    const bool result = aDevice.TVA_TestVersion(kHandheld, version);
    return Flag(result) + " " + Hex(version.ResourceVersion) + " " + Hex(version.CPUType) + " " +
           Hex(version.SoftwareVersion);
  };
}

TCall SectorEmpty(std::uint32_t aAdress) {
  return [aAdress](TDevice& aDevice) {
    // Starts as true although failures are expected to print false. The call itself must therefore
    // clear the flag when it fails, so that a sector is not taken for empty by mistake.
    bool empty = true;
    const bool result = aDevice.TVABL_SectorEmpty(kHandheld, aAdress, empty);
    return Flag(result) + " " + Flag(empty);
  };
}

TCall ResetCPU(bool aResetEEProm) {
  return [aResetEEProm](TDevice& aDevice) { return Flag(aDevice.TVABL_ResetCPU(kHandheld, aResetEEProm)); };
}

// The echo commands with their payloads; each is tried with the exact echo and with answers that
// differ in one way.
struct TEchoCommand {
  const char* name;
  std::function<bool(TDevice&)> call;
  std::uint8_t command;
  Bytes payload;
};

const std::vector<TEchoCommand>& EchoCommands() {
  // Built on first use and kept afterwards, so the list can be asked for at any time during
  // start-up.
  static const std::vector<TEchoCommand> commands{
      {"TestModeOn",
       [](TDevice& d) { return d.TVA_TestMode(kHandheld, true, 3); },
       handheld::kTestMode,
       {1, 3}},
      {"TestModeOff",
       [](TDevice& d) { return d.TVA_TestMode(kHandheld, false, 0x80); },
       handheld::kTestMode,
       {0, 0x80}},
      {"TestSymbol",
       [](TDevice& d) { return d.TVA_TestSymbol(kHandheld, 7, true); },
       handheld::kTestSymbol,
       {7, 1}},
      {"TestSymbols",
       [](TDevice& d) { return d.TVA_TestSymbols(kHandheld, 2, 0x55); },
       handheld::kTestSymbols,
       {2, 0x55}},
      {"TestBrightnessContrast",
       [](TDevice& d) { return d.TVA_TestBrightnessContrast(kHandheld, 10, 20); },
       handheld::kTestBrightnessContrast,
       {10, 20}},
      {"WriteMACAddr",
       [](TDevice& d) { return d.TVA_WriteMACAddr(kHandheld, 0x4A01); },
       handheld::kWriteMACAddr,
       {0x01, 0x4A}},
      {"LockUI", [](TDevice& d) { return d.TVABL_LockUI(kHandheld, 30); }, handheld::kLockUI, {30}},
      {"EraseSector",
       [](TDevice& d) { return d.TVABL_EraseSector(kHandheld, 0x12345000); },
       handheld::kEraseSector,
       {0x00, 0x50, 0x34, 0x12}},
  };
  return commands;
}

// Crosses the eight commands with five answers, giving 40 cases. A new entry in EchoCommands gets
// all five without further work, provided its payload is not empty, since back() and end() - 1
// need at least one byte.
std::vector<TCommandCase> EchoCases() {
  std::vector<TCommandCase> cases;
  for (const TEchoCommand& command : EchoCommands()) {
    Bytes changed = command.payload;
    // Flips one bit, so the length stays right and only the content is wrong: {1, 3} becomes {1,
    // 2}.
    changed.back() ^= 0x01;
    Bytes longer = command.payload;
    longer.push_back(0);
    // For LockUI, whose payload is a single byte, this is an empty answer.
    const Bytes shorter(command.payload.begin(), command.payload.end() - 1);
    const std::vector<std::pair<std::string, TBehaviour>> answers{
        {"Echoed", {command.payload}}, {"LastByteDiffers", {changed}},        {"OneByteShort", {shorter}},
        {"OneByteLong", {longer}},     {"Refused", Refused(command.payload)},
    };
    for (const auto& [suffix, behaviour] : answers) {
      // The expected result hangs on the suffix text: only "Echoed" yields true, so renaming that
      // entry would turn its expectation round. The joined name must be unique and made of
      // letters, digits and underscores, as GoogleTest requires of parameter names.
      cases.push_back({std::string(command.name) + suffix, Echo(command.call), command.command,
                       command.payload, behaviour, Flag(suffix == "Echoed")});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Echo, DeviceHandheldCommand, ::testing::ValuesIn(EchoCases()),
                         [](const auto& aInfo) { return aInfo.param.name; });

// 22 bytes. The expected CPUType 2A stands at offset 16, and the last two bytes, 02 01, read low
// byte first as the software version 102.
const Bytes kVersionRecord{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0x80, 1, 0, 0x2A, 0, 0, 0, 0x02, 0x01};
// Ten bytes: 34 12 reads as 1234, the 05 at offset 4 is the button state, and the last byte D0 is
// the RSSI.
const Bytes kStateRecord{0x34, 0x12, 0x00, 0x08, 0x05, 0x00, 0x01, 0x40, 0xC8, 0xD0};
// Nine bytes: 00 00 02 00 gives 20000, 00 80 01 00 gives 18000, and the final byte is the Valid
// value 1.
const Bytes kInfoRecord{0x00, 0x00, 0x02, 0x00, 0x00, 0x80, 0x01, 0x00, 0x01};

// Needs at least one byte in the argument. With WithExtra it puts an answer one byte below and one
// above the accepted size.
Bytes WithoutLast(Bytes aBytes) {
  aBytes.pop_back();
  return aBytes;
}
Bytes WithExtra(Bytes aBytes) {
  aBytes.push_back(0);
  return aBytes;
}

// Record answers must have the exact size; one byte more or less fails and leaves the markers in
// place. For SectorEmpty the address must come back as sent and a state byte must follow. State 1
// means empty, while 0 and 2 are successful calls that report a sector that is not empty. ResetCPU
// accepts only an answer without data.
INSTANTIATE_TEST_SUITE_P(
    Records, DeviceHandheldCommand,
    ::testing::Values(
        TCommandCase{"ReadMACAddr", ReadMAC(), handheld::kReadMACAddr, {}, {Bytes{0x01, 0x4A}}, "true 4A01"},
        TCommandCase{
            "ReadMACAddrOfOneByte", ReadMAC(), handheld::kReadMACAddr, {}, {Bytes{0x01}}, "false BEEF"},
        TCommandCase{
            "ReadMACAddrOfThreeBytes", ReadMAC(), handheld::kReadMACAddr, {}, {Bytes{1, 2, 3}}, "false BEEF"},
        TCommandCase{
            "ReadMACAddrRefused", ReadMAC(), handheld::kReadMACAddr, {}, Refused(Bytes{1, 2}), "false BEEF"},
        TCommandCase{"GetInfo", GetInfo(), handheld::kGetInfo, {}, {kInfoRecord}, "true 20000 18000 1"},
        TCommandCase{
            "GetInfoShort", GetInfo(), handheld::kGetInfo, {}, {WithoutLast(kInfoRecord)}, "false 7 7 7"},
        TCommandCase{
            "GetInfoLong", GetInfo(), handheld::kGetInfo, {}, {WithExtra(kInfoRecord)}, "false 7 7 7"},
        TCommandCase{"TestState", TestState(), handheld::kTestState, {}, {kStateRecord}, "true 1234 5 D0"},
        TCommandCase{"TestStateShort",
                     TestState(),
                     handheld::kTestState,
                     {},
                     {WithoutLast(kStateRecord)},
                     "false 0 0 77"},
        TCommandCase{"TestStateLong",
                     TestState(),
                     handheld::kTestState,
                     {},
                     {WithExtra(kStateRecord)},
                     "false 0 0 77"},
        TCommandCase{
            "TestVersion", TestVersion(), handheld::kTestVersion, {}, {kVersionRecord}, "true 1 2A 102"},
        TCommandCase{"TestVersionShort",
                     TestVersion(),
                     handheld::kTestVersion,
                     {},
                     {WithoutLast(kVersionRecord)},
                     "false 0 77 0"},
        TCommandCase{"TestVersionLong",
                     TestVersion(),
                     handheld::kTestVersion,
                     {},
                     {WithExtra(kVersionRecord)},
                     "false 0 77 0"},
        TCommandCase{"SectorEmptyStateOne",
                     SectorEmpty(0x3000),
                     handheld::kSectorEmpty,
                     Le32(0x3000),
                     {Concat(Le32(0x3000), {1})},
                     "true true"},
        TCommandCase{"SectorEmptyStateTwo",
                     SectorEmpty(0x3000),
                     handheld::kSectorEmpty,
                     Le32(0x3000),
                     {Concat(Le32(0x3000), {2})},
                     "true false"},
        TCommandCase{"SectorEmptyStateZero",
                     SectorEmpty(0x3000),
                     handheld::kSectorEmpty,
                     Le32(0x3000),
                     {Concat(Le32(0x3000), {0})},
                     "true false"},
        TCommandCase{"SectorEmptyOtherAddress",
                     SectorEmpty(0x3000),
                     handheld::kSectorEmpty,
                     Le32(0x3000),
                     {Concat(Le32(0x4000), {1})},
                     "false false"},
        TCommandCase{"SectorEmptyWithoutState",
                     SectorEmpty(0x3000),
                     handheld::kSectorEmpty,
                     Le32(0x3000),
                     {Le32(0x3000)},
                     "false false"},
        TCommandCase{"SectorEmptyRefused", SectorEmpty(0x3000), handheld::kSectorEmpty, Le32(0x3000),
                     Refused(Concat(Le32(0x3000), {1})), "false false"},
        TCommandCase{
            "ResetCPUKeepingTheEEProm", ResetCPU(false), handheld::kResetCPU, {0x00}, {Bytes{}}, "true"},
        TCommandCase{"ResetCPUResettingTheEEProm",
                     ResetCPU(true),
                     handheld::kResetCPU,
                     {handheld::kResetEEProm},
                     {Bytes{}},
                     "true"},
        TCommandCase{"ResetCPUAnswerWithData",
                     ResetCPU(true),
                     handheld::kResetCPU,
                     {handheld::kResetEEProm},
                     {Bytes{0}},
                     "false"},
        TCommandCase{"ResetCPURefused", ResetCPU(false), handheld::kResetCPU, {0x00}, Refused(), "false"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Waits ----

struct TWaitCase {
  const char* name;
  friend void PrintTo(const TWaitCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::function<bool(TDevice&)> call;
  // The time the call is expected to wait for an answer before it returns false.
  long long milliseconds;
};

class DeviceHandheldWait : public DeviceHandheld, public ::testing::WithParamInterface<TWaitCase> {};

TEST_P(DeviceHandheldWait, GivesUpAfterItsWaitWhenNoAnswerComes) {
  handheldModel.Behave(NoAnswer());
  // Starts as true, so the check below passes only if the call really returned false.
  bool result = true;
  const long long elapsed = MillisecondsOf([&] { result = GetParam().call(*device); });
  EXPECT_FALSE(result);
  // Allows 20 ms of early return and, below, 1500 ms of delay on a busy machine. For the 7500 ms
  // case the accepted range is 7480 up to but not including 9000.
  EXPECT_GE(elapsed, GetParam().milliseconds - 20);
  EXPECT_LT(elapsed, GetParam().milliseconds + 1500);
}

// The waits are really spent, so this table alone adds about 13.5 seconds to a run.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceHandheldWait,
    ::testing::Values(TWaitCase{"TestMode", [](TDevice& d) { return d.TVA_TestMode(kHandheld, true, 1); },
                                1000},
                      TWaitCase{"ReadMACAddr",
                                [](TDevice& d) {
                                  std::uint16_t mac = 0;
                                  return d.TVA_ReadMACAddr(kHandheld, mac);
                                },
                                5000},
                      TWaitCase{"GetInfo",
                                [](TDevice& d) {
                                  station::TFlashInfo flashInfo;
                                  return d.TVABL_GetInfo(kHandheld, flashInfo);
                                },
                                7500}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Sector check ----

TEST_F(DeviceHandheld, VerifySectorOfBlankBytesSendsTheStartValuesOfBothChecks) {
  handheldModel.Behave({Concat(Le32(0x5000), {3})});
  const std::vector<std::uint8_t> sector(4096, 0xFF);
  std::uint8_t errorPage = 0;
  EXPECT_TRUE(
      device->TVABL_VerifySector(kHandheld, 0x5000, std::span<const std::uint8_t, 4096>(sector), errorPage));
  // The call returns true although the answer names page 3. The bool tells that the answer was
  // valid; the caller has to look at the error page for the outcome of the check.
  EXPECT_EQ(errorPage, 3);
  ExpectRequest(handheld::kVerifySector, Concat(Concat(Le32(0x5000), Bytes(16, 0x55)), Bytes(16, 0xAA)));
}

TEST_F(DeviceHandheld, VerifySectorChecksEachPageOnItsOwn) {
  handheldModel.Behave({Concat(Le32(0x5000), {0xFF})});
  // Page i holds i + 1 in its first byte and zeros after it; page 15 also 0x80 in its last byte.
  std::vector<std::uint8_t> sector(4096, 0x00);
  for (std::size_t page = 0; page < 16; ++page)
    sector[page * 256] = static_cast<std::uint8_t>(page + 1);
  // The very last byte of the sector takes part, so a check that stopped short of the page end
  // would give a different value for page 15.
  sector[4095] = 0x80;
  std::uint8_t errorPage = 0;
  ASSERT_TRUE(
      device->TVABL_VerifySector(kHandheld, 0x5000, std::span<const std::uint8_t, 4096>(sector), errorPage));
  EXPECT_EQ(errorPage, 0xFF);
  const Bytes payload = handheldModel.Payloads().at(0);
  // Four address bytes, 16 XOR bytes from index 4 and 16 sum bytes from index 20, one of each per
  // 256-byte page.
  ASSERT_EQ(payload.size(), 36u);
  EXPECT_EQ(payload[4], 0x54);                   // XOR of page 0: 0x55 ^ 0x01
  EXPECT_EQ(payload[4 + 15], 0x55 ^ 16 ^ 0x80);  // XOR of page 15
  EXPECT_EQ(payload[20], 0xAB);                  // sum of page 0: 0xAA + 0x01
  // The sum keeps its low byte only: 0xAA + 0x10 + 0x80 is 0x13A, which leaves 0x3A.
  EXPECT_EQ(payload[20 + 15], (0xAA + 16 + 0x80) & 0xFF);
}

TEST_F(DeviceHandheld, VerifySectorAnswerThatDoesNotFitLeavesTheErrorPageAtFF) {
  const std::vector<std::uint8_t> sector(4096, 0xFF);
  // The answers are, in order, one for another address, one without the page byte and one with a
  // byte too many.
  for (const Bytes& answer : {Concat(Le32(0x6000), {3}), Le32(0x5000), Concat(Le32(0x5000), {3, 4})}) {
    handheldModel.Behave({answer});
    // Starts at 0, so reading 0xFF afterwards shows that the call set it. A valid answer can also
    // carry 0xFF, as in the test above, so the value alone does not reveal a failure.
    std::uint8_t errorPage = 0;
    EXPECT_FALSE(device->TVABL_VerifySector(kHandheld, 0x5000, std::span<const std::uint8_t, 4096>(sector),
                                            errorPage));
    EXPECT_EQ(errorPage, 0xFF);
  }
}

// ---- Block write ----

struct TPutCase {
  const char* name;
  friend void PrintTo(const TPutCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::uint32_t adress;
  std::size_t size;
  int sent;  // data bytes in the request and the result; -1: nothing sent
};

class DeviceHandheldPut : public DeviceHandheld, public ::testing::WithParamInterface<TPutCase> {};

TEST_P(DeviceHandheldPut, CutsTheBlockAtTheLimitAndThePageEnd) {
  // Without verification the write needs no answer: the call still returns the number of bytes
  // sent when the handheld stays silent.
  handheldModel.Behave(NoAnswer());
  const Bytes data = Counting(GetParam().size, 0x10);
  EXPECT_EQ(device->TVABL_PutData(kHandheld, GetParam().adress, data, false), GetParam().sent);
  if (GetParam().sent < 0) {
    EXPECT_TRUE(station->Commands().empty());
    return;
  }
  const auto count = static_cast<std::size_t>(GetParam().sent);
  Bytes payload = Le32(GetParam().adress);
  // The count byte holds the length after cutting, not the length the caller passed. The byte
  // after it is 0 for a plain write and 2 for a verified one.
  payload.push_back(static_cast<std::uint8_t>(count));
  payload.push_back(0);
  ExpectRequest(handheld::kPutData,
                Concat(payload, Bytes(data.begin(), data.begin() + static_cast<long>(count))));
}

// A block is cut to 53 bytes and must not cross a 256-byte page. At 0x1F0 the page has 0x200 -
// 0x1F0 = 16 bytes left, so 16 go out; 0x1CB + 53 is exactly 0x200, so nothing is cut. An empty
// block returns -1 without any request.
INSTANTIATE_TEST_SUITE_P(Table, DeviceHandheldPut,
                         ::testing::Values(TPutCase{"At1F0With53SendsSixteen", 0x1F0, 53, 16},
                                           TPutCase{"PageAlignedSends53", 0x200, 53, 53},
                                           TPutCase{"SixtyBytesSend53", 0x1000, 60, 53},
                                           TPutCase{"LastByteOfAPageSendsOne", 0x2FF, 10, 1},
                                           TPutCase{"EndingExactlyAtThePageEnd", 0x1CB, 53, 53},
                                           TPutCase{"NothingToSend", 0x200, 0, -1}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Doing without the answer does not mean ignoring the station: a refused request still makes the
// write return -1.
TEST_F(DeviceHandheld, PutDataWithoutVerifyFailsWhenTheTunnelDoes) {
  handheldModel.Behave(Refused());
  const Bytes data = Counting(8, 1);
  EXPECT_EQ(device->TVABL_PutData(kHandheld, 0x100, data, false), -1);
}

// The answer to a verified write of Counting(16, 0x10) at 0x1F0, changed by aChange.
struct TVerifyAnswerCase {
  const char* name;
  friend void PrintTo(const TVerifyAnswerCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::function<void(Bytes&)> change;
  int result;
};

class DeviceHandheldPutVerify : public DeviceHandheld,
                                public ::testing::WithParamInterface<TVerifyAnswerCase> {};

TEST_P(DeviceHandheldPutVerify, NeedsTheRequestEchoedByteForByte) {
  // The call gets 53 bytes, but only 16 fit before the page end at 0x200, so the echo is compared
  // with the cut request and the result is 16.
  const Bytes data = Counting(53, 0x10);
  Bytes request = Concat(Le32(0x1F0), {16, 2});
  request = Concat(request, Bytes(data.begin(), data.begin() + 16));
  Bytes answer = request;
  // Changes a copy, because the untouched request is still needed to check what was sent.
  GetParam().change(answer);
  handheldModel.Behave({answer});
  EXPECT_EQ(device->TVABL_PutData(kHandheld, 0x1F0, data, true), GetParam().result);
  ExpectRequest(handheld::kPutData, request);
}

// In the answer, bytes 0 to 3 are the address, 4 the count, 5 the mode, and data starts at 6, so
// a[6 + 9] is the tenth data byte. The last two cases cut the answer to the bare prefix and to one
// byte less, where no data is left to compare.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceHandheldPutVerify,
    ::testing::Values(TVerifyAnswerCase{"Echoed", [](Bytes&) {}, 16},
                      TVerifyAnswerCase{"DataByteDiffers", [](Bytes& a) { a[6 + 9] ^= 0x40; }, -1},
                      TVerifyAnswerCase{"CountDiffers", [](Bytes& a) { a[4] = 15; }, -1},
                      TVerifyAnswerCase{"ModeDiffers", [](Bytes& a) { a[5] = 0; }, -1},
                      TVerifyAnswerCase{"AddressDiffers", [](Bytes& a) { a[1] ^= 0x10; }, -1},
                      TVerifyAnswerCase{"OneDataByteMissing", [](Bytes& a) { a.pop_back(); }, -1},
                      TVerifyAnswerCase{"OneByteTooMany", [](Bytes& a) { a.push_back(0); }, -1},
                      TVerifyAnswerCase{"OnlyThePrefix", [](Bytes& a) { a.resize(6); }, -1},
                      TVerifyAnswerCase{"ShorterThanThePrefix", [](Bytes& a) { a.resize(5); }, -1}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Block read ----

struct TGetCase {
  const char* name;
  friend void PrintTo(const TGetCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::size_t bufferSize;
  std::uint8_t asked;  // count byte of the request
  Bytes answer;        // address, count byte, data
  int result;
};

class DeviceHandheldGet : public DeviceHandheld, public ::testing::WithParamInterface<TGetCase> {};

TEST_P(DeviceHandheldGet, AsksForAtMost54AndCopiesTheCountGiven) {
  handheldModel.Behave({GetParam().answer});
  // The filler 0xEE does not occur in the data of the answers, so a byte written beyond the copied
  // part would be seen.
  Bytes buffer(GetParam().bufferSize, 0xEE);
  EXPECT_EQ(device->TVABL_GetData(kHandheld, 0x8000, buffer), GetParam().result);
  ExpectRequest(handheld::kGetData, Concat(Le32(0x8000), {GetParam().asked}));
  // A result of -1 counts as nothing copied, so a failed read must leave the whole buffer as it
  // was.
  const std::size_t copied = GetParam().result > 0 ? static_cast<std::size_t>(GetParam().result) : 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const std::uint8_t expected = i < copied ? GetParam().answer[5 + i] : 0xEE;
    ASSERT_EQ(buffer[i], expected) << "at " << i;
  }
}

// Count byte and data size are separate arguments so that a case can make them disagree.
Bytes GetAnswer(std::uint32_t aAdress, std::uint8_t aCount, std::size_t aDataSize) {
  return Concat(Concat(Le32(aAdress), {aCount}), Counting(aDataSize, 0x30));
}

// The data part must be as long as the count asked for, whatever the count byte says: 4 with ten
// data bytes copies four, but 9 with nine data bytes fails. A count above the one asked fails too.
// Unlike the write, an empty buffer still sends a request, with count 0, and returns 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceHandheldGet,
    ::testing::Values(TGetCase{"HundredAsks54", 100, 54, GetAnswer(0x8000, 54, 54), 54},
                      TGetCase{"TenAsksTen", 10, 10, GetAnswer(0x8000, 10, 10), 10},
                      TGetCase{"FewerGivenThanAsked", 10, 10, GetAnswer(0x8000, 4, 10), 4},
                      TGetCase{"AddressIsNotCompared", 10, 10, GetAnswer(0x9999, 10, 10), 10},
                      TGetCase{"CountAboveAsked", 10, 10, GetAnswer(0x8000, 11, 10), -1},
                      TGetCase{"AnswerOneByteShort", 10, 10, GetAnswer(0x8000, 9, 9), -1},
                      TGetCase{"AnswerOneByteLong", 10, 10, GetAnswer(0x8000, 10, 11), -1},
                      TGetCase{"NothingAsked", 0, 0, GetAnswer(0x8000, 0, 0), 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- EEPROM window ----

struct TEEPromReadCase {
  const char* name;
  friend void PrintTo(const TEEPromReadCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::size_t bufferSize;
  Bytes answer;
  int result;
};

class DeviceHandheldEEPromRead : public DeviceHandheld,
                                 public ::testing::WithParamInterface<TEEPromReadCase> {};

TEST_P(DeviceHandheldEEPromRead, CopiesAtMostTheWindow) {
  handheldModel.Behave({GetParam().answer});
  Bytes buffer(GetParam().bufferSize, 0xEE);
  EXPECT_EQ(device->TVA_TestReadEEProm(kHandheld, 0x0123, buffer), GetParam().result);
  // The request carries just the offset, low byte first, and no length. The size of the buffer
  // affects only how much of the answer is copied.
  ExpectRequest(handheld::kTestReadEEProm, {0x23, 0x01});
  const std::size_t copied = GetParam().result > 0 ? static_cast<std::size_t>(GetParam().result) : 0;
  for (std::size_t i = 0; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], i < copied ? GetParam().answer[2 + i] : 0xEE) << "at " << i;
}

// Two offset bytes and the full 48-byte window, the one answer size the read accepts even when the
// buffer takes only ten bytes.
const Bytes kWindow = Concat({0x23, 0x01}, Counting(48, 0x40));

INSTANTIATE_TEST_SUITE_P(Table, DeviceHandheldEEPromRead,
                         ::testing::Values(TEEPromReadCase{"TenOfTheWindow", 10, kWindow, 10},
                                           TEEPromReadCase{"HundredGetsTheWholeWindow", 100, kWindow, 48},
                                           TEEPromReadCase{"OtherOffset", 10,
                                                           Concat({0x24, 0x01}, Counting(48, 0)), -1},
                                           TEEPromReadCase{"WindowShort", 10, WithoutLast(kWindow), -1},
                                           TEEPromReadCase{"WindowLong", 10, WithExtra(kWindow), -1}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The 60 bytes given are cut to 48, and that cut length is the result. The caller has to send the
// remaining 12 itself.
TEST_F(DeviceHandheld, WriteEEPromSendsAtMostTheWindowAndNeedsItEchoed) {
  const Bytes data = Counting(60, 1);
  const Bytes request = Concat({0x10, 0x00}, Bytes(data.begin(), data.begin() + 48));
  handheldModel.Behave({request});
  EXPECT_EQ(device->TVA_TestWriteEEProm(kHandheld, 0x0010, data), 48);
  // Checked before the loop, since ExpectRequest insists on a single command and the calls below
  // add more.
  ExpectRequest(handheld::kTestWriteEEProm, request);

  // One byte short, one byte long, and the right length with another offset and other data; each
  // must give -1.
  for (const Bytes& answer : {WithoutLast(request), WithExtra(request), Concat({0x11, 0x00}, Bytes(48, 1))}) {
    handheldModel.Behave({answer});
    EXPECT_EQ(device->TVA_TestWriteEEProm(kHandheld, 0x0010, data), -1);
  }
  // A short block is not filled up to the window: the echo to match is the offset and three bytes,
  // and the result is 3.
  const Bytes few{9, 8, 7};
  handheldModel.Behave({Concat({0x10, 0x00}, few)});
  EXPECT_EQ(device->TVA_TestWriteEEProm(kHandheld, 0x0010, few), 3);
}

}  // namespace
