skorrel_fuzz(picture ${CMAKE_CURRENT_LIST_DIR}/picture.cpp picture)
