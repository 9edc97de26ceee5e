/*
 * Keeps a tree of components in which parent and child hold non-owning pointers to each other,
 * kept in step by construction and destruction.
 */
#include "component/component.h"

#include <algorithm>

namespace component {

TComponent::TComponent(TComponent* aOwner) : fOwner(aOwner) {
  if (fOwner) {
    fOwner->Insert(this);
    // Copied once here; later changes arrive through the owner's SetDesigning.
    fDesigning = fOwner->IsDesigning();
  }
}

TComponent::~TComponent() {
  // Children are not deleted; clearing their owner keeps their own destructors from calling Remove
  // on a destroyed object.
  for (TComponent* child : fComponents)
    child->fOwner = nullptr;
  if (fOwner) fOwner->Remove(this);
}

TComponent* TComponent::FindComponent(const std::string& aName) const {
  for (TComponent* child : fComponents) {
    if (child->Name() == aName) return child;
  }
  return nullptr;
}

void TComponent::SetDesigning(bool aDesigning) {
  fDesigning = aDesigning;
  for (TComponent* child : fComponents)
    child->SetDesigning(aDesigning);
}

void TComponent::Loaded() {
  fLoading = false;
}

void TComponent::Insert(TComponent* aComponent) {
  fComponents.push_back(aComponent);
}

void TComponent::Remove(TComponent* aComponent) {
  fComponents.erase(std::remove(fComponents.begin(), fComponents.end(), aComponent), fComponents.end());
}

}  // namespace component
