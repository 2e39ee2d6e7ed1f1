/*
 * Resolves a font name to the families to try. A named font that is not installed gets the first
 * installed family from fixed preference lists, or else any Simplified Chinese family. Characters
 * count as missing when QTextLayout lays them out only with glyph index 0. drawableText replaces
 * those and remembers each verdict in a process-wide cache behind a mutex.
 */
#include "designer/FontChoice.h"

#include <QFontDatabase>
#include <QHash>
#include <QGlyphRun>
#include <QSet>
#include <QTextLayout>

#include <array>
#include <mutex>

namespace {

enum class Style { Sans, Serif };

struct NamedFont {
    const char16_t* english;
    const char16_t* chinese;
    Style style;
};

// The five fonts of the font list, under the names the string table gives them.
constexpr std::array<NamedFont, 5> kNamedFonts{{
    {u"Microsoft YaHei", u"微软雅黑", Style::Sans},
    {u"SimSun", u"宋体", Style::Serif},
    {u"KaiTi", u"楷体", Style::Serif},
    {u"SimHei", u"黑体", Style::Sans},
    {u"DengXian", u"等线", Style::Sans},
}};

// Debian's Chinese fonts, the closest in look first.
constexpr std::array<const char16_t*, 5> kSansCandidates{
    {u"Noto Sans CJK SC", u"Source Han Sans SC", u"WenQuanYi Zen Hei", u"WenQuanYi Micro Hei", u"Droid Sans Fallback"}};
constexpr std::array<const char16_t*, 4> kSerifCandidates{
    {u"Noto Serif CJK SC", u"Source Han Serif SC", u"AR PL UMing CN", u"AR PL SungtiL GB"}};

// The English name matches in any case; the Chinese name matches only exactly.
const NamedFont* namedFont(const QString& family)
{
    for (const NamedFont& f : kNamedFonts) {
        if (family.compare(QString::fromUtf16(f.english), Qt::CaseInsensitive) == 0 ||
            family == QString::fromUtf16(f.chinese))
            return &f;
    }
    return nullptr;
}

// Candidates are tried in list order, so earlier entries win; the result is empty when none is
// installed.
QString firstInstalled(const auto& candidates)
{
    for (const char16_t* c : candidates) {
        const QString name = QString::fromUtf16(c);
        if (FontChoice::isInstalled(name))
            return name;
    }
    return {};
}

} // namespace

namespace FontChoice {

bool isInstalled(const QString& family)
{
    if (family.isEmpty())
        return false;
    for (const QString& f : QFontDatabase::families()) {
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString substituteFor(const QString& family)
{
    const NamedFont* named = namedFont(family);
    if (!named || isInstalled(family))
        return {};
    // A serif font tries the serif list and then the sans list; a sans font goes straight to the
    // sans list.
    QString chosen = named->style == Style::Serif ? firstInstalled(kSerifCandidates) : QString();
    if (chosen.isEmpty())
        chosen = firstInstalled(kSansCandidates);
    if (chosen.isEmpty()) {
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        if (!chinese.isEmpty())
            chosen = chinese.constFirst();
    }
    return chosen;
}

QStringList familiesFor(const QString& family)
{
    const QString substitute = substituteFor(family);
    // The requested name comes first, so a QFont built from this list still prefers it over the
    // substitute.
    return substitute.isEmpty() ? QStringList{family} : QStringList{family, substitute};
}

QString missingCharacters(const QFont& font, const QString& text)
{
    QString missing;
    QSet<char32_t> seen;
    for (const char32_t c : text.toUcs4()) {
        // A repeat is skipped via seen, so "aab" lays out a and b only.
        if (seen.contains(c) || QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control)
            continue;
        seen.insert(c);
        const QString one = QString::fromUcs4(&c, 1);
        // Laid out as the renderer draws it: the font first, then the fallbacks.
        QTextLayout layout(one, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        // A character counts as drawn if any glyph in any run has a nonzero index, since index 0
        // is the missing-glyph box.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes())
                drawn = drawn || glyph != 0;
        }
        if (!drawn)
            missing += one;
    }
    return missing;
}

QString drawableText(const QFont& font, const QString& text)
{
    // Whether a character is drawn depends on the families and style, not on the size.
    static std::mutex mutex;
    static QHash<QString, bool> drawn;
    // Families X,Y in bold, not italic, give the prefix "X,Yb-". The code point is added in
    // decimal after a bar, as in "X,Yb-|228".
    const QString fontKey = font.families().join(u',') + (font.bold() ? u'b' : u'-') + (font.italic() ? u'i' : u'-');
    auto canDraw = [&](char32_t c) {
        const QString key = fontKey + u'|' + QString::number(c);
        {
            const std::lock_guard lock(mutex);
            if (const auto it = drawn.constFind(key); it != drawn.constEnd())
                return *it;
        }
        // The lock is released while laying out, so two threads may compute the same key; both
        // store the same answer.
        const bool ok = missingCharacters(font, QString::fromUcs4(&c, 1)).isEmpty();
        const std::lock_guard lock(mutex);
        drawn.insert(key, ok);
        return ok;
    };
    QString out;
    out.reserve(text.size());
    bool changed = false;
    for (const char32_t c : text.toUcs4()) {
        // Characters below 0x80, blanks and control characters are kept without a check or a cache
        // entry.
        if (c < 0x80 || QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control || canDraw(c)) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        out += QChar(0x25A1);
        changed = true;
    }
    // When nothing was replaced, the original string is returned as it is.
    return changed ? out : text;
}

} // namespace FontChoice
