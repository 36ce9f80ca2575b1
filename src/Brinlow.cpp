// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
#include "sound_unit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Brinlow"));
    QApplication::setApplicationName(QStringLiteral("Brinlow"));

    ClockForm = new TClockForm;
    sounds = new Tsounds; // hidden until a sound is to be chosen
    ClockForm->show();
    const int result = QApplication::exec();
    delete sounds;
    delete ClockForm;
    return result;
}
