#include "i18n/LanguageFile.h"

#include "i18n/StringTable.h"

#include <QFile>
#include <QStringDecoder>


namespace {
// A translation file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;

// Blanks in the sense of the INI layout: space, tab and the other control characters.
bool isBlank(char16_t c) { return c <= 0x20; }
bool isBlankByte(char c) { return uchar(c) <= 0x20; }

QStringView trimmedView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b].unicode()))
        ++b;
    while (e > b && isBlank(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b);
}

QByteArray trimmedBytes(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankByte(s[b]))
        ++b;
    while (e > b && isBlankByte(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The value rules, in their order: blank-backslash-n (either case) is a line break,
// then backslash-backslash-n is a literal backslash-n, then the enclosing quotes go.
QString decodeValue(QStringView raw)
{
    QString s;
    s.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size();) {
        if (raw[i] == u' ' && i + 2 < raw.size() && raw[i + 1] == u'\\'
            && (raw[i + 2] == u'n' || raw[i + 2] == u'N')) {
            s += QStringLiteral("\r\n");
            i += 3;
        } else {
            s += raw[i++];
        }
    }
    s.replace(QStringLiteral("\\\\n"), QStringLiteral("\\n"));
    // The quotes are not checked: whatever the first and last characters are, they go.
    return s.size() >= 2 ? s.mid(1, s.size() - 2) : QString();
}

std::optional<int> parseLocaleId(QStringView name)
{
    if (name.isEmpty() || name.size() > 10)
        return std::nullopt;
    for (QChar c : name) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int id = name.toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

QList<QByteArray> splitByteLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            lines << bytes.mid(start, i - start);
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines << bytes.mid(start);
    return lines;
}

QStringList splitTextLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t.split(u'\n');
}

// How the bytes of one line become text. An empty codec name means the system code
// page. A strict decoding fails on bytes the encoding does not allow; the ANSI code
// pages are read leniently, as the system converts them (so a UTF-8 file without a
// mark is read as ANSI text, not rejected).
std::optional<QString> decodeLine(const QByteArray& bytes, const QByteArray& codec, bool strict)
{
    QStringDecoder decoder = codec.isEmpty()
        ? QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless)
        : QStringDecoder(codec.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (strict && decoder.hasError())
        return std::nullopt;
    return text;
}

class Parser {
public:
    QList<LanguageSection> languages;
    LanguageSection custom;

    // Returns an error text for a section name the file may not hold.
    std::optional<QString> openSection(QStringView rawName)
    {
        const QString name = trimmedView(rawName).toString();
        const QString lower = name.toLower();
        if (auto it = m_sectionByLowerName.constFind(lower); it != m_sectionByLowerName.constEnd()) {
            m_current = *it; // a second section of the same name continues the first
            return std::nullopt;
        }
        if (lower == QString::fromUtf16(kCustomResourceStringsGroup).toLower()) {
            custom.name = name;
            m_current = -1;
        } else if (const auto id = parseLocaleId(name)) {
            languages.append(LanguageSection{name, *id, {}, {}});
            m_current = int(languages.size() - 1);
        } else {
            return QStringLiteral("section name \"%1\" is neither a locale number nor \"%2\"")
                .arg(name, QString::fromUtf16(kCustomResourceStringsGroup));
        }
        m_sectionByLowerName.insert(lower, m_current);
        m_inSection = true;
        return std::nullopt;
    }

    bool inSection() const { return m_inSection; }

    // The code page of the entries of the current section when the file has no mark.
    QByteArray currentCodePage() const
    {
        return m_current >= 0 ? LanguageFile::ansiCodePageOfLocale(languages[m_current].localeId) : QByteArray();
    }

    void entry(QStringView line)
    {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            return;
        QStringView key = line.left(eq);
        while (!key.isEmpty() && isBlank(key.back().unicode()))
            key.chop(1);
        if (key.isEmpty())
            return;
        QStringView raw = line.mid(eq + 1);
        while (!raw.isEmpty() && isBlank(raw.front().unicode()))
            raw = raw.mid(1);
        LanguageSection& section = m_current >= 0 ? languages[m_current] : custom;
        const QString lower = key.toString().toLower();
        if (section.values.contains(lower))
            return; // the first occurrence counts
        section.values.insert(lower, decodeValue(raw));
        section.keys << key.toString();
    }

private:
    QHash<QString, int> m_sectionByLowerName; // -> index in languages, -1 for the group
    int m_current = -1;
    bool m_inSection = false;
};

QString lineError(qsizetype lineIndex, const QString& what)
{
    return QStringLiteral("line %1: %2").arg(lineIndex + 1).arg(what);
}
} // namespace

