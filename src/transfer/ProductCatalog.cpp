/*
 * Reads the badge catalog from an XML file anew on every query and turns it into ProductItem
 * values and a language number. loadXml builds a small tree of XmlNode with a depth limit and
 * throws keyed errors for a missing, unreadable, too deep or malformed file. items walks every
 * Item below the first Product child and reads its attributes with the parse helpers; names and
 * find are built on items, and languageId reads General/LanguageID. Colours are read by
 * parsePaletteText, which hands each comma-separated piece to parseCatalogColour, which tries a
 * colour name, then an integer via parseCatalogInteger, then three decimal bytes.
 */
#include "transfer/ProductCatalog.h"

#include "i18n/UserMessage.h"

#include "paths/AppPaths.h"
#include "log/KvellisError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <climits>
#include <memory>

namespace {

/// Just enough of a DOM to answer the catalog's questions with
/// case-insensitive element and attribute names.
struct XmlNode {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<std::unique_ptr<XmlNode>> children;

    // Looks only at direct children, ignoring case, and returns the first match or nullptr.
    const XmlNode* firstChild(QStringView childName) const
    {
        for (const auto& c : children) {
            if (c->name.compare(childName, Qt::CaseInsensitive) == 0)
                return c.get();
        }
        return nullptr;
    }

    /// In document order; walks with its own stack, never one call per level.
    void collectDescendants(QStringView descendantName, std::vector<const XmlNode*>& out) const
    {
        // Children are pushed in reverse so that the first child is popped first, which yields
        // preorder document order; the node itself is never included.
        std::vector<const XmlNode*> pending;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(it->get());
        while (!pending.empty()) {
            const XmlNode* node = pending.back();
            pending.pop_back();
            if (node->name.compare(descendantName, Qt::CaseInsensitive) == 0)
                out.push_back(node);
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                pending.push_back(it->get());
        }
    }

    // The first matching attribute wins; nullopt tells a missing attribute apart from an empty
    // value.
    std::optional<QString> attribute(QStringView attributeName) const
    {
        for (const auto& [k, v] : attributes) {
            if (k.compare(attributeName, Qt::CaseInsensitive) == 0)
                return v;
        }
        return std::nullopt;
    }
};

/// Far deeper than any catalog (Config, Product, groups, Item).
constexpr std::size_t kMaxDepth = 64;

std::unique_ptr<XmlNode> loadXml(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        throw keyedError(u"errCatalogMissing", {QDir::toNativeSeparators(path)});
    if (!file.open(QIODevice::ReadOnly))
        throw keyedError(u"errCatalogUnreadable", {QDir::toNativeSeparators(path), file.errorString()});

    QXmlStreamReader reader(&file);
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode*> stack;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        // The check runs before the new node is pushed, so at most 64 elements can be nested and
        // the 65th start element throws.
        if (token == QXmlStreamReader::StartElement && stack.size() >= kMaxDepth) {
            // The tree's destruction is recursive: a limit keeps a hostile file from overflowing the stack.
            throw keyedError(u"errCatalogTooDeep", {QDir::toNativeSeparators(path), QString::number(kMaxDepth),
                                                     QString::number(reader.lineNumber())});
        }
        if (token == QXmlStreamReader::StartElement) {
            auto node = std::make_unique<XmlNode>();
            // The element name is the local name, while attributes keep their qualified name, so a
            // prefixed attribute such as "x:V" does not match a lookup of "V".
            node->name = reader.name().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            XmlNode* raw = node.get();
            if (stack.empty())
                root = std::move(node);
            else
                stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            stack.pop_back();
        } else if (token == QXmlStreamReader::Characters && !stack.empty()) {
            // Character data arriving in several tokens, including text between child elements, is
            // joined into one string.
            stack.back()->text += reader.text();
        }
    }
    // A file with no element at all leaves root null and is reported with its own wording.
    if (reader.hasError() || !root) {
        const QString problem = reader.hasError()
            ? QCoreApplication::translate("ProductCatalog", "%1 at line %2, column %3")
                  .arg(reader.errorString()).arg(reader.lineNumber()).arg(reader.columnNumber())
            : QCoreApplication::translate("ProductCatalog", "it holds no XML element");
        throw keyedError(u"errCatalogNotXml", {QDir::toNativeSeparators(path), problem});
    }
    return root;
}

