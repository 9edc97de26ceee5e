/*
 * Writes two filled containers as the children of one form, reads the bytes into a second pair and
 * compares the two. The damaged forms are put together from the same byte pieces as a good one, so
 * each differs from it by a known change. A failed read must throw and also take both containers
 * out of the loading state, because the failure tests read into the same pair again and again.
 */
#include "containers/form_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "containers/binary_container.h"
#include "containers/errors.h"
#include "containers/string_container.h"
#include "stream_bytes.h"
#include "temp_dir.h"

namespace {

using namespace containers;
using containers_test::Bytes;
using containers_test::Cat;
using containers_test::Name;

// Notes, when Loaded runs, how much of the other container has arrived.
class TWatchingStringContainer : public TStringContainer {
 public:
  // Keeps a reference, so the other container must outlive this one.
  explicit TWatchingStringContainer(const TBinaryContainer& aOther)
      : TStringContainer(nullptr), fOther(aOther) {}
  // The size is noted before the base class runs. The firmware comes first in the stream, so a
  // Loaded called as soon as its own object ended would note 0 instead of 4.
  void Loaded() override {
    otherSizeAtLoaded = fOther.DataSize();
    TStringContainer::Loaded();
  }
  std::uint32_t otherSizeAtLoaded = 0;

 private:
  const TBinaryContainer& fOther;
};

class FormStream : public testing::Test {
 protected:
  // A constructor cannot use ASSERT_TRUE, which returns a value-less result from the function, so
  // a failed Reload is recorded with EXPECT_TRUE and the test goes on.
  FormStream() {
    firmware.AddLine(":00000001FF");
    firmware.SetSoftwareVersion(0x0102);
    EXPECT_TRUE(resource.Reload(dir.Write("texts.bin", "TVTX"), 0x0102));
  }

  // TFormChild holds non-const pointers because reading fills the containers through the same
  // type. The casts let this const method pass its members for writing.
  Bytes Form() const {
    const std::array<TFormChild, 2> children = {
        {{"TavikFirmware", const_cast<TStringContainer*>(&firmware)},
         {"TavikResource", const_cast<TBinaryContainer*>(&resource)}}};
    return WriteFormStream("TMainForm", "MainForm", children);
  }

  // The children are matched by class and name, so the names must equal those used in Form.
  void Read(std::span<const std::uint8_t> aForm) {
    const std::array<TFormChild, 2> children = {
        {{"TavikFirmware", &firmwareCopy}, {"TavikResource", &resourceCopy}}};
    ReadFormStream(aForm, "TMainForm", children);
  }

  containers_test::TTempDir dir;
  TStringContainer firmware{nullptr};
  TBinaryContainer resource{nullptr};
  // Declared before firmwareCopy, which binds a reference to it: members are built in declaration
  // order and destroyed in reverse.
  TBinaryContainer resourceCopy{nullptr};
  TWatchingStringContainer firmwareCopy{resourceCopy};
};

// The zero after the root's name ends its empty property list, and the first child follows at once
// with its class, its name and its first property. The last byte of the form is the zero that ends
// the root's list of children.
TEST_F(FormStream, FramesTheContainersAsChildrenOfTheRoot) {
  const Bytes form = Form();
  const Bytes head = Cat({{'T', 'P', 'F', '0'},
                          Name("TMainForm"),
                          Name("MainForm"),
                          {0},
                          Name("TStringContainer"),
                          Name("TavikFirmware"),
                          Name("ID")});
  // Without this check std::equal could read past the end of a form that is too short.
  ASSERT_GE(form.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), form.begin()));
  EXPECT_EQ(form.back(), 0);
}

// Fillers are random, so equal held lines show that the scrambled text was carried over as it is.
// Unscrambling and scrambling again would give the same plain text but other held lines.
TEST_F(FormStream, RoundTripFillsAndNamesTheContainersThenNotifiesThem) {
  Read(Form());
  EXPECT_EQ(firmwareCopy.Name(), "TavikFirmware");
  EXPECT_EQ(resourceCopy.Name(), "TavikResource");
  EXPECT_EQ(firmwareCopy.HeldLines(), firmware.HeldLines());
  EXPECT_EQ(firmwareCopy.GetLine(0), ":00000001FF");
  EXPECT_EQ(firmwareCopy.SoftwareVersion(), 0x0102);
  EXPECT_EQ(resourceCopy.DataSize(), 4u);
  EXPECT_EQ(resourceCopy.FileName(), resource.FileName());
  EXPECT_FALSE(firmwareCopy.IsLoading());
  EXPECT_FALSE(resourceCopy.IsLoading());
  EXPECT_EQ(firmwareCopy.otherSizeAtLoaded, 4u) << "Loaded runs once the whole form is read";
}

