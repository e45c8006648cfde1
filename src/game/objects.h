// The objects beside the player's bird: the aim line ahead of it, the shots it fires, the
// creatures that chase it and the food it takes. Each step runs once a frame, in the order
// objectstep calls them, after the bird and before the status text; tests drive them alone.
#pragma once

struct GameObject;

// Within 25 units of each other (the squared distance below 625).
bool withinreach(const GameObject& a, const GameObject& b);

// Eight dots along +z ahead of the bird, scrolling toward it at 256 units a second.
void drawaimline();

// The left button fires a shot, one every 0.25 s, while the table has room.
void fire();

// A creature and a food object every 2 s each, 512 pi ahead of the bird, while the table
// has room. Draws rand15 for creature x and y, then food x, y and angle.
void spawncreature();
void spawnfood();

// Moves, draws, hits and removes every object, from the last record down to the first.
void updateobjects(double dt);

// Removes record i >= 1 by moving the last record into its place; sounds that followed
// record i stay where it was, sounds that followed the last record follow it to slot i.
void removeobject(int i);

// The whole object step of a frame: aim line, firing, spawning, update.
void objectstep(double dt);
