#include "platform/clock.h"
#include "platform/video.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

bool g_fixed = false;
PlatTime g_fixed_time{};

double initial_scale() {
    const char* env = std::getenv("COSTREL_PAUSE_SCALE");
    if (env && *env) {
        char* end = nullptr;
        double v = std::strtod(env, &end);
        if (end != env && v >= 0) return v;
    }
    return 1.0;
}

double& pause_scale() {
    static double scale = initial_scale();
    return scale;
}

} // namespace

PlatTime plat_now() {
    if (g_fixed) return g_fixed_time;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return PlatTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void plat_set_clock(const PlatTime* t) {
    g_fixed = t != nullptr;
    if (t) g_fixed_time = *t;
}

void plat_pause(double seconds) {
    // The screen is brought up to date before every timed pause, as before
    // every key wait, so the user sees what the pause is for.
    plat_refresh();
    double s = seconds * pause_scale();
    if (s <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

double plat_set_pause_scale(double scale) {
    double old = pause_scale();
    pause_scale() = scale < 0 ? 0 : scale;
    return old;
}
