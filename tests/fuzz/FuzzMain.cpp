// One libFuzzer program: the target named by KVELLIS_FUZZ_TARGET.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::KVELLIS_FUZZ_TARGET(data, size);
    return 0;
}
