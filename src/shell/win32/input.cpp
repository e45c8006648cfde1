// Keyboard and mouse on DirectInput (the interface of version 3): both devices buffered,
// 64 events each, acquired while the application is active. Key events go to the shell's
// key arrays; mouse events, with the device's millisecond timestamps, go to the shell's
// smoothing.
#include <cstdio>
#include <initializer_list>

#include "shell/keyqueue.h"
#include "shell/win32/win32.h"

namespace {

constexpr DWORD BUFFEREVENTS = 64;
constexpr DWORD KEYBOARDLEVEL = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD MOUSELEVEL = DISCL_EXCLUSIVE | DISCL_FOREGROUND;

LPDIRECTINPUTA directinput;

struct Device {
    LPDIRECTINPUTDEVICEA device;
    HANDLE event;  // the notification event; nothing waits on it
};

Device keyboard, mouse;

void closedevice(Device& d) {
    if (d.event) {
        if (d.device) d.device->SetEventNotification(nullptr);
        CloseHandle(d.event);
    }
    if (d.device) {
        d.device->Unacquire();
        d.device->Release();
    }
    d = {};
}

// Creates, sets up and acquires a device; the failure code, or DI_OK.
HRESULT setupdevice(Device& d, REFGUID guid, LPCDIDATAFORMAT format, DWORD level) {
    HRESULT result = directinput->CreateDevice(guid, &d.device, nullptr);
    if (result != DI_OK) return result;
    if ((result = d.device->SetDataFormat(format)) != DI_OK) return result;
    if ((result = d.device->SetCooperativeLevel(mainwindow, level)) != DI_OK) return result;
    if (!(d.event = CreateEventA(nullptr, FALSE, FALSE, nullptr))) return E_FAIL;
    if ((result = d.device->SetEventNotification(d.event)) != DI_OK) return result;
    DIPROPDWORD size{};
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = BUFFEREVENTS;
    if ((result = d.device->SetProperty(DIPROP_BUFFERSIZE, &size.diph)) != DI_OK) return result;
    d.device->Acquire();
    return DI_OK;
}

bool startdevice(Device& d, REFGUID guid, LPCDIDATAFORMAT format, DWORD level, const char* name) {
    const HRESULT result = setupdevice(d, guid, format, level);
    if (result == DI_OK) return true;
    closedevice(d);
    char text[64];
    std::snprintf(text, sizeof text, "initdirectinput(%s) failed: %08lx\n", name, static_cast<unsigned long>(result));
    showmessage(text);
    return false;
}

// Reads up to 64 buffered events; after losing the device to another application it is
// acquired again (forgetting what was held, through lost) and read once more. The count,
// or -1 on a failure.
int readdevice(Device& d, DIDEVICEOBJECTDATA* events, HRESULT* status, void (*lost)()) {
    DWORD count = BUFFEREVENTS;
    HRESULT result = d.device->GetDeviceData(sizeof *events, events, &count, 0);
    if (result == DIERR_INPUTLOST) {
        d.device->Acquire();
        lost();
        count = BUFFEREVENTS;
        result = d.device->GetDeviceData(sizeof *events, events, &count, 0);
    }
    *status = result;
    return result == DI_OK || result == DI_BUFFEROVERFLOW ? static_cast<int>(count) : -1;
}

void readkeyboard() {
    DIDEVICEOBJECTDATA events[BUFFEREVENTS];
    HRESULT status;
    const int count = readdevice(keyboard, events, &status, clearkeymodifiers);
    for (int i = 0; i < count; i++)
        postkeyevent(static_cast<int>(events[i].dwOfs & 0xFF), (events[i].dwData & 0x80) != 0);
}

// The shell's mouse event of a device offset: axes X, Y and the wheel, buttons 0 to 3.
int mouseoffset(DWORD offset) {
    switch (offset) {
    case DIMOFS_X: return MOUSE_X;
    case DIMOFS_Y: return MOUSE_Y;
    case DIMOFS_Z: return MOUSE_WHEEL;
    case DIMOFS_BUTTON0: return MOUSE_BUTTON0;
    case DIMOFS_BUTTON1: return MOUSE_BUTTON0 + 1;
    case DIMOFS_BUTTON2: return MOUSE_BUTTON0 + 2;
    case DIMOFS_BUTTON3: return MOUSE_BUTTON0 + 3;
    default: return -1;
    }
}

void readmouse() {
    DIDEVICEOBJECTDATA events[BUFFEREVENTS];
    HRESULT status;
    const int count = readdevice(mouse, events, &status, clearmousebuttons);
    if (status == DI_BUFFEROVERFLOW) mousereportslost();
    for (int i = 0; i < count; i++) {
        const int offset = mouseoffset(events[i].dwOfs);
        if (offset < 0) continue;
        const int data = offset >= MOUSE_BUTTON0 ? (events[i].dwData & 0x80) != 0 : static_cast<int>(events[i].dwData);
        postmouseevent(offset, data, events[i].dwTimeStamp);
    }
}

}  // namespace

int win32openinput() {
    const HRESULT result = DirectInputCreateA(instance, 0x0300, &directinput, nullptr);
    if (FAILED(result)) {
        char text[64];
        std::snprintf(text, sizeof text, "initdirectinput failed: %08lx\n", static_cast<unsigned long>(result));
        showmessage(text);
        return 0;
    }
    if (!startdevice(keyboard, GUID_SysKeyboard, &c_dfDIKeyboard, KEYBOARDLEVEL, "keyboard")) {
        win32closeinput();
        return 0;
    }
    clearkeymodifiers();
    if (!startdevice(mouse, GUID_SysMouse, &c_dfDIMouse, MOUSELEVEL, "mouse")) {
        win32closeinput();
        return 0;
    }
    return 1;
}

// Mouse first, then the keyboard, then the input object.
void win32closeinput() {
    closedevice(mouse);
    closedevice(keyboard);
    if (directinput) directinput->Release();
    directinput = nullptr;
}

void win32readinput() {
    if (keyboard.device) readkeyboard();
    if (mouse.device) readmouse();
}

void acquireinput() {
    for (Device* d : {&mouse, &keyboard}) {
        if (!d->device) continue;
        if (appactive)
            d->device->Acquire();
        else
            d->device->Unacquire();
    }
    if (appactive) {
        clearmousebuttons();
        clearkeymodifiers();
    }
}
