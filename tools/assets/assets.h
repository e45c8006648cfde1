// skorrel-assets: each asset family appends its members to the archive's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AssetMember {
    std::string name;
    std::vector<uint8_t> data;
};

// Providers, each in its own file.
void assetmodels(std::vector<AssetMember>& members);
void assetsounds(std::vector<AssetMember>& members);

// Writes a ZIP archive with deflated members; false when the file cannot be written.
bool writeassetzip(const char* path, const std::vector<AssetMember>& members);
