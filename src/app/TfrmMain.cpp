#include "app/TfrmMain.h"

#include "i18n/StringTable.h"

#include <QCoreApplication>
#include <QLabel>

TfrmMain::TfrmMain(StringTable& strings, QWidget* parent)
    : QMainWindow(parent)
    , m_strings(strings)
    , m_localizer(strings)
{
    InitializeLanguage();
    setWindowTitle(QStringLiteral("Kvellis"));
    auto* placeholder = new QLabel(tr("Kvellis badge designer"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 720);
}

void TfrmMain::InitializeLanguage()
{
    const LanguageChoice choice = initializeLanguage(m_localizer, QCoreApplication::applicationDirPath());
    FLanguageID = choice.languageId;
}
