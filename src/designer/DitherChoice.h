#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class DesignLayer;

/// How a picture is reduced to the badge's colours. The numbers are stored in
/// template files: never renumber, only append.
enum class DitherMethod : std::uint8_t {
    None = 0,              ///< nearest colour, no diffusion
    FloydSteinberg75 = 1,  ///< Floyd-Steinberg with its shares at 0.75: the long-standing "Dither"
    FloydSteinberg = 2,
    Atkinson = 3,
    Stucki = 4,
    Sierra = 5,            ///< three-row Sierra
    SierraLite = 6,
    JarvisJudiceNinke = 7,
    Bayer4 = 8,            ///< ordered, 4 × 4 threshold matrix
    Bayer8 = 9,            ///< ordered, 8 × 8 threshold matrix
};
inline constexpr int kDitherMethodCount = 10;

/// A picture layer's colour reduction: the method and its options.
struct DitherChoice {
    DitherMethod method = DitherMethod::FloydSteinberg75;
    /// Alternate the direction of every row (error diffusion only).
    bool serpentine = false;
    /// 0..100: how much of the error is passed on (diffusion) or how wide the
    /// threshold spread is (ordered).
    int strength = 100;
    /// Diffuse the error in linear light and match colours in OKLab against
    /// the colours the panel shows.
    bool perceptual = false;

    /// The long-standing Dither: Floyd-Steinberg 0.75, row by row, RGB distance.
    bool isClassic() const
    {
        return method == DitherMethod::FloydSteinberg75 && !serpentine && strength == 100 && !perceptual;
    }

    friend bool operator==(const DitherChoice&, const DitherChoice&) = default;
};

/// The short names used on the command line: none fs75 fs atkinson stucki
/// sierra sierra-lite jjn bayer4 bayer8.
QString ditherMethodName(DitherMethod method);
std::optional<DitherMethod> ditherMethodFromName(const QString& name);
QStringList ditherMethodNames();

/// What a layer of the design gets at the badge: the stored choice of a
/// picture or photo layer while its Tag agrees with it (0 for none, 1 for any
/// other method), else the style its Tag gives (1 Floyd-Steinberg 0.75,
/// otherwise none). The background, barcodes, text, shapes and lines are never
/// dithered: nullopt.
std::optional<DitherChoice> effectiveDither(const DesignLayer& layer, int index);

/// Gives a picture layer a choice, keeping its Tag in step (0 for none, 1
/// otherwise) so that programs that only know the Tag still dither it.
void setLayerDither(DesignLayer& layer, const DitherChoice& choice);