TEST_F(FormStream, DamagedFormsRaiseReadError) {
  const Bytes good = Form();
  // The closing zero ends the container's own list of children, which is empty.
  const Bytes firmwareObject =
      Cat({Name("TStringContainer"), Name("TavikFirmware"), WriteContainerStream(firmware), {0}});
  const Bytes resourceObject =
      Cat({Name("TBinaryContainer"), Name("TavikResource"), WriteContainerStream(resource), {0}});
  const Bytes root = Cat({{'T', 'P', 'F', '0'}, Name("TMainForm"), Name("MainForm"), {0}});
  // Proves that the pieces are cut correctly. If they did not add up to the good form, the cases
  // below could fail for some reason other than the one they name.
  ASSERT_EQ(Cat({root, firmwareObject, resourceObject, {0}}), good);

  Bytes wrongSignature = good;
  wrongSignature[3] = '1';
  Bytes trailing = good;
  trailing.push_back(0);
  // Most cases add, drop or swap a whole piece. In "container with a child" the firmware's closing
  // zero moves behind the resource, so the resource is read as the firmware's child, though the
  // form keeps its length.
  const struct {
    const char* name;
    Bytes form;
  } cases[] = {
      {"wrong signature", wrongSignature},
      {"bytes after the form", trailing},
      {"root of another class", Cat({{'T', 'P', 'F', '0'},
                                     Name("TOtherForm"),
                                     Name("MainForm"),
                                     {0},
                                     firmwareObject,
                                     resourceObject,
                                     {0}})},
      {"root with a property", Cat({{'T', 'P', 'F', '0'},
                                    Name("TMainForm"),
                                    Name("MainForm"),
                                    Name("Caption"),
                                    {6, 1, 'x'},
                                    {0},
                                    firmwareObject,
                                    resourceObject,
                                    {0}})},
      {"container missing", Cat({root, firmwareObject, {0}})},
      {"container twice", Cat({root, firmwareObject, firmwareObject, resourceObject, {0}})},
      {"unknown component",
       Cat({root,
            firmwareObject,
            resourceObject,
            Cat({Name("TBinaryContainer"), Name("Other"), WriteContainerStream(resource), {0}}),
            {0}})},
      {"container of the wrong class",
       Cat({root,
            Cat({Name("TBinaryContainer"), Name("TavikFirmware"), WriteContainerStream(resource), {0}}),
            resourceObject,
            {0}})},
      {"object flags", Cat({root, {0xF1}, firmwareObject, resourceObject, {0}})},
      {"container with a child",
       Cat({root,
            Cat({Name("TStringContainer"), Name("TavikFirmware"), WriteContainerStream(firmware)}),
            resourceObject,
            {0},
            {0}})},
  };
  // All cases share the two copies, so a container left loading by one case would carry over into
  // the next.
  for (const auto& c : cases) {
    EXPECT_THROW(Read(c.form), TStreamReadError) << c.name;
    EXPECT_FALSE(firmwareCopy.IsLoading()) << c.name;
    EXPECT_FALSE(resourceCopy.IsLoading()) << c.name;
  }
}

// Tries each proper prefix, from no bytes up to all but the last. Even the longest must fail, as
// it lacks the zero that ends the root's children.
TEST_F(FormStream, EveryTruncationRaisesReadError) {
  const Bytes form = Form();
  for (std::size_t length = 0; length < form.size(); ++length) {
    EXPECT_THROW(Read(std::span(form).first(length)), TStreamReadError) << length;
    EXPECT_FALSE(firmwareCopy.IsLoading());
    EXPECT_FALSE(resourceCopy.IsLoading());
  }
}

}  // namespace
