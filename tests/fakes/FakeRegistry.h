/*
 * Keys and values sit in two containers that share one string form of root and path, so storing
 * and looking up always agree on it.
 */
#pragma once
// A registry that holds the keys and values a test gives it.

#include "platform/Registry.h"

#include <QMap>
#include <QSet>

class FakeRegistry : public platform::Registry {
public:
    void addKey(platform::RegistryRoot root, const QString& path) { keys_.insert(key(root, path)); }
    void setValue(platform::RegistryRoot root, const QString& path, const QString& name, platform::RegistryValue v)
    {
        // Without this, value() could find a value under a key that keyExists() denies. Parent
        // keys are not added.
        addKey(root, path);
        values_[key(root, path) + QLatin1Char('\n') + name] = std::move(v);
    }

    bool keyExists(platform::RegistryRoot root, const QString& path) const override
    {
        return keys_.contains(key(root, path));
    }
    std::optional<platform::RegistryValue> value(platform::RegistryRoot root, const QString& path,
                                                 const QString& name) const override
    {
        const auto it = values_.find(key(root, path) + QLatin1Char('\n') + name);
        if (it == values_.end())
            return {};
        return *it;
    }

private:
    // Folds the case of the path: root 1 with "Software\Foo" gives "1:software\foo".
    static QString key(platform::RegistryRoot root, const QString& path)
    {
        return QString::number(int(root)) + QLatin1Char(':') + path.toLower();
    }
    QSet<QString> keys_;
    QMap<QString, platform::RegistryValue> values_;
};
