/*
 * Gathers the options that go with --dither into one group, rewrites --dither's optional value so
 * QCommandLineParser can read it, and turns the parsed values into a DitherChoice. The caller runs
 * normalise() on the raw arguments before parsing, adds the group with addTo(), and calls read()
 * after parsing, passing its own --dither option. The hidden --dither-method option is the only
 * place a method name reaches the parser.
 */
#include "cli/DitherArguments.h"

#include "log/KvellisError.h"

namespace {

// The one name shared by the hidden option and the words normalise() inserts, so the two always
// agree.
const QString kMethodOption = QStringLiteral("dither-method");

QString methodList()
{
    return ditherMethodNames().join(QLatin1Char(' '));
}

} // namespace

DitherArguments::DitherArguments()
    : m_method(kMethodOption, QStringLiteral("Dithering method (the value of --dither)."), QStringLiteral("METHOD"))
    , m_serpentine(QStringLiteral("serpentine"), QStringLiteral("With --dither: scan every other row right to left."))
    , m_strength(QStringLiteral("strength"), QStringLiteral("With --dither: how much of the error is passed on, 0 to 100 (default 100)."), QStringLiteral("N"))
    , m_perceptual(QStringLiteral("perceptual"), QStringLiteral("With --dither: diffuse in linear light and match colours in OKLab against the badge's inks."))
{
    // Hidden because people give the method as the value of --dither; only normalise() writes
    // --dither-method.
    m_method.setFlags(QCommandLineOption::HiddenFromHelp);
}

// Examples: "--dither=atkinson" and "--dither atkinson" both become "--dither --dither-method
// atkinson"; "--dither card.wt" and "--dither --serpentine" pass unchanged. The single-dash
// "-dither" is matched too. Everything from "--" on is copied untouched, so positional words there
// are never read as a method.
QStringList DitherArguments::normalise(const QStringList& args)
{
    QStringList out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--")) {
            out += args.mid(i);
            break;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QStringView name = QStringView(arg).left(equals < 0 ? arg.size() : equals);
        const bool isDither = name == QLatin1String("--dither") || name == QLatin1String("-dither");
        if (isDither && equals >= 0) {
            out << QStringLiteral("--dither") << QStringLiteral("--") + kMethodOption << arg.mid(equals + 1);
            continue;
        }
        out << arg;
        if (isDither && i + 1 < args.size()) {
            const QString& value = args[i + 1];
            if (!value.startsWith(QLatin1Char('-')) && !value.endsWith(QLatin1String(".wt"), Qt::CaseInsensitive)) {
                out << QStringLiteral("--") + kMethodOption << value;
                ++i;
            }
        }
    }
    return out;
}

void DitherArguments::addTo(QCommandLineParser& parser) const
{
    parser.addOptions({m_method, m_serpentine, m_strength, m_perceptual});
}

bool DitherArguments::anySet(const QCommandLineParser& parser) const
{
    return parser.isSet(m_method) || parser.isSet(m_serpentine) || parser.isSet(m_strength) || parser.isSet(m_perceptual);
}

// Every option of the group is checked here, after parsing; nothing is validated earlier. Without
// --dither, any group option is an error instead of being silently ignored.
std::optional<DitherChoice> DitherArguments::read(const QCommandLineParser& parser, const QCommandLineOption& dither) const
{
    if (!parser.isSet(dither)) {
        if (anySet(parser))
            throw KvellisError(QStringLiteral("--serpentine, --strength and --perceptual go with --dither"));
        return std::nullopt;
    }
    DitherChoice choice;
    // With no method given, choice.method keeps the value DitherChoice starts with.
    if (parser.isSet(m_method)) {
        const QString name = parser.value(m_method);
        const auto method = ditherMethodFromName(name);
        if (!method)
            throw KvellisError(QStringLiteral("Unknown dithering method \"%1\": use one of %2.").arg(name, methodList()));
        choice.method = *method;
    }
    choice.serpentine = parser.isSet(m_serpentine);
    choice.perceptual = parser.isSet(m_perceptual);
    if (parser.isSet(m_strength)) {
        bool ok = false;
        const int strength = parser.value(m_strength).toInt(&ok);
        // A strength such as "150", "-1" or "abc" fails here; "0" is accepted.
        if (!ok || strength < 0 || strength > 100)
            throw KvellisError(QStringLiteral("--strength wants a whole number from 0 to 100, not \"%1\".").arg(parser.value(m_strength)));
        choice.strength = strength;
    }
    return choice;
}

QString DitherArguments::usage()
{
    return QStringLiteral("[--dither [METHOD] [--serpentine] [--strength N] [--perceptual]]");
}
