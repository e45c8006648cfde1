// skorrel-assets: each asset family appends its members to the archive's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AssetMember {
    std::string name;
    std::vector<uint8_t> data;
};

// Providers, each in its own file; one that is not linked resolves to null.
void assetmodels(std::vector<AssetMember>& members) __attribute__((weak));
void assetsounds(std::vector<AssetMember>& members) __attribute__((weak));

// Writes a ZIP archive with deflated members; false when the file cannot be written.
bool writeassetzip(const char* path, const std::vector<AssetMember>& members) __attribute__((weak));
