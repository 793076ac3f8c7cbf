#include "platform/SystemUptime.h"

#include <chrono>

double systemUptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
