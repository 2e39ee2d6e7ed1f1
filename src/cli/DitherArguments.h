#pragma once

#include "designer/DitherChoice.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>

/// The command line's dithering options of a picture design:
/// --dither [METHOD] (bare: fs75), --serpentine, --strength N (0..100),
/// --perceptual. QCommandLineParser knows no option with an optional value,
/// so normalise() first turns "--dither METHOD" and "--dither=METHOD" into
/// "--dither --dither-method METHOD".
class DitherArguments {
public:
    DitherArguments();

    /// The arguments with --dither's value moved to --dither-method. The word
    /// after --dither is its value unless it starts with "-" or names a
    /// template (".wt").
    static QStringList normalise(const QStringList& args);

    void addTo(QCommandLineParser& parser) const;
    /// The choice asked for with --dither set, nullopt without it. Throws
    /// KvellisError for an unknown method, a strength that is not 0..100, or
    /// an option of the group given without --dither.
    std::optional<DitherChoice> read(const QCommandLineParser& parser, const QCommandLineOption& dither) const;
    /// Whether any of the options beyond --dither was given.
    bool anySet(const QCommandLineParser& parser) const;

    /// " [--dither [METHOD] [--serpentine] [--strength N] [--perceptual]]" for usage texts.
    static QString usage();

private:
    QCommandLineOption m_method;
    QCommandLineOption m_serpentine;
    QCommandLineOption m_strength;
    QCommandLineOption m_perceptual;
};
