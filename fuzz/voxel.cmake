skorrel_fuzz(voxel ${CMAKE_CURRENT_LIST_DIR}/voxel.cpp voxel resource)
