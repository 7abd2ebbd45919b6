#pragma once
// Reader of uncompressed (types 2, 3) and run-length (type 10) TGA images into a plain pixel
// buffer, rows bottom first, 24/32-bit pixels as red-green-blue(-alpha). Failures are a status
// code in the record, never a message.
#include <cstdint>
#include <cstdio>

enum {
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,
};

struct sImageTGA {
    int status;
    uint8_t type;
    uint8_t pixelDepth;
    uint16_t width;
    uint16_t height;
    unsigned char* imageData;
    int flipped;
};

// nullptr only when the record itself cannot be allocated; test `status`.
sImageTGA* loadTGAFile(const char* path);
void freeTGAImage(sImageTGA* image);

// The steps, usable alone. Each answers false on a short read.
bool readTGAHeader(FILE* file, sImageTGA* image);
bool readTGAPixels(FILE* file, sImageTGA* image);
bool readTGARunLengthPixels(FILE* file, sImageTGA* image);
// Leaves `flipped` set when the row buffer cannot be allocated.
void flipTGARows(sImageTGA* image);
