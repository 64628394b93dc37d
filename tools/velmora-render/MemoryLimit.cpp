/*
 * Measures the memory free now on each platform, parses and prints sizes counted in steps of 1024,
 * and adds up the bytes that one render takes and that a sequence's overlapping frames hold.
 * Callers can set these sums against availableBytes or a parsed --max-memory.
 */
#include "MemoryLimit.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#else
#include <unistd.h>
#endif

#include "params/NumberText.h"

namespace memorylimit {

std::uint64_t availableBytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
#elif defined(__APPLE__)
    std::uint64_t total = 0;
    std::size_t length = sizeof total;
    // On macOS the figure is hw.memsize, the machine's total physical memory.
    return sysctlbyname("hw.memsize", &total, &length, nullptr, 0) == 0 ? total : 0;
#else
    // MemAvailable counts the caches the kernel gives up on demand; free pages alone would not.
    std::ifstream info("/proc/meminfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        // 13 is the length of "MemAvailable:", and the value after it is in kB.
        std::istringstream fields(line.substr(13));
        std::uint64_t kilobytes = 0;
        if (fields >> kilobytes) return kilobytes * 1024;
    }
    // This runs when /proc/meminfo cannot be read or has no readable MemAvailable line, and gives
    // free pages times page size.
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : 0;
#endif
}

bool parseSize(const std::string& text, std::uint64_t* bytes) {
    const char* first = text.c_str();
    double number = 0;
    if (text.empty() || text[0] == ' ' ||
        numbertext::readLeadingDouble(first, text.c_str() + text.size(), number) !=
            numbertext::ParseStatus::Ok)
        return false;
    // readLeadingDouble has moved first past the number, so the rest is the unit. For example,
    // "1.5gib" gives 1.5 and "GIB"; the G sets the scale to 1024^3 and leaves "IB", which is
    // cleared, giving 1610612736 bytes.
    std::string unit(first);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    double scale = 1;
    const std::string units = "KMGT";
    if (!unit.empty() && units.find(unit[0]) != std::string::npos) {
        scale = std::pow(1024.0, static_cast<double>(units.find(unit[0]) + 1));
        unit.erase(0, 1);
        if (unit == "IB") unit.clear();
    }
    if (unit == "B") unit.clear();
    if (!unit.empty()) return false;
    const double value = std::floor(number * scale);
    // Rejects zero, fractions that floor to 0 such as "0.5", negatives and NaN; the upper bound
    // stays below 2^64, so the cast fits.
    if (!(value >= 1) || value > 1.8e19) return false;
    *bytes = static_cast<std::uint64_t>(value);
    return true;
}

std::string describe(std::uint64_t bytes) {
    char text[32];
    // GB shows one decimal. MB rounds to the nearest by adding half a MB before shifting, so
    // 1600000 gives 2 MB. KB rounds up, so 0 gives "0 KB".
    if (bytes >= (std::uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1u << 30));
    else if (bytes >= (std::uint64_t(1) << 20))
        std::snprintf(text, sizeof text, "%llu MB",
                      static_cast<unsigned long long>((bytes + (1u << 19)) >> 20));
    else
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) >> 10));
    return text;
}

namespace {

std::uint64_t scaledInputBytes(int inputCount, std::uint64_t scaledFrameBytes, bool scaled) {
    return scaled ? scaledFrameBytes * static_cast<std::uint64_t>(inputCount) : 0;
}

}  // namespace

std::uint64_t renderBytes(std::uint64_t inputBytes, int inputCount, std::uint64_t scaledFrameBytes,
                          bool scaled, bool inputsInPlace) {
    const std::uint64_t scaledInputs = scaledInputBytes(inputCount, scaledFrameBytes, scaled);
    const std::uint64_t engine =
        scaledFrameBytes *
        static_cast<std::uint64_t>(kEngineFramesBesideInputs + (inputsInPlace ? 0 : inputCount));
    // For example, 100 input bytes from 2 inputs, with 10-byte frames, scaled and not in place:
    // 100 + 20 + 10 + 10*(5+2) = 200.
    return inputBytes + scaledInputs + scaledFrameBytes + engine;
}

std::uint64_t inFlightBytes(std::uint64_t inputBytes, int inputCount, std::uint64_t scaledFrameBytes,
                            bool scaled) {
    // The same sum without the engine buffers, which gives 130 for the figures above.
    return inputBytes + scaledInputBytes(inputCount, scaledFrameBytes, scaled) + scaledFrameBytes;
}

}  // namespace memorylimit
