// Refusals that say why: the convention every reader and decoder follows.
//
// A call keeps its result (0, -1 or null, as its contract says) and, when it refuses, also
// records a short static text naming the check that failed, such as "member is encrypted"
// or "Huffman code is over-subscribed". Each layer keeps one Refusal and offers one call
// that reads it: resourceerror() for the archive layer (deflate included), sounderror()
// for the sound decoders, pictureerror() for the picture decoders. The layer's entry points clear the record as they start, so after a call the
// text is that call's reason, or "" when it did not refuse. The texts are string literals:
// a caller may keep the pointer.
#pragma once

struct Refusal {
    const char* reason = "";

    void clear() { reason = ""; }
    // Records why the call refuses; false, so that a helper can refuse and return at once.
    bool refuse(const char* why) {
        reason = why;
        return false;
    }
    bool refused() const { return *reason != 0; }
};
