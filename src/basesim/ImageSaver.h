#pragma once

#include <QString>

#include <functional>

class BaseSimulator;

/// Makes the simulated base save every image it receives as the picture the
/// badge will show (PNG, decoded with the badge type's size and palette from
/// the catalog) in `directory`. `report` gets one line per image, on the
/// simulator's thread: "Saved picture <path>" or "Cannot save picture: <why>".
void installImageSaver(BaseSimulator& simulator, const QString& directory, const QString& catalogPath,
                       std::function<void(const QString& line)> report);
