// Input scripts: one event a line, '#' starts a comment.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "shell/headless/headless.h"

namespace {

// The next blank-separated word of a line, or an empty string at its end.
std::string word(const char*& p) {
    while (*p == ' ' || *p == '\t') p++;
    // The caller's pointer ends up just after the word, so repeated calls walk along the line; at
    // its end each call returns an empty string.
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') p++;
    return std::string(start, p);
}

// Accepts text only if all of it is a number within low..high, and leaves out untouched otherwise.
bool number(const std::string& text, long low, long high, int* out) {
    // strtol would read an empty word as 0, so a missing field has to be refused here.
    if (text.empty()) return false;
    errno = 0;
    char* end;
    long v = std::strtol(text.c_str(), &end, 0);  // decimal, or hexadecimal with 0x
    // A character left over, as in 12x, fails on *end; a value too large for long fails on errno,
    // which is why it is cleared first.
    if (*end || errno || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

bool updown(const std::string& text, int* down) {
    if (text != "down" && text != "up") return false;
    *down = text == "down";
    return true;
}

}  // namespace

int parsescriptline(const char* line, ScriptEvent* event, std::string* reason) {
    std::string text = line;
    // Without a '#', find returns npos and substr keeps the whole line.
    text = text.substr(0, text.find('#'));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // The pointer runs through text's own storage, so text must not change from here on.
    const char* p = text.c_str();
    std::string frame = word(p);
    if (frame.empty()) return 0;

    *event = ScriptEvent{};
    if (!number(frame, 0, INT_MAX, &event->frame)) {
        *reason = "'" + frame + "' is not a frame number";
        return -1;
    }
    std::string kind = word(p);
    bool ok;
    if (kind == "key") {
        event->kind = ScriptEvent::KEY;
        // && evaluates left to right, so the code is read before the direction. If the code is bad
        // the second word stays unread, which does not matter because the line is rejected.
        ok = number(word(p), 0, 255, &event->code) && updown(word(p), &event->down);
        if (!ok) *reason = "expected 'key <code 0..255> down|up'";
    } else if (kind == "button") {
        event->kind = ScriptEvent::BUTTON;
        ok = number(word(p), 0, 3, &event->code) && updown(word(p), &event->down);
        if (!ok) *reason = "expected 'button <0..3> down|up'";
    } else if (kind == "mouse") {
        event->kind = ScriptEvent::MOUSE;
        ok = number(word(p), -1000000, 1000000, &event->dx) && number(word(p), -1000000, 1000000, &event->dy);
        if (!ok) *reason = "expected 'mouse <dx> <dy>'";
    } else if (kind == "quit") {
        event->kind = ScriptEvent::QUIT;
        ok = true;
    } else {
        *reason = "unknown event '" + kind + "' (key, mouse, button or quit)";
        return -1;
    }
    // Tested before the leftover words, so that the message about the expected form is not
    // replaced by one about the rest of the line.
    if (!ok) return -1;
    if (std::string rest = word(p); !rest.empty()) {
        *reason = "unexpected '" + rest + "' at the end";
        return -1;
    }
    return 1;
}

bool loadscript(const std::string& path, std::vector<ScriptEvent>* events, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the script '" + path + "'";
        return false;
    }
    // Earlier events are dropped once the file is open. If a line fails, events keeps those read
    // before it, unsorted, so callers must go by the result.
    events->clear();
    std::string line;
    // Blank and comment lines count too, so the number in a message matches the line in the file.
    for (int number = 1; std::getline(in, line); number++) {
        ScriptEvent event;
        std::string reason;
        int result = parsescriptline(line.c_str(), &event, &reason);
        if (result < 0) {
            *error = "script '" + path + "' line " + std::to_string(number) + ": " + reason;
            return false;
        }
        // A result of 0 is a blank or comment line, whose event was never filled in.
        if (result > 0) events->push_back(event);
    }
    // Events of one frame keep the order of the file.
    std::stable_sort(events->begin(), events->end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return true;
}
