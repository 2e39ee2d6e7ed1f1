#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

/// Clean-ups for the end of a test program (temporary folders of shared
/// fixtures), run in reverse order by finishTests().
inline std::vector<std::function<void()>>& testExitHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

/// Ends a test program once its results are out, without the static
/// destructors: a thread that used TLS may still be releasing its state
/// after its QThread was waited for (wait returns before that), and
/// OpenSSL's own clean-up at exit would then free the same memory twice.
[[noreturn]] inline void finishTests(int status)
{
    auto& hooks = testExitHooks();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
    std::fflush(nullptr);
    std::_Exit(status);
}
