// The setters' answers by situation: while stored properties are read, in a designer, at run time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "containers/binary_container.h"
#include "containers/errors.h"
#include "containers/string_container.h"
#include "fake_container_ui.h"
#include "temp_dir.h"

namespace {

using namespace containers;
using containers_test::TFakeContainerUi;
using containers_test::TTempDir;
using Texts = std::vector<std::string>;

// Each value is entered alone: no case here is both loading and designing, a pair the Loaded tests
// below cover.
enum class TSituation { Loading, Designing, RunTime };

// RunTime leaves the switch by break so that the function still ends in a return. Its text holds a
// space, fit for messages but not for a test name.
const char* NameOf(TSituation aSituation) {
  switch (aSituation) {
    case TSituation::Loading:
      return "loading";
    case TSituation::Designing:
      return "designing";
    case TSituation::RunTime:
      break;
  }
  return "run time";
}

// A new container without an owner is already at run time, so RunTime needs no call. Tests call
// this after their setup: a Reload or SetSecure made earlier then runs under run-time rules, and
// just the setter being tested meets the situation.
void Enter(TContainer& aContainer, TSituation aSituation) {
  if (aSituation == TSituation::Loading) aContainer.BeginLoading();
  if (aSituation == TSituation::Designing) aContainer.SetDesigning(true);
}

class SetterBySituation : public testing::TestWithParam<TSituation> {
 protected:
  TSituation Situation() const { return GetParam(); }
  bool Designing() const { return Situation() == TSituation::Designing; }
  // Its constructor installs it, so it must exist before the containers of a test body act and
  // outlive them. The fixture is built anew for each test, so the recorded lists start empty.
  TFakeContainerUi ui;
  TTempDir dir;
};

// A refused name is answered in two ways: a designer gets one box pointing to the other property,
// while at run time the call is dropped silently.
TEST_P(SetterBySituation, FileNameIsTakenOnlyWhileLoading) {
  TStringContainer container(nullptr);
  Enter(container, Situation());
  container.SetFileName("chosen.hex");
  EXPECT_EQ(container.FileName(), Situation() == TSituation::Loading ? "chosen.hex" : "");
  EXPECT_EQ(ui.errorBoxes, Designing() ? Texts{kTextChooseDoOpenFile} : Texts{});
}

// One line and two bytes are held, and both setters ask for 5, so a setter that took effect would
// show. In a designer each of the two containers reports its own refusal. The parentheses in
// Texts(2, ...) choose the constructor that repeats one text twice.
TEST_P(SetterBySituation, CountAndSizeAreReadOnly) {
  TStringContainer strings(nullptr);
  strings.AddLine("one");
  TBinaryContainer binary(nullptr);
  ASSERT_TRUE(binary.Reload(dir.Write("b.bin", "12"), 1));
  Enter(strings, Situation());
  Enter(binary, Situation());
  strings.SetLineCount(5);
  binary.SetDataSize(5);
  EXPECT_EQ(strings.LineCount(), 1);
  EXPECT_EQ(binary.DataSize(), 2u);
  EXPECT_EQ(ui.errorBoxes, Designing() ? Texts(2, kTextReadOnlyProperty) : Texts{});
}

// The file is rewritten after Reload, so the held line tells whether a reread happened: "first" is
// the old content, "second" the new.
TEST_P(SetterBySituation, DoUpdateFileRereadsOnlyInADesigner) {
  const std::string path = dir.Write("fw.hex", "first\n");
  TStringContainer container(nullptr);
  ASSERT_TRUE(container.Reload(path, 1));
  dir.Write("fw.hex", "second\n");
  Enter(container, Situation());
  container.SetDoUpdateFile(TUpdateFile::UpdateFileNow);
  EXPECT_EQ(container.GetLine(0), Designing() ? "second" : "first");
  // No box may come from the successful reread. This also ties the box expected further down to
  // the second call, made once the file is gone.
  EXPECT_TRUE(ui.errorBoxes.empty());

  std::filesystem::remove(path);
  container.SetDoUpdateFile(TUpdateFile::UpdateFileNow);
  EXPECT_EQ(ui.errorBoxes, Designing() ? Texts{kTextFileNotFound} : Texts{});
}

// The dialog has an answer ready in every situation. An empty file name outside the designer
// therefore means the dialog was not asked, not that it was cancelled.
TEST_P(SetterBySituation, DoOpenFileAsksForAFileOnlyInADesigner) {
  const std::string path = dir.Write("texts.bin", "ABC");
  ui.dialogAnswer = path;
  TBinaryContainer container(nullptr);
  Enter(container, Situation());
  container.SetDoOpenFile(TOpenFile::OpenFileNow);
  if (Designing()) {
    // ASSERT stops the test here if no request was recorded, since the next lines index the list.
    ASSERT_EQ(ui.dialogRequests.size(), 1u);
    EXPECT_EQ(ui.dialogRequests[0].Title, kTextOpenFileTitle);
    EXPECT_TRUE(ui.dialogRequests[0].PathMustExist);
    EXPECT_TRUE(ui.dialogRequests[0].FileMustExist);
    EXPECT_EQ(container.FileName(), path);
    EXPECT_EQ(container.DataSize(), 3u);
  } else {
    EXPECT_TRUE(ui.dialogRequests.empty());
    EXPECT_EQ(container.FileName(), "");
    EXPECT_EQ(container.DataSize(), 0u);
  }
  EXPECT_TRUE(ui.errorBoxes.empty());
}

// The line is added while not secure, so it is held as "plain" before the switch. Converting makes
// 10 characters of its 5, so the held text must differ. While loading, the flag changes but the
// line does not: stored lines already have the form that belongs to the stored flag, and
// converting them would scramble them a second time.
TEST_P(SetterBySituation, SecureConvertsExceptWhileLoading) {
  TStringContainer container(nullptr);
  container.SetSecure(false);
  container.AddLine("plain");
  Enter(container, Situation());
  container.SetSecure(true);
  EXPECT_TRUE(container.Secure());
  if (Situation() == TSituation::Loading) {
    EXPECT_EQ(container.HeldLines()[0], "plain") << "stored lines are taken as they come";
  } else {
    EXPECT_NE(container.HeldLines()[0], "plain");
    EXPECT_EQ(container.GetLine(0), "plain");
  }
}

// The five tests above run once per situation, which makes 15 runs.
INSTANTIATE_TEST_SUITE_P(AllSituations, SetterBySituation,
                         testing::Values(TSituation::Loading, TSituation::Designing, TSituation::RunTime),
                         [](const testing::TestParamInfo<TSituation>& aInfo) {
                           std::string name = NameOf(aInfo.param);
                           // GoogleTest accepts just letters, digits and underscores in a
                           // parameter's name, so "run time" becomes "runtime".
                           std::erase(name, ' ');
                           return name;
                         });

// dialogAnswer is left unset, which the container receives as a cancelled dialog. The line added
// beforehand shows that nothing was cleared on the way.
TEST(DesignMode, CancelledFileDialogChangesNothing) {
  TFakeContainerUi ui;
  TStringContainer container(nullptr);
  container.AddLine("kept");
  container.SetDesigning(true);
  container.SetDoOpenFile(TOpenFile::OpenFileNow);
  EXPECT_EQ(ui.dialogRequests.size(), 1u);
  EXPECT_EQ(container.FileName(), "");
  EXPECT_EQ(container.GetLine(0), "kept");
}

// SetDesigning is called on the owner alone, yet the child refuses the name with the designer's
// box. The flag is set before the child is built, so the test does not cover a later change.
TEST(DesignMode, DesignFlagComesFromTheOwner) {
  TFakeContainerUi ui;
  TStringContainer form(nullptr);
  form.SetDesigning(true);
  TStringContainer child(&form);
  child.SetFileName("x");
  EXPECT_EQ(ui.errorBoxes, Texts{kTextChooseDoOpenFile});
}

// The calls follow the order of reading a stored form: BeginLoading, the properties, then Loaded.
// SetFileName has to come inside that span, as it is refused elsewhere. The held line shows which
// source won, the file or the stored text.
TEST(Loaded, RereadsTheFileOnlyInADesignerWithUpdateOnOpen) {
  const struct {
    bool designing;
    bool updateOnOpen;
    bool reread;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string path = dir.Write("fw.hex", "from file\n");
    TStringContainer container(nullptr);
    container.SetDesigning(c.designing);
    container.BeginLoading();
    container.SetFileName(path);
    container.SetUpdateOnOpen(c.updateOnOpen);
    container.AddLine("stored");
    container.Loaded();
    EXPECT_FALSE(container.IsLoading());
    EXPECT_EQ(container.GetLine(0), c.reread ? "from file" : "stored")
        << "designing " << c.designing << ", update on open " << c.updateOnOpen;
  }
}

// The reread inside Loaded throws, and the loading state must be cleared all the same. Otherwise
// the container would go on treating later setter calls as stored properties.
TEST(Loaded, EndsLoadingAlsoWhenRereadingFails) {
  TTempDir dir;
  TFakeContainerUi ui;
  TBinaryContainer container(nullptr);
  container.SetDesigning(true);
  container.BeginLoading();
  container.SetFileName(dir.MakeUnopenable("unopenable"));
  container.SetUpdateOnOpen(true);
  EXPECT_THROW(container.Loaded(), TFileOpenError);
  EXPECT_FALSE(container.IsLoading());
}

// This relies on each earlier fake having put back the previous UI when it was destroyed. With
// none installed, both setters must return without a box, a dialog or a crash.
TEST(RunTime, NoDialogsWithoutAnInstalledUi) {
  TStringContainer container(nullptr);
  container.SetDesigning(true);
  container.SetFileName("x");                       // refused, nobody to tell
  container.SetDoOpenFile(TOpenFile::OpenFileNow);  // no dialog to ask
  EXPECT_EQ(container.FileName(), "");
}

}  // namespace
