/*
 * Stores the shared string table and the page's object name, and looks up translated texts by key
 * for every page.
 */
#include "app/pages/LayerPage.h"

#include "i18n/StringTable.h"

LayerPage::LayerPage(const StringTable& strings, const char* objectName, QWidget* parent)
    : QWidget(parent), m_strings(strings)
{
    setObjectName(QString::fromLatin1(objectName));
}

QString LayerPage::text(const char16_t* key) const
{
    return m_strings.text(QStringView(key));
}
