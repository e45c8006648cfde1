// skorrel-assets: each asset family appends its members to the archive's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AssetMember {
    std::string name;
    std::vector<uint8_t> data;
};

// The providers, each in its own file: the models and the sounds.
void assetmodels(std::vector<AssetMember>& members);
void assetsounds(std::vector<AssetMember>& members);

// Writes a ZIP archive with deflated members; false when the file cannot be written.
bool writeassetzip(const char* path, const std::vector<AssetMember>& members);
