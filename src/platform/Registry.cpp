/*
 * Reports every key and value as absent, without an error, until setRegistry installs another
 * backend.
 */
#include "platform/Registry.h"
#include "platform/ServiceSlot.h"

namespace platform {

namespace {

class NoRegistry final : public Registry {
public:
    bool keyExists(RegistryRoot, const QString&) const override { return false; }
    std::optional<RegistryValue> value(RegistryRoot, const QString&, const QString&) const override { return {}; }
};

ServiceSlot<Registry, NoRegistry> slot;

} // namespace

Registry& registry() { return slot.get(); }

// Destroys the backend in force, so references obtained from registry() end here.
void setRegistry(std::unique_ptr<Registry> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