// Only ASCII digits pass, so "+5", "-5" and "12px" give 0, as do "0" and a number too large for
// int, which makes toInt fail.
int positiveDecimal(const QString& text)
{
    // The New command converts V and H as plain decimal integers.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok && v > 0 ? v : 0;
}

struct NamedColour {
    const char* name;
    int r, g, b;
};

// The twenty fixed names, then a few user-interface colours with the usual
// desktop defaults (the badge has no desktop theme to follow).
constexpr NamedColour kColourNames[] = {
    {"clBlack", 0, 0, 0},        {"clMaroon", 128, 0, 0},       {"clGreen", 0, 128, 0},
    {"clOlive", 128, 128, 0},    {"clNavy", 0, 0, 128},         {"clPurple", 128, 0, 128},
    {"clTeal", 0, 128, 128},     {"clGray", 128, 128, 128},     {"clSilver", 192, 192, 192},
    {"clRed", 255, 0, 0},        {"clLime", 0, 255, 0},         {"clYellow", 255, 255, 0},
    {"clBlue", 0, 0, 255},       {"clFuchsia", 255, 0, 255},    {"clAqua", 0, 255, 255},
    {"clWhite", 255, 255, 255},  {"clMoneyGreen", 192, 220, 192}, {"clSkyBlue", 166, 202, 240},
    {"clCream", 255, 251, 240},  {"clMedGray", 160, 160, 164},
    {"clBtnFace", 240, 240, 240}, {"clWindow", 255, 255, 255},  {"clWindowText", 0, 0, 0},
    {"clBtnText", 0, 0, 0},      {"clBtnShadow", 160, 160, 160}, {"clBtnHighlight", 255, 255, 255},
    {"clHighlight", 0, 120, 215}, {"clHighlightText", 255, 255, 255}, {"clGrayText", 109, 109, 109},
};

} // namespace

int ProductItem::width() const { return positiveDecimal(widthText); }
int ProductItem::height() const { return positiveDecimal(heightText); }

// The checks run in the order width, height, palette, and only the first one that fails is
// reported.
QString ProductItem::unusableReason() const
{
    if (width() <= 0)
        return QCoreApplication::translate("ProductCatalog",
            "The badge type \"%1\" has no usable width: V=\"%2\" is not a positive whole number.").arg(name, widthText);
    if (height() <= 0)
        return QCoreApplication::translate("ProductCatalog",
            "The badge type \"%1\" has no usable height: H=\"%2\" is not a positive whole number.").arg(name, heightText);
    if (palette.empty())
        return QCoreApplication::translate("ProductCatalog",
            "The badge type \"%1\" has no usable colours: Palette=\"%2\" names none.").arg(name, paletteText);
    return {};
}

ProductCatalog::ProductCatalog(QString configPath) : m_path(std::move(configPath)) {}

QString ProductCatalog::defaultPath()
{
    return AppPaths::forRunningProgram().configFile();
}

std::vector<ProductItem> ProductCatalog::items() const
{
    // Each call re-reads and re-parses the file; a root without a Product child gives an empty
    // list rather than an error.
    const auto root = loadXml(m_path);
    std::vector<ProductItem> result;
    const XmlNode* product = root->firstChild(u"Product");
    if (!product)
        return result;
    std::vector<const XmlNode*> nodes;
    product->collectDescendants(u"Item", nodes);
    result.reserve(nodes.size());
    for (const XmlNode* n : nodes) {
        ProductItem item;
        item.name = n->attribute(u"Name").value_or(QString());
        item.widthText = n->attribute(u"V").value_or(QString());
        item.heightText = n->attribute(u"H").value_or(QString());
        item.paletteText = n->attribute(u"Palette").value_or(QString());
        item.palette = parsePaletteText(item.paletteText);
        // Inks whose count differs from the palette's are dropped, so inks is either empty or
        // holds one colour per palette colour.
        if (const auto inks = n->attribute(u"Inks")) {
            item.inks = parsePaletteText(*inks);
            if (item.inks.size() != item.palette.size())
                item.inks.clear();
        }
        const auto value = parseCatalogInteger(n->attribute(u"Value").value_or(QString()));
        // A missing or unreadable Value gives 0.
        item.typeVal = value && *value >= INT_MIN && *value <= INT_MAX ? int(*value) : 0;
        result.push_back(std::move(item));
    }
    return result;
}

