// The Windows entry: the process's handles and version, the folder of the executable, the
// command-line text after the program's name split into arguments, and the shell's
// lifecycle run on the DirectDraw, DirectSound and DirectInput devices. The window goes
// after the lifecycle's teardown, and COM is undone last.
#include <cstring>
#include <vector>

#include "shell/win32/win32.h"

HINSTANCE instance;
int showstate;
OSVERSIONINFOA osversion;

namespace {

const ShellBackend table = {
    "win32",
    win32opendisplay,
    win32closedisplay,
    win32lockframe,
    win32unlockframe,
    win32showframe,
    win32opensound,
    win32closesound,
    win32createring,
    win32destroyring,
    win32lockring,
    win32unlockring,
    win32playring,
    win32ringposition,
    win32openinput,
    win32closeinput,
    win32readinput,
    win32pumpevents,
    win32waitevents,
};

char programfolder[MAX_PATH + 1];

// The folder of the executable, where the asset archive lies beside it.
void findprogramdirectory() {
    const DWORD length = GetModuleFileNameA(nullptr, programfolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        programfolder[0] = 0;
        return;
    }
    programfolder[length] = 0;
    if (char* slash = std::strrchr(programfolder, '\\'))
        *slash = 0;
    else
        programfolder[0] = 0;
    programdirectory = programfolder;
}

}  // namespace

void showmessage(const char* text, const char* caption) {
    MessageBoxA(mainwindow, text, caption, MB_OK);
}

int runwindows(int argc, char** argv) {
    const int code = shellrun(&table, argc, argv);
    const int quitcode = destroymainwindow();
    if (cominit == S_OK) CoUninitialize();
    return code != 0 ? code : quitcode;
}

int WINAPI WinMain(HINSTANCE process, HINSTANCE, LPSTR commandline, int show) {
    instance = process;
    showstate = show;
    osversion.dwOSVersionInfoSize = sizeof osversion;
    GetVersionExA(&osversion);
    findprogramdirectory();

    // The text is split in place, into at most one argument for every two characters.
    std::vector<char> text(commandline, commandline + std::strlen(commandline));
    text.push_back(0);
    std::vector<char*> argv(text.size() / 2 + 3);
    const int argc = splitcommandline(text.data(), argv.data(), static_cast<int>(argv.size()));
    return runwindows(argc, argv.data());
}
