#pragma once
// The backend in force for one platform service. Until a replacement is installed, and
// again once nullptr is installed, the default backend serves.

#include <memory>

namespace platform {

template <class Interface, class Default>
class ServiceSlot {
public:
    constexpr ServiceSlot() = default;

    Interface& get()
    {
        if (!instance_)
            instance_ = std::make_unique<Default>();
        return *instance_;
    }
    void set(std::unique_ptr<Interface> replacement)
    {
        instance_ = replacement ? std::move(replacement) : std::make_unique<Default>();
    }

private:
    std::unique_ptr<Interface> instance_;
};

} // namespace platform
