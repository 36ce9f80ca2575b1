// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
#include "platform/ClockSetter.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Brinlow"));
    QApplication::setApplicationName(QStringLiteral("Brinlow"));

    platform::setClockSetter(platform::makeTimedateClockSetter());
    ClockForm = new TClockForm;
    ClockForm->show();
    const int result = QApplication::exec();
    delete ClockForm;
    return result;
}
