/*
 * Keeps owner and component linked both ways: construction joins the owner's list, destruction
 * deletes the children and then leaves that list.
 */
#include "conv/component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    while (!components_.empty()) {
        TComponent* child = components_.back();
        components_.pop_back();
        child->owner_ = nullptr;  // it must not unlink itself from us again
        delete child;
    }
    // Null when the owner is deleting us.
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}
