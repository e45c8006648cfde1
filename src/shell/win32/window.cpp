// The main window: its class, its creation (full screen over the whole screen, or a window
// centred on the work area), the window procedure and the message pump. A close (the close
// box, the system menu, Esc through requestquit) asks the shell's lifecycle to tear the
// devices down at its next pass over the messages; the window itself goes after that, and
// its WM_DESTROY posts the quit message that ends the run.
#include <climits>

#include "shell/keyqueue.h"
#include "shell/win32/layout.h"
#include "shell/win32/win32.h"

HWND mainwindow;

namespace {

const char* classname;  // windowtitle as it was when the class was registered
bool quitseen;
int quitcode;

constexpr WPARAM KEYMENU = 0xF100, HOTKEY = 0xF150;

// The key code of a key message: the set-1 scan code, with 0x80 for an extended key.
int keycode(LPARAM lparam) {
    return static_cast<int>(((lparam >> 16) & 0x7F) | ((lparam >> 17) & 0x80));
}

LRESULT keymessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if ((wparam & 0xFF) == 0xFF) return DefWindowProcA(window, message, wparam, lparam);
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        queuekeydown(keycode(lparam));
    else
        queuekeyup(keycode(lparam));
    return 0;
}

LRESULT CALLBACK windowprocedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE:
        requestquit();
        return 0;
    case WM_DESTROY:
        UnregisterClassA(classname, instance);
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATEAPP:
        appactive = static_cast<int>(wparam);
        clearkeymodifiers();
        break;
    case WM_SYSCOMMAND:
        if (wparam == KEYMENU || wparam == HOTKEY) return 0;  // Alt opens no menu
        break;
    case WM_ERASEBKGND: return 1;
    case WM_NCPAINT:
        if (fullscreenflag) return 0;
        break;
    case WM_SIZE: displaysized(wparam, lparam); break;
    case WM_ACTIVATE: displayactivated(); break;
    case WM_PAINT:
        if (!fullscreenflag) win32showframe();
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: return keymessage(window, message, wparam, lparam);
    case WM_CHAR:
        queuekeychar(static_cast<int>(wparam & 0xFF));
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

FrameMetrics framemetrics() {
    return {GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME),
            GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME)};
}

}  // namespace

bool createmainwindow() {
    WNDCLASSA windowclass{};
    windowclass.style = CS_HREDRAW | CS_VREDRAW;
    windowclass.lpfnWndProc = windowprocedure;
    windowclass.hInstance = instance;
    windowclass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(32512));
    windowclass.lpszClassName = classname = windowtitle;
    RegisterClassA(&windowclass);

    const WindowFrame frame = windowframe(framemetrics(), windowresizable);
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (fullscreenflag) {
        mainwindow = CreateWindowExA(WS_EX_TOPMOST, classname, windowtitle, WS_POPUP, 0, 0, work.right, work.bottom,
                                     nullptr, nullptr, instance, nullptr);
    } else {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        if (windowx == INT_MIN) {
            const Point at =
                centreonworkarea(work.left, work.top, work.right, work.bottom, screenwidth, screenheight, frame);
            windowx = at.x;
            windowy = at.y;
        }
        mainwindow = CreateWindowExA(0, classname, windowtitle, frame.style, windowx, windowy,
                                     screenwidth + frame.width, screenheight + frame.height, nullptr, nullptr,
                                     instance, nullptr);
    }
    if (!mainwindow) return false;

    ShowWindow(mainwindow, showstate);
    // A window that starts maximized draws a frame of the work area's size. (WM_SIZE has
    // replaced the show state with its own size type by now, so the window is asked.)
    if (!fullscreenflag && IsZoomed(mainwindow)) {
        screenwidth = work.right - work.left;
        screenheight = work.bottom - work.top;
    }
    return true;
}

int destroymainwindow() {
    if (mainwindow) {
        DestroyWindow(mainwindow);
        mainwindow = nullptr;
        // WM_DESTROY has posted the quit message; it comes once the queue is empty.
        MSG message;
        while (!quitseen && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quitseen = true;
                quitcode = static_cast<int>(message.wParam);
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return quitcode;
}

void win32pumpevents() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitseen = true;
            quitcode = static_cast<int>(message.wParam);
            requestquit();
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    publishkeyqueue();
}

void win32waitevents() {
    WaitMessage();
}
