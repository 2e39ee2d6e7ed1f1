#pragma once

#include <QImage>

class QIODevice;

/// Writes an 8-bit indexed picture as a palette PNG: as few bits a pixel as
/// its colour table needs (1, 2, 4 or 8), rows unfiltered, compressed by runs
/// (a badge picture is flat colours or dithered dots, where searching for
/// repeats costs much and finds little), and its dots per metre. A badge
/// picture of 800 × 480 takes a few milliseconds and some 90 KB.
/// False when the picture is not indexed, has no colours, or holds an index
/// its colour table lacks, or when the device fails.
bool writePalettePng(const QImage& picture, QIODevice& device);
