#pragma once
// The system registry. Linux has none: the production backend finds nothing, so the
// browser look-up comes back empty and web addresses open through the shell. Tests
// install a registry that holds values and their types.

#include <QString>
#include <memory>
#include <optional>

namespace platform {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };
enum class RegistryType { String, ExpandString, Integer, Binary };

struct RegistryValue {
    RegistryType type = RegistryType::String;
    QByteArray data; // as stored; strings may carry a terminating zero
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens a key without creating it; false when it does not exist.
    virtual bool keyExists(RegistryRoot root, const QString& path) const = 0;
    // The named value of an existing key (empty name: the key's default value).
    // Throws PlatformError when the registry cannot be read.
    virtual std::optional<RegistryValue> value(RegistryRoot root, const QString& path, const QString& name) const = 0;
};

Registry& registry();
// nullptr restores the production backend.
void setRegistry(std::unique_ptr<Registry> replacement);

} // namespace platform