QByteArray LanguageFile::ansiCodePageOfLocale(int localeId)
{
    // Default ANSI code pages of the locales a translation is likely to name.
    switch (localeId) {
    case 1033: case 2057: case 3081: case 4105: case 1031: case 1036: case 1040:
    case 3082: case 1043: case 1046: case 2070: case 1053: case 1030: case 1044: case 1035:
        return "windows-1252";
    case 2052: case 4100:
        return "GBK";
    case 1028: case 3076: case 5124:
        return "Big5";
    case 1041:
        return "Shift_JIS";
    case 1042:
        return "windows-949";
    case 1049: case 1058: case 1059: case 1026:
        return "windows-1251";
    case 1045: case 1029: case 1038: case 1051: case 1060: case 1050:
        return "windows-1250";
    case 1032:
        return "windows-1253";
    case 1055:
        return "windows-1254";
    case 1037:
        return "windows-1255";
    case 1025:
        return "windows-1256";
    case 1054:
        return "windows-874";
    case 1066:
        return "windows-1258";
    default:
        return {};
    }
}

const LanguageSection* LanguageFile::language(int localeId) const
{
    for (const LanguageSection& s : m_languages) {
        if (s.localeId == localeId)
            return &s;
    }
    return nullptr;
}

std::optional<LanguageFile> LanguageFile::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxFileSize) {
        *error = QStringLiteral("%1: is too large for a translation file (%2 bytes)").arg(path).arg(file.size());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString reason;
    auto parsed = parse(bytes, &reason);
    if (!parsed)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return parsed;
}

std::optional<LanguageFile> LanguageFile::parse(const QByteArray& bytes, QString* error)
{
    LanguageFile out;
    QByteArray body = bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.m_encoding = Encoding::Utf8Bom;
        body = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        out.m_encoding = Encoding::Utf16LeBom;
        body = bytes.mid(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        out.m_encoding = Encoding::Utf16BeBom;
        body = bytes.mid(2);
    }

    // UTF-16 is decoded as a whole; the other forms line by line, because without a
    // mark each section's entries have their own code page.
    QStringList textLines;
    QList<QByteArray> byteLines;
    const bool byBytes = out.m_encoding == Encoding::Ansi || out.m_encoding == Encoding::Utf8Bom;
    if (!byBytes) {
        if (body.size() % 2 != 0) {
            *error = QStringLiteral("the file has a UTF-16 byte-order mark but an odd number of bytes");
            return std::nullopt;
        }
        QStringDecoder decoder(out.m_encoding == Encoding::Utf16LeBom ? QStringConverter::Utf16LE
                                                                      : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(body);
        if (decoder.hasError()) {
            *error = QStringLiteral("the file is not valid UTF-16");
            return std::nullopt;
        }
        textLines = splitTextLines(text);
    } else {
        byteLines = splitByteLines(body);
    }
    const qsizetype lineCount = byBytes ? byteLines.size() : textLines.size();
    const QByteArray utf8 = "UTF-8";

    Parser parser;
    for (qsizetype i = 0; i < lineCount; ++i) {
        QString line;
        if (byBytes) {
            const QByteArray raw = trimmedBytes(byteLines[i]);
            const bool header = raw.size() >= 2 && raw.startsWith('[') && raw.endsWith(']');
            // Section names are in the system code page, entries in their section's;
            // lines before the first section are not read at all.
            if (!header && (!parser.inSection() || raw.isEmpty()))
                continue;
            const QByteArray codec = out.m_encoding == Encoding::Utf8Bom ? utf8
                : header ? QByteArray() : parser.currentCodePage();
            // A file marked as UTF-8 must be UTF-8; section names must be readable text.
            const bool strict = out.m_encoding == Encoding::Utf8Bom || header;
            const auto decoded = decodeLine(raw, codec, strict);
            if (!decoded) {
                *error = lineError(i, out.m_encoding == Encoding::Utf8Bom
                    ? QStringLiteral("bytes that are not valid UTF-8")
                    : QStringLiteral("a section name that is not valid text in the system code page"));
                return std::nullopt;
            }
            line = *decoded;
        } else {
            line = trimmedView(textLines[i]).toString();
        }
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            if (const auto bad = parser.openSection(QStringView(line).mid(1, line.size() - 2))) {
                *error = lineError(i, *bad);
                return std::nullopt;
            }
            continue;
        }
        if (parser.inSection())
            parser.entry(line);
    }
    out.m_languages = std::move(parser.languages);
    out.m_custom = std::move(parser.custom);
    return out;
}
