#include "app/TfrmMain.h"

#include <QLabel>

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kvellis"));
    auto* placeholder = new QLabel(tr("Kvellis badge designer"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 720);
}
