// The station's settings and status commands: the program-mode gate, the payloads, the reply
// headers, size rules and waits.
#include <gtest/gtest.h>

#include <functional>

#include "device_test_support.h"
#include "station/config_types.h"

namespace {

using devicetest::Bytes;
using devicetest::IdentificationData;
using devicetest::kIdentify;
using devicetest::MillisecondsOf;
using devicetest::Reply;
using station::TDevice;

// The link, the scripted station and the device come from the shared base fixture; the
// parameterised suites below derive from this class to add their case type.
class DeviceCvn : public devicetest::TStationFixture {};

// ---- The program-mode gate ----

struct TGateCase {
  const char* name;
  friend void PrintTo(const TGateCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::function<bool(TDevice&)> call;
};

// The list is built on the first call and then reused. Reading commands get a scratch variable
// inside their lambda, so every command shrinks to the same shape, a call that returns only its
// success.
const std::vector<TGateCase>& EveryCommand() {
  static const std::vector<TGateCase> commands{
      {"GetAutoInformFlags",
       [](TDevice& d) {
         std::uint32_t v = 0;
         return d.CVN_GetAutoInformFlags(v);
       }},
      {"SetAutoInformFlags", [](TDevice& d) { return d.CVN_SetAutoInformFlags(8); }},
      {"ReadSerialNumber",
       [](TDevice& d) {
         std::uint32_t v = 0;
         return d.CVN_ReadSerialNumber(v);
       }},
      {"WriteSerialNumber", [](TDevice& d) { return d.CVN_WriteSerialNumber(1); }},
      {"ReadSettings",
       [](TDevice& d) {
         station::TEEPromSettings r;
         return d.CVN_ReadSettings(r);
       }},
      {"WriteSettings", [](TDevice& d) { return d.CVN_WriteSettings({}); }},
      {"ReadSecurity",
       [](TDevice& d) {
         station::TEEPromSecurity r;
         return d.CVN_ReadSecurity(r);
       }},
      {"WriteSecurity", [](TDevice& d) { return d.CVN_WriteSecurity({}); }},
      {"ReadDCCSettings",
       [](TDevice& d) {
         station::TEEPromDCCSettings r;
         return d.CVN_ReadDCCSettings(r);
       }},
      {"WriteDCCSettings", [](TDevice& d) { return d.CVN_WriteDCCSettings({}); }},
      {"GetWirelessModuleVersion",
       [](TDevice& d) {
         station::TWirelessModuleVersion r;
         return d.CVN_GetWirelessModuleVersion(r);
       }},
      {"RMBusGetData", [](TDevice& d) { return d.CVN_RMBus_GetData(1); }},
      {"RMBusProgramModule", [](TDevice& d) { return d.CVN_RMBus_ProgramModule(1); }},
      {"GetSystemState",
       [](TDevice& d) {
         station::TSystemStateData r;
         return d.CVN_GetSystemState(r);
       }},
      {"SystemStateGetData", [](TDevice& d) { return d.CVN_SystemState_GetData(); }},
      {"GetNetworkChildren",
       [](TDevice& d) {
         station::TNetworkChildren r;
         return d.CVN_GetNetworkChildren(r);
       }},
      {"GetRailCom",
       [](TDevice& d) {
         station::TRailComData r;
         return d.CVN_GetRailCom(r);
       }},
      {"RailComGetData", [](TDevice& d) { return d.CVN_RailCom_GetData(); }},
  };
  return commands;
}

struct TModeCase {
  const char* name;
  // gtest finds this overload by argument-dependent lookup and prints the case name in its
  // messages, where it would otherwise dump the raw bytes of the struct.
  friend void PrintTo(const TModeCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::optional<std::uint8_t> reportedMode;  // none: the station is never identified
};

class DeviceCvnGate : public DeviceCvn, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(DeviceCvnGate, EveryCommandIsRefusedWithoutTrafficOutsideProgramMode) {
  // Without a mode Update is not called at all, so the device stays as it was constructed.
  if (GetParam().reportedMode) {
    station->Answer(kIdentify,
                    {Reply(kIdentify, IdentificationData(*GetParam().reportedMode, 1, 1, 140, u"", u""))});
    device->Update(true);
    // The identification request is itself logged. It has to go before the commands run, or the
    // check for an empty log further down would find it.
    station->ClearCommands();
  }
  // If the device had reached program mode after all, refusals would say nothing about the gate,
  // so the test stops here.
  ASSERT_NE(device->Mode(), station::TDeviceMode::dmProgram);
  // A command added to the table has to raise this number too, and one that drops out of the table
  // by accident is noticed.
  ASSERT_EQ(EveryCommand().size(), 18u);
  for (const TGateCase& command : EveryCommand())
    EXPECT_FALSE(command.call(*device)) << command.name;
  // The log is looked at once, after all 18 calls, so a single command that sent something before
  // refusing is enough to fail here.
  EXPECT_TRUE(CommandsBeforeMarker().empty());

