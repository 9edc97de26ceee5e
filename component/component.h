#pragma once

#include <string>
#include <vector>

namespace component {

// The small component model the link and the containers share: an owner, a name, and the state
// flags that tell stored-property loading and design-time editing apart from run time.
class TComponent {
 public:
  // Registers with aOwner (which may be null). The owner does not free its components; whoever
  // creates a component frees it, and a freed component leaves its owner's list.
  explicit TComponent(TComponent* aOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return fOwner; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& aName) { fName = aName; }

  const std::vector<TComponent*>& Components() const { return fComponents; }
  // The owned component with this name (exact match), or null.
  TComponent* FindComponent(const std::string& aName) const;

  // True while the stored properties are being read; cleared by Loaded.
  bool IsLoading() const { return fLoading; }
  // True while the component is being edited in a designer rather than running in the program.
  bool IsDesigning() const { return fDesigning; }

  // Marks the start of reading stored properties. The reader calls Loaded when it is done.
  void BeginLoading() { fLoading = true; }
  // Switches design mode for this component and every component it owns.
  void SetDesigning(bool aDesigning);

  // Called once all stored properties have been read. Overrides call the base last or first as
  // they need; the base clears the loading flag.
  virtual void Loaded();

 private:
  void Insert(TComponent* aComponent);
  void Remove(TComponent* aComponent);

  TComponent* fOwner;
  std::string fName;
  std::vector<TComponent*> fComponents;
  bool fLoading = false;
  bool fDesigning = false;
};

}  // namespace component
