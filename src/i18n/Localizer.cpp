/*
 * Keeps the parsed file and pushes one section into the shared StringTable; setActive reloads from
 * m_fileName, then setLocale selects.
 */
#include "i18n/Localizer.h"

#include "i18n/StringTable.h"

bool Localizer::setActive(bool active)
{
    m_lastError.clear();
    m_file.reset();
    m_active = active;
    m_locale = 0;
    m_table.resetToDefaults();
    if (!active)
        return true;
    m_file = LanguageFile::load(m_fileName, &m_lastError);
    return m_file.has_value();
}

void Localizer::setLocale(int localeId)
{
    const LanguageSection* section = m_file ? m_file->language(localeId) : nullptr;
    // An unknown id or no file gives locale 0 and an empty map, which restores English.
    m_locale = section ? section->localeId : 0;
    m_table.applyTranslations(section ? section->values : QHash<QString, QString>());
}