QStringList ProductCatalog::names() const
{
    QStringList result;
    for (const ProductItem& item : items())
        result << item.name;
    return result;
}

std::optional<ProductItem> ProductCatalog::find(const QString& name) const
{
    // The whole catalog is read to find one name; the first exact, case-sensitive match is moved
    // out of the temporary list.
    for (ProductItem& item : items()) {
        if (item.name == name)
            return std::move(item);
    }
    return std::nullopt;
}

int ProductCatalog::languageId() const
{
    const auto root = loadXml(m_path);
    const XmlNode* general = root->firstChild(u"General");
    const XmlNode* language = general ? general->firstChild(u"LanguageID") : nullptr;
    if (!language)
        return 0;
    const auto v = parseCatalogInteger(language->text);
    // Negative values give 0: "$FFFFFFFF" reads as -1 and so yields 0.
    return v && *v >= 0 && *v <= INT_MAX ? int(*v) : 0;
}

std::optional<qint64> parseCatalogInteger(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u'$')) {
        const QString digits = t.mid(1);
        // At most eight hexadecimal digits are taken, so "$123456789" is rejected before toUInt.
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        const quint32 u = digits.toUInt(&ok, 16);
        // A full 32-bit hexadecimal value is a signed integer, as "$FFFFFFFF" is -1.
        v = qint32(u);
    } else {
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            // Only ASCII digits, with an optional sign in the first place, get through; "1e3" is
            // rejected, and "-" alone or a value beyond int, such as "3000000000", makes toInt
            // fail, so decimal results always fit an int.
            if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+')))
                return std::nullopt;
        }
        const int i = t.toInt(&ok, 10);
        v = i;
    }
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<QRgb> parseCatalogColour(const QString& piece)
{
    const QString t = piece.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Names are tried first and ignore case, so "CLRED" reads as red.
    for (const NamedColour& c : kColourNames) {
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return qRgb(c.r, c.g, c.b);
    }
    if (const auto v = parseCatalogInteger(t)) {
        // Only plain colour values: negative (system) values name no colour here.
        if (*v >= 0 && *v <= 0xFFFFFF) {
            const quint32 c = quint32(*v);
            // The low byte is red and the third byte blue: $0000FF gives pure red and 16711680
            // gives pure blue.
            return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
        // An integer outside 0 to $FFFFFF ends the search here; the "R G B" form is never tried
        // for it.
        return std::nullopt;
    }
    // Only spaces separate the three parts, e.g. "255 128 0"; each must be ASCII digits no greater
    // than 255.
    const QStringList parts = t.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        for (QChar c : parts[i]) {
            if (!(c.isDigit() && c.unicode() < 128))
                return std::nullopt;
        }
        bool ok = false;
        rgb[i] = parts[i].toInt(&ok);
        if (!ok || rgb[i] > 255)
            return std::nullopt;
    }
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

BadgePalette parsePaletteText(const QString& text)
{
    BadgePalette palette;
    // Unreadable pieces are skipped and the order is kept, so "clRed, bad, 0 0 255" gives red then
    // blue, and an empty text gives an empty palette.
    for (const QString& piece : text.split(u',')) {
        if (const auto c = parseCatalogColour(piece))
            palette.push_back(*c);
    }
    return palette;
}

QString paletteToHexText(const BadgePalette& palette)
{
    QStringList parts;
    for (QRgb c : palette)
        parts << QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    return parts.join(u' ');
}
