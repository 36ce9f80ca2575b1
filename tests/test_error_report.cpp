// The standard error report as the program shows it: a box that does not stop the caller,
// one per distinct text while it is open.
#include "platform/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The report boxes on the screen now, by text.
QStringList OpenBoxes()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            texts << box->text();
    texts.sort();
    return texts;
}

class ErrorReport : public ::testing::Test {
protected:
    ErrorReport() { platform::setErrorReport(nullptr); } // the program's own boxes
    ~ErrorReport() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
    }
};

TEST_F(ErrorReport, AReportReturnsAtOnceWithItsBoxOpenAndARepeatedTextOpensNoSecondBox)
{
    // A box that waited for its OK would hold this thread until the guard closes it.
    bool heldUp = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        heldUp = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->close();
    });
    guard.start(3000);

    struct Step {
        const char* text;
        QStringList open; // the boxes open after it
    };
    const Step steps[] = {
        {"The sound device cannot be opened", {"The sound device cannot be opened"}},
        {"The sound device cannot be opened", {"The sound device cannot be opened"}},
        {"No host address", {"No host address", "The sound device cannot be opened"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        EXPECT_FALSE(platform::guarded([&] { throw std::runtime_error(s.text); }));
        EXPECT_EQ(OpenBoxes(), s.open);
    }
    EXPECT_FALSE(heldUp);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->text() == "No host address") {
            EXPECT_FALSE(box->isModal());
        }
    }

    // Once its box is closed, a text is shown again.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->text() == "No host address")
            box->close(); // deletes itself
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenBoxes(), QStringList{"The sound device cannot be opened"});
    platform::reportError(QStringLiteral("No host address"));
    EXPECT_EQ(OpenBoxes(), (QStringList{"No host address", "The sound device cannot be opened"}));
    EXPECT_FALSE(heldUp);
}

} // namespace
