// Splitting a command-line text into arguments, in place. Blanks and tabs separate
// arguments unless a double quote is open; an argument that begins with a quote starts
// after it and loses its closing quote; a quote in the middle of an argument stays part of
// it. There is no escape character.
#include "shell/platform.h"

int splitcommandline(char* text, char** argv, int capacity) {
    static char exe[] = "exe";
    int argc = 0;
    if (capacity < 2) return 0;
    argv[argc++] = exe;
    int quote = 0;
    int state = 0;  // 0 between arguments, 1 in an unquoted argument, 2 in a quoted one
    char* c = text;
    for (; *c; c++) {
        bool belongs = quote || (*c != ' ' && *c != '\t');
        if (*c == '"') quote ^= 1;
        if (state == 0 && belongs) {
            if (argc < capacity - 1) argv[argc++] = c + quote;
            state = quote + 1;
        } else if (state != 0 && !belongs) {
            if (state == 2 && c > text && c[-1] == '"') c[-1] = 0;
            *c = 0;
            state = 0;
        }
    }
    if (state == 2 && c > text && c[-1] == '"') c[-1] = 0;
    argv[argc] = nullptr;
    return argc;
}
