#include "app/TfrmMain.h"

#include "i18n/StringTable.h"
#include "log/Log4me.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kvellis"));

    Log4me log({QCoreApplication::applicationDirPath(), {}});
    Log4meSession logSession(log); // the start line now, the stop line however main() ends
    StringTable strings;

    TfrmMain window(strings);
    window.show();
    return app.exec();
}
