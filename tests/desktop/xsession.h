// Helpers for tests that run programs on a virtual X server: child processes with their own
// environment and folder, an Xvfb that picks its own display number, shell commands with
// their output, and PNG files read back as RGB pixels.
#pragma once

#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace xsession {

namespace fs = std::filesystem;

inline bool have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Runs a shell command and gives its standard output.
inline std::string output(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

inline std::string readfile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process with its own environment additions, working folder and output file.
struct Child {
    pid_t pid = -1;

    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& folder,
          const fs::path& out) {
        pid = fork();
        if (pid != 0) return;
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        if (chdir(folder.c_str()) != 0) _exit(127);
        if (FILE* f = std::fopen(out.c_str(), "w")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }

    static constexpr int RUNNING = -2;

    // The exit code once the process has ended (-1 when a signal ended it), or RUNNING
    // when it is still running after the given time.
    int poll(double seconds) {
        int status = 0;
        for (double waited = 0;; waited += 0.05) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (waited >= seconds) return RUNNING;
            pause(0.05);
        }
    }

    // The exit code, or -1 when the process had to be killed after the time-out.
    int wait(double seconds) {
        const int code = poll(seconds);
        if (code != RUNNING) return code;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    ~Child() {
        if (pid > 0) wait(0);
    }
};

// A virtual X server that picks its own display number.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    // A screen of depth bits a pixel and the given size ("1024x768").
    explicit Xvfb(int depth, const std::string& size = "1024x768") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]), screen = size + "x" + std::to_string(depth);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        std::string number;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }

    ~Xvfb() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    // An X client command on this display, with its output.
    std::string run(const std::string& command) const { return output("DISPLAY=" + display + " " + command); }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline Picture readpng(const fs::path& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

inline bool waitfor(const fs::path& path, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.05, pause(0.05))
        if (fs::exists(path) && fs::file_size(path) > 0) return true;
    return false;
}

}  // namespace xsession
