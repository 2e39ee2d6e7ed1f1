// kvellis-cli catalog: the badge types of a catalog file. Built into the
// program itself, which needs no Qt Gui for it.
#include "cli/Commands.h"

#include "log/KvellisError.h"
#include "transfer/ProductCatalog.h"

#include <QCommandLineParser>

#include <cstdio>

// Prints one tab-separated line for each catalog item: its name, its width × height text, its type
// code and its palette as hex text. A bad option exits 2; a catalog that cannot be read exits with
// whatever fail returns.
int cmdCatalog(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption config{QStringLiteral("config"), QStringLiteral("Catalog file (default: the config.xml that kvellis-cli paths names)."), QStringLiteral("PATH")};
    parser.addOption(config);
    // With ParseAsLongOptions, a single-dash word such as -config is read as --config.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // QCommandLineParser treats the first element as the program name, so a name is put before the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("kvellis-cli")} + args)) {
        fail(parser.errorText());
        return 2;
    }
    try {
        const QString path = parser.isSet(config) ? parser.value(config) : ProductCatalog::defaultPath();
        for (const ProductItem& item : ProductCatalog(path).items()) {
            QString line = QStringLiteral("%1\t%2 × %3\ttype %4\t%5")
                               .arg(item.name, item.widthText, item.heightText)
                               .arg(item.typeVal)
                               .arg(paletteToHexText(item.palette));
            // Unusable items are still listed, each with the reason that requireUsable would throw
            // for it.
            if (!item.usable())
                line += QStringLiteral("\t(unusable: %1)").arg(item.unusableReason());
            std::printf("%s\n", qPrintable(line));
        }
    } catch (const KvellisError& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
