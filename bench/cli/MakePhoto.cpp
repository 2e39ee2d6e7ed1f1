// Writes the photo-like test picture of the golden encoding tests as a PNG:
//   kvellis_bench_photo WIDTH HEIGHT OUT.png [SEED]
#include "SyntheticPhoto.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kvellis_bench_photo WIDTH HEIGHT OUT.png [SEED]\n");
        return 2;
    }
    const int w = std::atoi(argv[1]);
    const int h = std::atoi(argv[2]);
    const auto seed = std::uint32_t(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1);
    if (w <= 0 || h <= 0 || !syntheticPhoto(w, h, seed).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "kvellis_bench_photo: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
