/*
 * Maps dither methods to their command-line names by index into one name table. It also settles a
 * layer's dithering by weighing its stored choice against its Tag, which setLayerDither keeps in
 * step.
 */
#include "designer/DitherChoice.h"

#include "designer/DesignLayer.h"

#include <array>

namespace {

// Each index equals the enum's number, so this order must follow DitherMethod.
constexpr std::array<const char*, kDitherMethodCount> kNames{
    "none", "fs75", "fs", "atkinson", "stucki", "sierra", "sierra-lite", "jjn", "bayer4", "bayer8"};

} // namespace

QString ditherMethodName(DitherMethod method)
{
    const auto i = static_cast<size_t>(method);
    return i < kNames.size() ? QString::fromLatin1(kNames[i]) : QString();
}

std::optional<DitherMethod> ditherMethodFromName(const QString& name)
{
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return static_cast<DitherMethod>(i);
    }
    return std::nullopt;
}

QStringList ditherMethodNames()
{
    QStringList names;
    for (const char* n : kNames)
        names << QString::fromLatin1(n);
    return names;
}

std::optional<DitherChoice> effectiveDither(const DesignLayer& layer, int index)
{
    const LayerRole role = layerRole(layer, index);
    if (role != LayerRole::Picture && role != LayerRole::Photo)
        return std::nullopt;
    // A program (or panel) that knows only the Tag may have switched it since
    // the choice was made: the Tag then decides between none and the classic.
    if (layer.dither && (layer.dither->method == DitherMethod::None) == (layer.tag != 1))
        return layer.dither;
    if (layer.tag == 1)
        return DitherChoice{};
    return DitherChoice{DitherMethod::None};
}

void setLayerDither(DesignLayer& layer, const DitherChoice& choice)
{
    layer.dither = choice;
    layer.tag = choice.method == DitherMethod::None ? 0 : 1;
}
