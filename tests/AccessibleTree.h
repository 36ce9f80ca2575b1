#pragma once
// What a screen reader finds in a window: Qt's accessibility tree, the one its AT-SPI
// bridge hands to the desktop. Used by the window tests to check that every control a
// user can reach is named, has a role, and says what it is for.

#include <QAccessible>
#include <QStringList>
#include <QWidget>
#include <functional>

// Each visible accessible object below the window, as "role 'name'" with its description.
struct AccessibleNode {
    QAccessibleInterface* node;
    QString name, description;
    QAccessible::Role role;
    QObject* object;
};

inline QList<AccessibleNode> VisibleAccessibles(QWidget* window)
{
    QList<AccessibleNode> found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            if (!child || child->state().invisible)
                continue;
            found.append({child, child->text(QAccessible::Name), child->text(QAccessible::Description), child->role(),
                          child->object()});
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return found;
}

// The visible controls a screen reader would find without a name, or without a role,
// described for a failure message (empty when there are none).
inline QStringList NamelessControls(QWidget* window)
{
    QStringList nameless;
    for (const AccessibleNode& n : VisibleAccessibles(window)) {
        if (n.name.trimmed().isEmpty() || n.role == QAccessible::NoRole)
            nameless << QStringLiteral("%1 (role %2, object %3)")
                            .arg(n.object ? n.object->metaObject()->className() : "?")
                            .arg(int(n.role))
                            .arg(n.object ? n.object->objectName() : QString());
    }
    return nameless;
}

// The accessible name of a widget, as a screen reader reads it.
inline QString AccessibleName(QObject* object)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(object);
    return node ? node->text(QAccessible::Name) : QString();
}
