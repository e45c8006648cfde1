// A small deflate encoder (RFC 1951) for the asset archive: LZ77 over a 32 KB window with
// hash chains, and per block the cheapest of a dynamic Huffman code, the fixed code and
// stored bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Compresses data into one raw deflate stream (no zlib header).
std::vector<uint8_t> deflatebytes(std::span<const uint8_t> data);

// The CRC-32 of ZIP and PNG (reflected, polynomial 0xEDB88320).
uint32_t crc32of(std::span<const uint8_t> data);
