// How many processors the worker pool may use: the processors of the process's affinity
// mask (taskset, a container's cpuset), fewer when its control group's CPU quota grants
// less time than that (a container started with a CPU limit). Threads beyond either only
// wait for one another and make every parallel pass slower.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "shell/pool.h"
#include "shell/shell.h"

int cpuquotaprocessors(const char* text) {
    char* end;
    const long long quota = std::strtoll(text, &end, 10);
    if (end == text || quota <= 0) return 0;  // "max", empty or damaged: no quota
    const long long period = std::strtoll(end, &end, 10);
    if (period <= 0) return 0;
    const long long processors = (quota + period - 1) / period;  // a part share counts whole
    return static_cast<int>(std::clamp(processors, 1ll, 1ll << 20));
}

namespace {

#ifdef __linux__

int affinityprocessors() {
    // The kernel's mask may be wider than cpu_set_t on very large machines: grow until it fits.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const int count = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : -1;
        CPU_FREE(set);
        if (count >= 0) return count;
    }
    return 0;
}

// The smallest quota of the process's control group and of the groups above it (each level
// may limit its subtree), from the unified hierarchy; 0 when none is set or readable.
int quotaprocessors() {
    std::string group;
    if (std::FILE* f = std::fopen("/proc/self/cgroup", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "0::", 3) == 0) {
                group = line + 3;
                group.erase(group.find_last_not_of("\r\n") + 1);
            }
        std::fclose(f);
    }
    if (group.find("..") != std::string::npos) group.clear();
    while (!group.empty() && group.back() == '/') group.pop_back();
    int least = 0;
    for (;;) {
        const std::string path = "/sys/fs/cgroup" + group + "/cpu.max";
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            char text[64] = {};
            if (std::fgets(text, sizeof text, f)) {
                const int processors = cpuquotaprocessors(text);
                if (processors > 0 && (least == 0 || processors < least)) least = processors;
            }
            std::fclose(f);
        }
        const size_t slash = group.find_last_of('/');
        if (group.empty() || slash == std::string::npos) break;
        group.resize(slash);
    }
    return least;
}

#endif

}  // namespace

int usableprocessors() {
    int count = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
    if (const int mask = affinityprocessors(); mask > 0) count = mask;
    if (const int quota = quotaprocessors(); quota > 0 && (count <= 0 || quota < count)) count = quota;
#endif
    return std::max(count, 1);
}
