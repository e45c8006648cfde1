// The key queue: entries with code, extended bit, modifiers and character; the modifier
// word; a full queue.
#include <gtest/gtest.h>

#include "shell/keyqueue.h"

namespace {

void resetqueue() {
    keyqueuewrite = keyqueueread = keyqueuepublished = 0;
    clearkeymodifiers();
}

TEST(KeyQueue, EntriesCarryCodeModifiersAndCharacter) {
    resetqueue();
    queuekeydown(0x2A);  // left shift: a modifier, no entry
    queuekeydown(0x1E);  // A
    queuekeychar('A');
    queuekeydown(0x9D);  // right control
    queuekeydown(0xC8);  // up arrow, extended
    EXPECT_EQ(keyqueuewrite, 2);
    EXPECT_EQ(keyqueue[0], (1u << 16) | 0x1E00u | 'A');
    EXPECT_EQ(keyqueue[1], (1u << 16) | (1u << 19) | 0xC800u);
    // Published only after the pass over the messages.
    EXPECT_EQ(keyqueuepublished, 0);
    publishkeyqueue();
    EXPECT_EQ(keyqueuepublished, 2);
}

TEST(KeyQueue, ModifierWord) {
    resetqueue();
    for (int code : {0x2A, 0x36, 0x1D, 0x9D, 0x38, 0xB8}) queuekeydown(code);
    EXPECT_EQ(keymodifiers, 0x3Fu << 16);
    EXPECT_EQ(keyqueuewrite, 0);
    queuekeyup(0x36);  // either shift lets go of both
    EXPECT_EQ(keymodifiers, 0x3Cu << 16);
    queuekeyup(0x1D);
    queuekeyup(0xB8);
    EXPECT_EQ(keymodifiers, (1u << 19) | (1u << 20));
    queuekeyup(0x10);  // any other key leaves the word alone
    EXPECT_EQ(keymodifiers, (1u << 19) | (1u << 20));
    clearkeymodifiers();
    EXPECT_EQ(keymodifiers, 0u);
}

TEST(KeyQueue, AFullQueueOverwritesItsLastEntry) {
    resetqueue();
    queuekeychar('x');  // nothing queued: the character goes nowhere
    EXPECT_EQ(keyqueue[255] & 0xFF, 0u);
    for (int i = 0; i < 255; i++) queuekeydown(0x10);
    EXPECT_EQ(keyqueuewrite, 255);
    queuekeydown(0x11);
    queuekeydown(0x12);
    EXPECT_EQ(keyqueuewrite, 255);
    EXPECT_EQ(keyqueue[255], 0x1200u);
    // Once the reader moves on, the queue goes round.
    keyqueueread = 10;
    queuekeydown(0x13);
    EXPECT_EQ(keyqueuewrite, 0);
    queuekeychar('q');
    EXPECT_EQ(keyqueue[255], 0x1300u | 'q');
}

}  // namespace
