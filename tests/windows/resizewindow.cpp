// A helper for the Wine tests, built for Windows: resizes the game's window so that its
// client area is WIDTH x HEIGHT, as a user dragging its border would. Exit code 0 when the
// window was found, 1 when it was not, 2 on bad arguments.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0) return 2;
    HWND window = FindWindowA("Skorrel by Quenbrathian", nullptr);
    if (!window) return 1;
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    return 0;
}
