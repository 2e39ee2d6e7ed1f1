#include "app/TfrmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kvellis"));
    TfrmMain window;
    window.show();
    return app.exec();
}
