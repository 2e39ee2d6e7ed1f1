/*
 * Validates an update-check reply and turns version text into the version word. parse() reads the
 * JSON object by member name through needString() and optionalString(), then checks filesize, the
 * MD5 text and the file address. parse() and description() throw each fault as errReplyUnusable
 * with a nested detail, where describeType() names the JSON kind found. versionToWord() throws its
 * own keyed errors directly.
 */
#include "ota/OtaInfo.h"

#include "i18n/UserMessage.h"

#include "log/KvellisError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

/// The kind of a JSON value in words, in the user's language through its key.
KvellisError describeType(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return keyedError(u"strJsonNull");
    case QJsonValue::Bool: return keyedError(u"strJsonBoolean");
    case QJsonValue::Double: return keyedError(u"strJsonNumber");
    case QJsonValue::String: return keyedError(u"strJsonText");
    case QJsonValue::Array: return keyedError(u"strJsonArray");
    case QJsonValue::Object: return keyedError(u"strJsonObject");
    case QJsonValue::Undefined: break; // never asked: a missing member is reported as missing first
    }
    return keyedError(u"strJsonNull");
}

[[noreturn]] void replyError(const KvellisError& detail)
{
    // Every reply fault is thrown under the same outer key, with the specific cause nested as the
    // detail.
    throw keyedError(u"errReplyUnusable", {}, detail);
}

[[noreturn]] void notText(const QString& key, const QJsonValue& v)
{
    replyError(keyedError(u"errReplyMemberNotText", {key}, describeType(v)));
}

QString needString(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        replyError(keyedError(u"errReplyMemberMissing", {key}));
    if (!v.isString())
        notText(key, v);
    return v.toString();
}

bool optionalString(const QJsonObject& o, const QString& key, QString& out)
{
    const QJsonValue v = o.value(key);
    // Absent and null both count as no description: false is returned and out is left unchanged.
    // Any other non-text value throws.
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isString())
        notText(key, v);
    out = v.toString();
    return true;
}

bool isHexDigits(const QString& s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

/// A version piece: decimal digits only, no sign, no blanks, no other base.
int versionPiece(const QString& text, const QString& piece)
{
    // The digits are checked here so that signs, blanks and empty pieces are refused. A digit run
    // too long for int, such as "99999999999", makes toInt() report failure and throws the same
    // error.
    bool digitsOnly = !piece.isEmpty();
    for (QChar c : piece)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const int value = digitsOnly ? piece.toInt(&ok, 10) : 0;
    if (!ok)
        throw keyedError(u"errVersionNotNumber", {text, piece});
    return value;
}

} // namespace

OtaInfo OtaInfo::parse(const QString& replyText)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        // At most 60 characters of the reply are quoted, with runs of white space folded, and
        // "..." marks a cut. A reply that is empty or only white space gets errReplyEmpty instead.
        QString start = replyText.simplified().left(60);
        if (replyText.simplified().size() > 60)
            start += QStringLiteral("...");
        replyError(start.isEmpty() ? keyedError(u"errReplyEmpty") : keyedError(u"errReplyNotJson", {start}));
    }
    const QJsonObject o = doc.object();
    OtaInfo info;
    info.version = needString(o, QStringLiteral("version"));
    info.fileUrl = needString(o, QStringLiteral("fileurl"));
    info.fileMd5 = needString(o, QStringLiteral("filemd5"));
    info.hasDescEn = optionalString(o, QStringLiteral("desc_en"), info.descEn);
    info.hasDescCn = optionalString(o, QStringLiteral("desc_cn"), info.descCn);

    const QJsonValue size = o.value(QStringLiteral("filesize"));
    if (size.isUndefined())
        replyError(keyedError(u"errReplyMemberMissing", {QStringLiteral("filesize")}));
    // A non-number reads as -1, and a fraction such as 1234.5 fails the whole-number test. Only
    // whole values from 0 to the qint32 maximum pass, so the cast below cannot overflow.
    const double d = size.toDouble(-1.0);
    if (!size.isDouble() || d != std::floor(d) || d < 0 || d > std::numeric_limits<qint32>::max())
        replyError(size.isDouble() ? keyedError(u"errReplyFileSize", {QString::number(d)})
                                   : keyedError(u"errReplyFileSize", {}, describeType(size)));
    info.fileSize = static_cast<qint32>(d);

    // Exactly 32 hex digits are required, in either case.
    if (info.fileMd5.size() != 32 || !isHexDigits(info.fileMd5))
        replyError(keyedError(u"errReplyMd5NotHex"));
    if (info.fileUrl.trimmed().isEmpty())
        replyError(keyedError(u"errReplyUrlEmpty"));
    return info;
}

QString OtaInfo::description(int languageId) const
{
    // Only 1033 and 2052 require their description. Any other id returns empty text, even when the
    // reply has descriptions.
    if (languageId == 1033) {
        if (!hasDescEn)
            replyError(keyedError(u"errReplyMemberMissing", {QStringLiteral("desc_en")}));
        return descEn;
    }
    if (languageId == 2052) {
        if (!hasDescCn)
            replyError(keyedError(u"errReplyMemberMissing", {QStringLiteral("desc_cn")}));
        return descCn;
    }
    return {};
}

quint16 versionToWord(const QString& text)
{
    // Example: "2.3.7" splits into three pieces, the third is ignored, and the word is (2 << 8) |
    // 3 = 0x0203. "2" has one piece and throws.
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() < 2)
        throw keyedError(u"errVersionNoPoint", {text});
    const int major = versionPiece(text, pieces.at(0));
    const int minor = versionPiece(text, pieces.at(1));
    return static_cast<quint16>(((major & 0xFF) << 8) | (minor & 0xFF));
}
