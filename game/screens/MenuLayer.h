#pragma once
// The game's persistent integers, kept in the main store under "int_<key>".

class MenuLayer {
public:
    // The stored integer, 0 when absent.
    static int load(int key);
    // Sets the integer and writes the store to its file.
    static void save(int key, int value);
    // Sets the integer; the file is written by the next save.
    static void saveFast(int key, int value);
    // Writes the store.
    static void saveOnly();
};