  // The record is filled with values other than 0 first. Only then does equality with a fresh
  // record prove that the refused call cleared it, unlike the cardinal and settings reads, which
  // leave their variable alone when a reply has the wrong size.
  station::TNetworkChildren children;
  children.Count = 5;
  children.NetworkAddress.fill(0xAB);
  EXPECT_FALSE(device->CVN_GetNetworkChildren(children));
  EXPECT_EQ(children, station::TNetworkChildren{});
}

// The table covers no mode at all and the mode bytes 1, 3 and 0. Byte 2 is left out because it is
// the one that puts the device in program mode. The names become part of the test names, so they
// must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DeviceCvnGate,
                         ::testing::Values(TModeCase{"Unidentified", std::nullopt},
                                           TModeCase{"BootLoader", 1}, TModeCase{"UnknownModeByte", 3},
                                           TModeCase{"ModeZero", 0}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Commands that only send ----

struct TSendCase {
  const char* name;
  friend void PrintTo(const TSendCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::function<bool(TDevice&)> call;
  std::uint8_t header;
  Bytes payload;
};

class DeviceCvnSend : public DeviceCvn, public ::testing::WithParamInterface<TSendCase> {};

TEST_P(DeviceCvnSend, SendsTheHeaderAndPayloadAndWaitsForNothing) {
  // The command has to pass the program-mode gate first; without this step it would be refused and
  // nothing would be sent.
  IdentifyInProgramMode();
  // The station never answers: a command that waited would fail.
  EXPECT_TRUE(GetParam().call(*device));
  const auto commands = CommandsBeforeMarker();
  // Fatal on purpose: the lines below index the first command, which would be out of range if none
  // had been sent.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), GetParam().header);
  // The length counts two bytes besides the payload. SetAutoInformFlags with its four bytes gives
  // 6, RailCom_GetData with none gives 2.
  EXPECT_EQ(commands[0].Length(), GetParam().payload.size() + 2);
  EXPECT_EQ(commands[0].Data(), GetParam().payload);
}

// The reserved bytes all differ, so a lost or shifted byte shows up. Two independent calls return
// equal records, which lets a test pass one to a command and compare the result with another.
station::TEEPromSettings Settings() {
  station::TEEPromSettings settings;
  settings.DefaultSpeedSteps = station::TSpeedSteps::ss128;
  settings.EnableRailCom = true;
  settings.KeyStopMode = station::TKeyStopMode::ksmEmergencyStopToggle;
  settings.ProgrammingType = station::TProgrammingType::ptBoth;
  settings.WirelessLostMode = station::TWirelessLostMode::wlmNothing;
  settings.WirelessLostTime = 30;
  settings.ChannelCount = 16;
  settings.Reserved = {1, 2, 3, 4, 5, 6, 7, 8};
  return settings;
}

// The values are given by position, so a change in the order of the record's fields changes what
// each number means here without any message from this line.
station::TEEPromSecurity Security() {
  return {0x0155, 0x0120, 0x0BB8, true, 0x5A};
}

station::TEEPromDCCSettings DCCSettings() {
  return {20, 6, 7, true, 3, 4, 0x1234, 0x5678, 0x9ABC};
}

// The expected payload of the record cases is whatever Encode produces. Those cases therefore tie
// a command to the encoding; they do not spell out the layout byte by byte as the flag and serial
// number cases do.
template <typename TRecord>
Bytes Wire(const TRecord& aRecord) {
  const auto bytes = station::Encode(aRecord);
  return Bytes(bytes.begin(), bytes.end());
}

// Cardinals go out lowest byte first: 0x01020304 becomes 4, 3, 2, 1. SystemState_GetData and
// RailCom_GetData send 0x85 and 0x89, the same headers as GetSystemState and GetRailCom in the
// reading table, but return without waiting for the reply.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceCvnSend,
    ::testing::Values(
        TSendCase{"SetAutoInformFlagsEight",
                  [](TDevice& d) { return d.CVN_SetAutoInformFlags(8); },
                  0x50,
                  {8, 0, 0, 0}},
        TSendCase{"SetAutoInformFlagsLittleEndian",
                  [](TDevice& d) { return d.CVN_SetAutoInformFlags(0x01020304); },
                  0x50,
                  {4, 3, 2, 1}},
        TSendCase{"WriteSerialNumber",
                  [](TDevice& d) { return d.CVN_WriteSerialNumber(0x12345678); },
                  0x11,
                  {0x78, 0x56, 0x34, 0x12}},
        TSendCase{"WriteSettingsWithReservedBytes",
                  [](TDevice& d) { return d.CVN_WriteSettings(Settings()); }, 0x13, Wire(Settings())},
        TSendCase{"WriteSecurity", [](TDevice& d) { return d.CVN_WriteSecurity(Security()); }, 0x15,
                  Wire(Security())},
        TSendCase{"WriteDCCSettings", [](TDevice& d) { return d.CVN_WriteDCCSettings(DCCSettings()); }, 0x17,
                  Wire(DCCSettings())},
        TSendCase{"RMBusGetData", [](TDevice& d) { return d.CVN_RMBus_GetData(0x21); }, 0x81, {0x21}},
        TSendCase{
            "RMBusProgramModule", [](TDevice& d) { return d.CVN_RMBus_ProgramModule(0x42); }, 0x82, {0x42}},
        TSendCase{"SystemStateGetData", [](TDevice& d) { return d.CVN_SystemState_GetData(); }, 0x85, {}},
        TSendCase{"RailComGetData", [](TDevice& d) { return d.CVN_RailCom_GetData(); }, 0x89, {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The reserved bytes are compared with literal values here. The table case takes its expectation
// from Encode, so it would still agree if the encoding and the command both dropped them.
TEST_F(DeviceCvn, WriteSettingsCarriesTheReservedBytesAsTheRecordHoldsThem) {
  IdentifyInProgramMode();
  ASSERT_TRUE(device->CVN_WriteSettings(Settings()));
  const auto commands = CommandsBeforeMarker();
  ASSERT_EQ(commands.size(), 1u);
  const Bytes data = commands[0].Data();
  ASSERT_EQ(data.size(), 16u);
  // The record takes 16 bytes on the wire and the reserved ones are its second half, offsets 8 to
  // 15.
  EXPECT_EQ(Bytes(data.begin() + 8, data.end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- Reading commands ----

struct TReadCase {
  const char* name;
  friend void PrintTo(const TReadCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::uint8_t sent;
  // Kept apart from the sent header because two commands are answered under another one: 0x85 is
  // answered by 0x84 and 0x89 by 0x88.
  std::uint8_t replyHeader;
  std::size_t size;
  // Calls the command; on success, checks the value read against aWire (the reply data).
  std::function<bool(TDevice&, const Bytes& aWire)> callAndCheck;
};

class DeviceCvnRead : public DeviceCvn, public ::testing::WithParamInterface<TReadCase> {
 protected:
  // The bytes climb in steps of three, 0x31, 0x34, 0x37 and so on. At the sizes used here they
  // never wrap or repeat and none is 0, so swapped or missing bytes change the value read.
  Bytes ReplyData(std::size_t aSize) {
    Bytes data(aSize);
    for (std::size_t i = 0; i < aSize; ++i)
      data[i] = static_cast<std::uint8_t>(0x31 + 3 * i);
    return data;
  }
};

TEST_P(DeviceCvnRead, ReplyOfExactlyTheRecordSizeIsTaken) {
  const TReadCase& c = GetParam();
  IdentifyInProgramMode();
  const Bytes data = ReplyData(c.size);
  // A report with the request's own header comes first where the reply header differs.
  std::vector<Bytes> reports;
  if (c.replyHeader != c.sent) reports.push_back(Reply(c.sent, ReplyData(c.size)));
  reports.push_back(Reply(c.replyHeader, data));
  station->Answer(c.sent, reports);

  EXPECT_TRUE(c.callAndCheck(*device, data));
  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), c.sent);
  // A length of 2 means a request without payload.
  EXPECT_EQ(commands[0].Length(), 2);
}

TEST_P(DeviceCvnRead, ReplyOfAnotherSizeIsRefused) {
  const TReadCase& c = GetParam();
  IdentifyInProgramMode();
  // For a four-byte value these are replies of 3, 5 and 0 bytes. Too long is refused like too
  // short; the surplus is not cut off.
  for (const std::size_t size : {c.size - 1, c.size + 1, std::size_t{0}}) {
    station->Answer(c.sent, {Reply(c.replyHeader, ReplyData(size))});
    EXPECT_FALSE(c.callAndCheck(*device, ReplyData(size))) << size << " bytes";
  }
}

// The command is a template argument, so each instantiation is a plain function with the signature
// the table needs. The expected record is decoded from the same reply bytes that the station sent.
template <typename TRecord, bool (TDevice::*Command)(TRecord&)>
bool ReadAndCompare(TDevice& aDevice, const Bytes& aWire) {
  TRecord record;
  if (!(aDevice.*Command)(record)) return false;
  TRecord expected;
  EXPECT_TRUE(station::Decode(aWire, expected));
  EXPECT_EQ(record, expected);
  return true;
}

// Counterpart of ReadAndCompare for plain 32-bit values. The reply 0x31, 0x34, 0x37, 0x3A has to
// read as 0x3A373431.
template <bool (TDevice::*Command)(std::uint32_t&)>
bool ReadCardinal(TDevice& aDevice, const Bytes& aWire) {
  std::uint32_t value = 0;
  if (!(aDevice.*Command)(value)) return false;
  EXPECT_EQ(value, station::GetLE32(aWire, 0));
  return true;
}

// GetWirelessModuleVersion and GetNetworkChildren are not in this table because they do not follow
// the exact-size rule; they have tests of their own below.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceCvnRead,
    ::testing::Values(
        TReadCase{"GetAutoInformFlags", 0x51, 0x51, 4, ReadCardinal<&TDevice::CVN_GetAutoInformFlags>},
        TReadCase{"ReadSerialNumber", 0x10, 0x10, 4, ReadCardinal<&TDevice::CVN_ReadSerialNumber>},
        TReadCase{"ReadSettings", 0x12, 0x12, 16,
                  ReadAndCompare<station::TEEPromSettings, &TDevice::CVN_ReadSettings>},
        TReadCase{"ReadSecurity", 0x14, 0x14, 8,
                  ReadAndCompare<station::TEEPromSecurity, &TDevice::CVN_ReadSecurity>},
        TReadCase{"ReadDCCSettings", 0x16, 0x16, 12,
                  ReadAndCompare<station::TEEPromDCCSettings, &TDevice::CVN_ReadDCCSettings>},
        TReadCase{"GetSystemState", 0x85, 0x84, 14,
                  ReadAndCompare<station::TSystemStateData, &TDevice::CVN_GetSystemState>},
        TReadCase{"GetRailCom", 0x89, 0x88, 6,
                  ReadAndCompare<station::TRailComData, &TDevice::CVN_GetRailCom>}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceCvn, RefusedReadLeavesTheVariableAlone) {
  IdentifyInProgramMode();
  station->Answer(0x51, {Reply(0x51, {1, 2, 3})});
  // A recognisable start value: had the three bytes that came been stored, or the variable been
  // zeroed, it would be gone.
  std::uint32_t flags = 0xCAFEF00D;
  EXPECT_FALSE(device->CVN_GetAutoInformFlags(flags));
  EXPECT_EQ(flags, 0xCAFEF00Du);
  // Fifteen bytes, one short of the settings record.
  station->Answer(0x12, {Reply(0x12, Bytes(15, 1))});
  station::TEEPromSettings settings = Settings();
  EXPECT_FALSE(device->CVN_ReadSettings(settings));
  EXPECT_EQ(settings, Settings());
}

// The record is longer than a report can carry: the length byte counts, the 62 bytes that came are
// taken and the rest reads as 0.
TEST_F(DeviceCvn, WirelessModuleVersionTakesTheLengthByteAndZerosWhatDidNotArrive) {
  IdentifyInProgramMode();
  // The report is built by hand because it announces more than it holds. Byte 1 is the length, 68
  // for the 66 bytes of the record plus 2, byte 2 the header, and the data starts at byte 3, which
  // leaves 65 - 3 = 62 bytes.
  Bytes report(65, 0);
  report[1] = 68;
  report[2] = 0x20;
  report[3] = 0x34;
  report[4] = 0x12;
  std::fill(report.begin() + 5, report.end(), 0x41);
  station->Answer(0x20, {report});
  station::TWirelessModuleVersion version;
  // With this filling the zeros expected at the end of the name can only come from the command.
  version.Name.fill(0xEE);
  ASSERT_TRUE(device->CVN_GetWirelessModuleVersion(version));
  EXPECT_EQ(version.Version, 0x1234);
  // Two of the 62 bytes are the version, so 60 characters of the name arrive and the last four
  // have to read as 0.
  for (std::size_t i = 0; i < version.Name.size(); ++i)
    EXPECT_EQ(version.Name[i], i < 60 ? 0x41 : 0x00) << i;
  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), 0x20);
}

// The fullest reply a report can announce without claiming more is 62 bytes: four short of the
// record, so it is no answer.
TEST_F(DeviceCvn, WirelessModuleVersionOfSixtyTwoBytesIsRefused) {
  IdentifyInProgramMode();
  station->Answer(0x20, {Reply(0x20, Bytes(62, 0x41))});
  station::TWirelessModuleVersion version;
  EXPECT_FALSE(device->CVN_GetWirelessModuleVersion(version));
  // The record went in fresh, so this shows that nothing of the refused reply got through. It does
  // not tell whether the command cleared the record or left it alone.
  EXPECT_EQ(version, station::TWirelessModuleVersion{});
}

struct TChildrenCase {
  const char* name;
  friend void PrintTo(const TChildrenCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  Bytes reply;
  bool accepted;
};

class DeviceCvnChildren : public DeviceCvn, public ::testing::WithParamInterface<TChildrenCase> {};

TEST_P(DeviceCvnChildren, AnyReplyUpToTheRecordSizeCountsAndTheRestIsZero) {
  IdentifyInProgramMode();
  // The first report carries the request's own header and has to be passed over. Its 9 would
  // otherwise turn up as the count.
  station->Answer(0x87, {Reply(0x87, {9}), Reply(0x86, GetParam().reply)});
  station::TNetworkChildren children;
  children.Count = 0xEE;
  children.NetworkAddress.fill(0xEE);
  EXPECT_EQ(device->CVN_GetNetworkChildren(children), GetParam().accepted);

  Bytes expected = GetParam().reply;
  // One count byte and 32 address bytes. A short reply is padded, so the five bytes of TwoChildren
  // are followed by 28 zeros. A reply that is too long is cut, which means the refused cases also
  // expect the record to hold the first 33 bytes: the return value alone tells whether they count.
  expected.resize(33, 0);
  EXPECT_EQ(children.Count, expected[0]);
  EXPECT_EQ(Bytes(children.NetworkAddress.begin(), children.NetworkAddress.end()),
            Bytes(expected.begin() + 1, expected.end()));
}

// Each byte is its index plus one, so none is 0 and padding cannot be mistaken for data.
Bytes Children(std::size_t aSize) {
  Bytes bytes(aSize);
  for (std::size_t i = 0; i < aSize; ++i)
    bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceCvnChildren,
                         ::testing::Values(TChildrenCase{"Empty", {}, true},
                                           TChildrenCase{"CountZero", {0}, true},
                                           TChildrenCase{"TwoChildren", {2, 0x34, 0x12, 0x78, 0x56}, true},
                                           TChildrenCase{"Full", Children(33), true},
                                           TChildrenCase{"ThirtyFourBytes", Children(34), false},
                                           TChildrenCase{"SixtyTwoBytes", Children(62), false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The station answers every command 300 ms late.
TEST_F(DeviceCvn, NetworkChildrenWaitsOneHundredMillisecondsTheOthersFiveHundred) {
  IdentifyInProgramMode();
  station->Answer(0x87, {Reply(0x86, {1, 0x34, 0x12})});
  station->Answer(0x51, {Reply(0x51, {8, 0, 0, 0})});
  // Set only after the identification, which would otherwise be answered late as well.
  hid->SetHandlingDelay(std::chrono::milliseconds(300));

  station::TNetworkChildren children;
  const auto childrenElapsed =
      MillisecondsOf([&] { EXPECT_FALSE(device->CVN_GetNetworkChildren(children)); });
  // Less than the station's delay: the command gave up before its reply could have come.
  EXPECT_LT(childrenElapsed, 300);
  // Lets the station finish the first command. The rest of its delay could otherwise add to the
  // 300 ms of the next one and bring that close to the limit of 500 ms.
  hid->WaitUntilIdle();
  // The late reply to the refused command is still queued; it has another header and is skipped.
  std::uint32_t flags = 0;
  EXPECT_TRUE(device->CVN_GetAutoInformFlags(flags));
  EXPECT_EQ(flags, 8u);
}

}  // namespace
