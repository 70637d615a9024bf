// The smallest component base that the converter needs: an owner that frees
// what it owns. It stands in for the class library's TComponent without
// pulling any GUI code into the conversion unit.
#pragma once

#include <memory>
#include <vector>

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    std::size_t ComponentCount() const { return components_.size(); }

private:
    TComponent* owner_;
    // Owned components, freed in reverse order of creation.
    std::vector<TComponent*> components_;
};
