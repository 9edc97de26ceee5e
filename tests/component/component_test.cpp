/*
 * Checks how components behave as a tree: an owner finds its components by name, drops those that
 * are freed, releases its children when it goes first, and passes design mode on. It also checks
 * that BeginLoading and Loaded bracket the loading state.
 */
#include "component/component.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using component::TComponent;

class TRecordingComponent : public TComponent {
 public:
  using TComponent::TComponent;
  void Loaded() override {
    // Read before the base Loaded runs, because that call clears the flag.
    wasLoadingWhenNotified = IsLoading();
    TComponent::Loaded();
  }
  bool wasLoadingWhenNotified = false;
};

TEST(Component, OwnerKeepsItsComponentsByNameAndForgetsFreedOnes) {
  TComponent form(nullptr);
  auto link = std::make_unique<TComponent>(&form);
  link->SetName("SearchUSB");
  TComponent firmware(&form);
  firmware.SetName("TavikFirmware");

  EXPECT_EQ(link->Owner(), &form);
  EXPECT_EQ(form.FindComponent("SearchUSB"), link.get());
  // Names are matched with their case.
  EXPECT_EQ(form.FindComponent("searchusb"), nullptr);
  link.reset();
  EXPECT_EQ(form.FindComponent("SearchUSB"), nullptr);
  // Freeing link took it off the owner's list, leaving just firmware.
  EXPECT_EQ(form.Components().size(), 1u);
}

TEST(Component, OwnerFreedFirstLeavesChildWithoutOwner) {
  auto form = std::make_unique<TComponent>(nullptr);
  TComponent child(form.get());
  form.reset();
  EXPECT_EQ(child.Owner(), nullptr);
}

TEST(Component, LoadedEndsLoadingAndSeesTheFlagStillSet) {
  TRecordingComponent c(nullptr);
  c.BeginLoading();
  EXPECT_TRUE(c.IsLoading());
  c.Loaded();
  EXPECT_TRUE(c.wasLoadingWhenNotified);
  EXPECT_FALSE(c.IsLoading());
}

TEST(Component, DesignModeReachesOwnedAndLaterComponents) {
  TComponent form(nullptr);
  TComponent before(&form);
  form.SetDesigning(true);
  // Created after the switch, so it must pick design mode up from its owner during construction.
  TComponent after(&form);
  EXPECT_TRUE(before.IsDesigning());
  EXPECT_TRUE(after.IsDesigning());
  form.SetDesigning(false);
  EXPECT_FALSE(before.IsDesigning());
}

}  // namespace
