// skorrel-assets OUT.zip: builds the game's asset archive from source.
#include <cstdio>

#include "assets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skorrel-assets OUT.zip\n");
        return 2;
    }
    std::vector<AssetMember> members;
    assetmodels(members);
    assetsounds(members);
    if (!writeassetzip(argv[1], members)) {
        std::fprintf(stderr, "skorrel-assets: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
