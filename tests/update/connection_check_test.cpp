/*
 * Plugs no, one or two simulated Corvanes into a virtual HID platform and compares what the
 * connection check reports with a table of expected results. The platform is filled first, then
 * the search is configured and handed to the check. A second test renders the message for a
 * refused Corvane and looks for the shared access advice in it.
 */
#include "update/connection_check.h"

#include <gtest/gtest.h>

#include "link/hid_usb.h"
#include "sim/simulated_corvane.h"
#include "station/device.h"

namespace {

struct TCheckCase {
  const char* name;
  int corvanes;
  bool openFails;
  update::TConnectionResult expected;
};

class ConnectionCheckTest : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(ConnectionCheckTest, TellsWhatIsAttached) {
  const TCheckCase& c = GetParam();
  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  std::vector<sim::TSimulatedCorvane> corvanes;
  for (int i = 0; i < c.corvanes; ++i) {
    corvanes.push_back(sim::TSimulatedCorvane::Plug(platform));
    // The fault is set before the search exists, so the check's own attempt to open the device
    // meets it. The last table row sets it on two devices and expects crCorvaneNotAccessible, not
    // crMoreThanOneCorvane.
    corvanes.back().Device->Faults().FailOpen = c.openFails;
  }
  usb::THidUsb search(nullptr, platform);
  update::ConfigureForCorvanes(search);
  update::TConnectionCheckOptions options;
  options.EnumerationPauseMs = 0;
  const update::TConnectionCheck check = update::CheckConnection(search, options);
  EXPECT_EQ(c.expected, check.Result);
  // Holds both ways: crReady must come with a device, and the other results must leave the pointer
  // null.
  EXPECT_EQ(c.expected == update::TConnectionResult::crReady, check.Device != nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Attached, ConnectionCheckTest,
    ::testing::Values(
        TCheckCase{"None", 0, false, update::TConnectionResult::crNoCorvane},
        TCheckCase{"One", 1, false, update::TConnectionResult::crReady},
        TCheckCase{"Two", 2, false, update::TConnectionResult::crMoreThanOneCorvane},
        TCheckCase{"OneNotOpenable", 1, true, update::TConnectionResult::crCorvaneNotAccessible},
        TCheckCase{"TwoNotOpenable", 2, true, update::TConnectionResult::crCorvaneNotAccessible}),
    [](const ::testing::TestParamInfo<TCheckCase>& aInfo) { return std::string(aInfo.param.name); });

TEST(ConnectionCheckText, NotAccessibleTellsTheFix) {
  // Both programs give the same advice, naming where the package puts the rule.
  for (const messages::TLanguage language : {messages::TLanguage::lGerman, messages::TLanguage::lEnglish}) {
    const std::string text = messages::Render(
        {update::ConnectionResultMessage(update::TConnectionResult::crCorvaneNotAccessible), {}}, language);
    // The advice is rendered on its own and searched for as a part, so the words around it may
    // change freely.
    const std::string help = messages::Render({messages::TMessageId::miAccessHelp, {}}, language);
    EXPECT_NE(std::string::npos, text.find(help)) << text;
    EXPECT_NE(std::string::npos, help.find("/usr/lib/udev/rules.d")) << help;
    EXPECT_NE(std::string::npos, help.find("\"udevadm control --reload\"")) << help;
  }
  EXPECT_NE(std::string::npos, messages::Render({messages::TMessageId::miCorvaneNotAccessible, {}})
                                   .find("darf aber nicht geöffnet werden"));
}

}  // namespace
