#include "platform/Registry.h"

namespace platform {

namespace {

class NoRegistry final : public Registry {
public:
    bool keyExists(RegistryRoot, const QString&) const override { return false; }
    std::optional<RegistryValue> value(RegistryRoot, const QString&, const QString&) const override { return {}; }
};

std::unique_ptr<Registry>& current()
{
    static std::unique_ptr<Registry> instance = std::make_unique<NoRegistry>();
    return instance;
}

} // namespace

Registry& registry() { return *current(); }

void setRegistry(std::unique_ptr<Registry> replacement)
{
    current() = replacement ? std::move(replacement) : std::make_unique<NoRegistry>();
}

} // namespace platform
